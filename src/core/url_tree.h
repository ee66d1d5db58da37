#pragma once
// UrlTree: a compressed prefix tree (radix tree) from byte strings to
// signed 32-bit marks; 0 means absent.
//
// Invariants: siblings of one level differ in the first byte of their
// fragments; a key's mark lives on the node where the key ends; splits only
// ever shorten a fragment, so fragments are slices of bytes that were copied
// once into an append-only arena. Nodes and bytes are freed together.
// Keys are compared byte for byte (case-sensitive). The empty key is a key.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vt {

class UrlTree {
public:
    using NodeId = std::uint32_t;
    static constexpr NodeId none = 0xFFFFFFFFu;

    // Stores mark for key and returns the node that holds it.
    NodeId insert(std::string_view key, std::int32_t mark);
    // The key's mark, or 0 when the key is not stored.
    std::int32_t lookup(std::string_view key) const noexcept;
    // Frees the whole tree.
    void clear() noexcept;

    bool empty() const noexcept { return root_ == none; }
    std::size_t node_count() const noexcept { return nodes_.size(); }
    std::size_t memory_bytes() const noexcept;

private:
    struct Node {
        const char* fragment;
        std::uint32_t length;
        std::int32_t mark;
        NodeId sibling;
        NodeId child;
    };
    NodeId new_node(const char* fragment, std::uint32_t length, std::int32_t mark);
    const char* store_bytes(std::string_view bytes);

    std::vector<Node> nodes_;
    NodeId root_ = none;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_used_ = 0;
    std::size_t block_size_ = 0;
    std::size_t block_bytes_ = 0;
};

}  // namespace vt
