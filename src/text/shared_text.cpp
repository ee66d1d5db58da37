/*
 * Builds, shares and frees the single heap block behind a Text; copies only raise its count, and
 * the last release frees it.
 */
#include "shared_text.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vt {

Text::Text(std::string_view bytes) {
    // One malloc holds the Rep header, the bytes and a NUL, so bytes() is rep_ + 1; even an empty
    // text gets a block, staying present.
    void* block = std::malloc(sizeof(Rep) + bytes.size() + 1);
    if (!block) throw std::bad_alloc();
    rep_ = static_cast<Rep*>(block);
    rep_->refs = 1;
    rep_->size = static_cast<std::uint32_t>(bytes.size());
    char* dst = reinterpret_cast<char*>(rep_ + 1);
    if (!bytes.empty()) std::memcpy(dst, bytes.data(), bytes.size());
    dst[bytes.size()] = '\0';
}

Text& Text::operator=(const Text& other) noexcept {
    if (rep_ != other.rep_) {
        Rep* old = rep_;
        rep_ = other.rep_;
        retain();
        Text doomed;
        doomed.rep_ = old;
    }
    return *this;
}

Text& Text::operator=(Text&& other) noexcept {
    if (this != &other) {
        release();
        rep_ = other.rep_;
        other.rep_ = nullptr;
    }
    return *this;
}

void Text::release() noexcept {
    if (rep_ && --rep_->refs == 0) std::free(rep_);
    rep_ = nullptr;
}

}  // namespace vt
