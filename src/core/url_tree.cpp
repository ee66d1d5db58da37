/*
 * Implements the tree's two stores and its walks. store_bytes copies each fragment once into
 * append-only blocks, and new_node takes slots from fixed chunks. insert descends level by level:
 * it picks the sibling with the wanted first byte, matches its fragment, and then overwrites a
 * mark, goes down, appends a node or splits a fragment. lookup repeats that descent without
 * changing anything, and clear frees nodes and bytes together.
 */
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
    // A fragment that does not fit starts a new block of 256 KiB, or of its own size if larger.
    // The old block's unused end stays unused, and blocks never move, so earlier fragment pointers
    // stay valid.
    if (blocks_.empty() || block_used_ + bytes.size() > block_size_) {
        std::size_t size = bytes.size() > kBlock ? bytes.size() : kBlock;
        blocks_.emplace_back(new char[size]);
        block_used_ = 0;
        block_size_ = size;
    }
    char* dst = blocks_.back().get() + block_used_;
    std::memcpy(dst, bytes.data(), bytes.size());
    block_used_ += bytes.size();
    return dst;
}

UrlTree::NodeId UrlTree::new_node(const char* fragment, std::uint32_t length, std::int32_t mark) {
    // A chunk of 16384 nodes is added whenever the count is a multiple of 16384, that is before
    // ids 0, 16384 and so on, so node(id) always finds allocated storage.
    if ((node_count_ & ((1u << kChunkBits) - 1)) == 0) chunks_.emplace_back(new Node[1u << kChunkBits]);
    NodeId id = static_cast<NodeId>(node_count_++);
    node(id) = Node{fragment, length, mark, none, none, length ? fragment[0] : '\0'};
    return id;
}

UrlTree::NodeId UrlTree::insert(std::string_view key, std::int32_t mark, std::int32_t* previous,
                                bool (*store_if)(std::int32_t)) {
    if (previous) *previous = 0;
    // The current level hangs below `above` (none: the root). Node ids, not
    // pointers, because adding a node may move the node storage.
    NodeId above = none;
    std::size_t at = 0;  // bytes of the key consumed
    for (;;) {
        std::string_view rest = key.substr(at);
        const NodeId level = above == none ? root_ : node(above).child;
        if (level == none) {
            if (store_if && !store_if(0)) return none;
            const char* bytes = store_bytes(rest);
            NodeId created = new_node(bytes, static_cast<std::uint32_t>(rest.size()), mark);
            (above == none ? root_ : node(above).child) = created;
            return created;
        }
        // Only the empty key reaches this with no bytes left, because going down always leaves
        // some. Its NUL matches only an empty fragment.
        const char want = byte_at(rest.data(), rest.size(), 0);
        NodeId n = level;
        NodeId last = none;
        while (n != none && node(n).first != want) {
            last = n;
            n = node(n).sibling;
        }
        if (n == none) {
            if (store_if && !store_if(0)) return none;
            const char* bytes = store_bytes(rest);
            NodeId created = new_node(bytes, static_cast<std::uint32_t>(rest.size()), mark);
            node(last).sibling = created;
            return created;
        }
        const std::uint32_t flen = node(n).length;
        std::size_t i = 0;
        while (i < flen && i < rest.size() && node(n).fragment[i] == rest[i]) ++i;
        // Key and fragment end together, so the key is already stored here. previous and store_if
        // see its mark, which is 0 on a node left as a branch point.
        if (i == flen && i == rest.size()) {
            if (previous) *previous = node(n).mark;
            if (store_if && !store_if(node(n).mark)) return none;
            node(n).mark = mark;
            return n;
        }
        if (i == flen) {  // fragment ends first: continue one level down
            at += i;
            above = n;
            continue;
        }
        if (store_if && !store_if(0)) return none;
        // Split at i: the tail of the fragment moves into a new only child.
        NodeId tail = new_node(node(n).fragment + i, flen - static_cast<std::uint32_t>(i), node(n).mark);
        node(tail).child = node(n).child;
        node(n).child = tail;
        node(n).length = static_cast<std::uint32_t>(i);
        if (i == rest.size()) {
            node(n).mark = mark;
            return n;
        }
        node(n).mark = 0;
        std::string_view key_tail = rest.substr(i);
        const char* bytes = store_bytes(key_tail);
        NodeId created = new_node(bytes, static_cast<std::uint32_t>(key_tail.size()), mark);
        // key_tail starts with the byte that differed, so the new sibling's first byte differs
        // from the tail's.
        node(tail).sibling = created;
        return created;
    }
}

std::int32_t UrlTree::lookup(std::string_view key) const noexcept {
    NodeId n = root_;
    std::size_t at = 0;
    while (n != none) {
        const std::size_t left = key.size() - at;
        const char want = byte_at(key.data() + at, left, 0);
        const Node& nd = node(n);
        if (nd.first != want) {
            n = nd.sibling;
            continue;
        }
        if (nd.length > left) return 0;  // the key ends first
        if (nd.length && std::memcmp(nd.fragment, key.data() + at, nd.length) != 0) return 0;
        if (nd.length == left) return nd.mark;
        at += nd.length;
        n = nd.child;
    }
    return 0;
}

void UrlTree::clear() noexcept {
    // Swapping with empty vectors also releases their capacity, and the zeroed block counters make
    // the next store_bytes start a fresh block.
    std::vector<std::unique_ptr<Node[]>>().swap(chunks_);
    node_count_ = 0;
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    root_ = none;
    block_used_ = block_size_ = 0;
}

}  // namespace vt
