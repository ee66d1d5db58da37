#include "url_tree.h"

#include <cstring>

namespace vt {

namespace {
constexpr std::size_t kBlock = 256 * 1024;

// The byte at i, or NUL past the end: an empty fragment and an exhausted
// key both read as NUL, which is how the empty key is found.
inline char byte_at(const char* s, std::size_t len, std::size_t i) { return i < len ? s[i] : '\0'; }
}  // namespace

const char* UrlTree::store_bytes(std::string_view bytes) {
    if (bytes.empty()) return "";
    if (blocks_.empty() || block_used_ + bytes.size() > block_size_) {
        std::size_t size = bytes.size() > kBlock ? bytes.size() : kBlock;
        blocks_.emplace_back(new char[size]);
        block_used_ = 0;
        block_size_ = size;
        block_bytes_ += size;
    }
    char* dst = blocks_.back().get() + block_used_;
    std::memcpy(dst, bytes.data(), bytes.size());
    block_used_ += bytes.size();
    return dst;
}

UrlTree::NodeId UrlTree::new_node(const char* fragment, std::uint32_t length, std::int32_t mark) {
    nodes_.push_back(Node{fragment, length, mark, none, none});
    return static_cast<NodeId>(nodes_.size() - 1);
}

UrlTree::NodeId UrlTree::insert(std::string_view key, std::int32_t mark) {
    // The current level hangs below `above` (none: the root). Node ids, not
    // pointers, because adding a node may move the node storage.
    NodeId above = none;
    std::size_t at = 0;  // bytes of the key consumed
    for (;;) {
        std::string_view rest = key.substr(at);
        const NodeId level = above == none ? root_ : nodes_[above].child;
        if (level == none) {
            const char* bytes = store_bytes(rest);
            NodeId created = new_node(bytes, static_cast<std::uint32_t>(rest.size()), mark);
            (above == none ? root_ : nodes_[above].child) = created;
            return created;
        }
        const char want = byte_at(rest.data(), rest.size(), 0);
        NodeId n = level;
        NodeId last = none;
        while (n != none && byte_at(nodes_[n].fragment, nodes_[n].length, 0) != want) {
            last = n;
            n = nodes_[n].sibling;
        }
        if (n == none) {
            const char* bytes = store_bytes(rest);
            NodeId created = new_node(bytes, static_cast<std::uint32_t>(rest.size()), mark);
            nodes_[last].sibling = created;
            return created;
        }
        const std::uint32_t flen = nodes_[n].length;
        std::size_t i = 0;
        while (i < flen && i < rest.size() && nodes_[n].fragment[i] == rest[i]) ++i;
        if (i == flen && i == rest.size()) {
            nodes_[n].mark = mark;
            return n;
        }
        if (i == flen) {  // fragment ends first: continue one level down
            at += i;
            above = n;
            continue;
        }
        // Split at i: the tail of the fragment moves into a new only child.
        NodeId tail = new_node(nodes_[n].fragment + i, flen - static_cast<std::uint32_t>(i),
                               nodes_[n].mark);
        nodes_[tail].child = nodes_[n].child;
        nodes_[n].child = tail;
        nodes_[n].length = static_cast<std::uint32_t>(i);
        if (i == rest.size()) {
            nodes_[n].mark = mark;
            return n;
        }
        nodes_[n].mark = 0;
        std::string_view key_tail = rest.substr(i);
        const char* bytes = store_bytes(key_tail);
        NodeId created = new_node(bytes, static_cast<std::uint32_t>(key_tail.size()), mark);
        nodes_[tail].sibling = created;
        return created;
    }
}

std::int32_t UrlTree::lookup(std::string_view key) const noexcept {
    NodeId n = root_;
    std::size_t at = 0;
    while (n != none) {
        const std::size_t left = key.size() - at;
        const char want = byte_at(key.data() + at, left, 0);
        const Node* node = &nodes_[n];
        if (byte_at(node->fragment, node->length, 0) != want) {
            n = node->sibling;
            continue;
        }
        if (node->length > left) return 0;  // the key ends first
        if (node->length && std::memcmp(node->fragment, key.data() + at, node->length) != 0)
            return 0;
        if (node->length == left) return node->mark;
        at += node->length;
        n = node->child;
    }
    return 0;
}

void UrlTree::clear() noexcept {
    std::vector<Node>().swap(nodes_);
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    root_ = none;
    block_used_ = block_size_ = block_bytes_ = 0;
}

std::size_t UrlTree::memory_bytes() const noexcept {
    return nodes_.capacity() * sizeof(Node) + block_bytes_;
}

}  // namespace vt
