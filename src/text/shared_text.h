#pragma once
// Text: an immutable byte string that may be absent, in one pointer.
//
// Invariant: a null representation means absent; a present text, even an
// empty one, owns a block {refs, size, bytes..., NUL}. Copies share the block
// (single-threaded reference count), so a link's source_url costs one block
// per page rather than one per link. Absent and empty stay distinct.

#include <cstdint>
#include <string>
#include <string_view>

namespace vt {

class Text {
  public:
    Text() noexcept = default;
    Text(std::string_view bytes);  // present, possibly empty
    Text(const char* bytes) : Text(std::string_view(bytes)) {}
    Text(const std::string& bytes) : Text(std::string_view(bytes)) {}
    Text(const Text& other) noexcept : rep_(other.rep_) { retain(); }
    Text(Text&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
    Text& operator=(const Text& other) noexcept;
    Text& operator=(Text&& other) noexcept;
    ~Text() { release(); }

    static Text absent() noexcept { return Text(); }

    bool present() const noexcept { return rep_ != nullptr; }
    // The bytes; empty when absent.
    std::string_view view() const noexcept { return rep_ ? std::string_view(bytes(), rep_->size) : std::string_view(); }
    std::string str() const { return std::string(view()); }
    // NUL-terminated bytes; "" when absent.
    const char* c_str() const noexcept { return rep_ ? bytes() : ""; }
    std::size_t size() const noexcept { return rep_ ? rep_->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    void reset() noexcept { release(); }
    // Texts that share one block have the same identity (null when absent).
    const void* identity() const noexcept { return rep_; }

  private:
    struct Rep {
        std::uint32_t refs;
        std::uint32_t size;
    };
    const char* bytes() const noexcept { return reinterpret_cast<const char*>(rep_ + 1); }
    void retain() noexcept {
        if (rep_) ++rep_->refs;
    }
    void release() noexcept;
    Rep* rep_ = nullptr;
};

// Both present and byte-equal. An absent text never matches anything.
inline bool same_text(const Text& a, const Text& b) noexcept {
    return a.present() && b.present() && a.view() == b.view();
}

}  // namespace vt
