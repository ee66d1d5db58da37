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

    // Stores mark for key and returns the node that holds it; *previous
    // (when given) receives the key's mark before, 0 if it was absent.
    // With store_if, the mark is stored only when store_if(previous) holds
    // (and none is returned otherwise): a look-up and an insertion in one
    // descent.
    NodeId insert(std::string_view key, std::int32_t mark, std::int32_t* previous = nullptr,
                  bool (*store_if)(std::int32_t previous) = nullptr);
    // The key's mark, or 0 when the key is not stored.
    std::int32_t lookup(std::string_view key) const noexcept;
    // Frees the whole tree.
    void clear() noexcept;

    bool empty() const noexcept { return root_ == none; }

  private:
    struct Node {
        const char* fragment;
        std::uint32_t length;
        std::int32_t mark;
        NodeId sibling;
        NodeId child;
        char first;  // the fragment's first byte (NUL when empty): sibling scans read only nodes
    };
    // Nodes live in fixed-size chunks, so that growing never moves them.
    static constexpr unsigned kChunkBits = 14;
    Node& node(NodeId id) noexcept { return chunks_[id >> kChunkBits][id & ((1u << kChunkBits) - 1)]; }
    const Node& node(NodeId id) const noexcept { return chunks_[id >> kChunkBits][id & ((1u << kChunkBits) - 1)]; }
    NodeId new_node(const char* fragment, std::uint32_t length, std::int32_t mark);
    const char* store_bytes(std::string_view bytes);

    std::vector<std::unique_ptr<Node[]>> chunks_;
    std::size_t node_count_ = 0;
    NodeId root_ = none;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_used_ = 0;
    std::size_t block_size_ = 0;
};

}  // namespace vt
