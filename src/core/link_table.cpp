/*
 * Keeps link records in one table order, held twice: as a doubly linked list (head_, tail_) and as
 * an implicit treap whose nodes live in chunked arrays, are addressed by index and carry subtree
 * counts of records, listed records and fetchable records. Those counts let positions, k-th
 * lookups and the next fetchable record take one descent. Consecutive records with the same source
 * url form a RecordGroup: place() inserts inside the source's first group at the spot PlacementKey
 * picks, while the append paths only add at the end. A url index keeps each url's records in table
 * order, and pending_urls_ counts urls that have a fetchable record. Flag changes must go through
 * note_record_changed or the setters so the tree counts, bad_links_ and url counts stay in step,
 * as check_counters, check_path and broken_invariant test.
 */
#include "core/link_table.h"

#include <cassert>
#include <functional>

#include "core/record_kind.h"
#include "text/text.h"

namespace vt {

namespace {
// The placement comparison with the new record's side worked out once:
// placement compares many records with one.
struct PlacementKey {
    // Rank of the new record's category from category_order; placement compares ranks before urls.
    int category;
    bool has_url;
    // Views the record's url text, so the key is only usable while that record's url is unchanged.
    std::string_view url;
    explicit PlacementKey(const LinkRecord& r)
        : category(category_order(r.kind_flags)), has_url(r.url.present()), url(r.url.view()) {}
    // True when the new record goes after existing: existing has a lower rank, or the same rank
    // with both urls present and existing's url not greater. Example: same rank, existing url "a",
    // new url "b": the new one passes over. A new record without a url passes over no record of
    // its own rank, so it stops at the first of them.
    bool passes_over(const LinkRecord& existing) const noexcept {
        const int a = category_order(existing.kind_flags);
        if (a != category) return a < category;
        return has_url && existing.url.present() && existing.url.view() <= url;
    }
};
}  // namespace

// Joins source and url into out, replacing its earlier contents, and cuts the result to the length
// utf8_cut_length gives for a limit of 2048.
void make_pair_key(std::string& out, std::string_view source, std::string_view url) {
    out.assign(source);
    out += url;
    out.resize(utf8_cut_length(out, 2048));
}

// True when existing belongs before record under PlacementKey's rule; used to decide whether a
// group stays sorted.
bool placed_before(const LinkRecord& existing, const LinkRecord& record) noexcept {
    return PlacementKey(record).passes_over(existing);
}

// Whether r's list neighbour lies in r's group; since groups are contiguous runs, these tell
// whether r is its group's first or last record.
bool LinkTable::same_group_prev(const LinkRecord* r) noexcept { return r->prev && r->prev->group == r->group; }
bool LinkTable::same_group_next(const LinkRecord* r) noexcept { return r->next && r->next->group == r->group; }

namespace {
// Small groups are cheaper to walk than to search.
constexpr std::uint32_t kWalkLimit = 16;
}  // namespace

LinkTable::LinkTable() = default;
// Frees every record and group the table owns.
LinkTable::~LinkTable() { clear_table(); }

// Number of records, read from the root's subtree size.
std::size_t LinkTable::size() const noexcept { return size_of(root_); }

// ---------------------------------------------------------------- order tree

std::uint32_t LinkTable::alloc_node(LinkRecord* r) {
    std::uint32_t i;
    // Freed indices are reused first, so node_count_ only grows until clear_table resets it.
    if (!free_nodes_.empty()) {
        i = free_nodes_.back();
        free_nodes_.pop_back();
    } else {
        // A new chunk of 1 << kChunkBits nodes and record pointers is added each time node_count_
        // reaches a multiple of the chunk size; an index then splits into chunk i >> kChunkBits
        // and slot i & kChunkMask. Nodes never move, so references from nd() stay valid across
        // later allocations.
        if ((node_count_ & kChunkMask) == 0) {
            node_chunks_.emplace_back(new OrderNode[1u << kChunkBits]);
            record_chunks_.emplace_back(new LinkRecord*[1u << kChunkBits]);
        }
        i = node_count_++;
    }
    // record_chunks_ maps the node index back to its record for record_of.
    record_chunks_[i >> kChunkBits][i & kChunkMask] = r;
    r->order_node = i;
    return i;
}

// Rebuilds node i's three counts from its own marks and its children's totals, so the children
// must already be correct.
void LinkTable::pull(std::uint32_t i) noexcept {
    OrderNode& n = nd(i);
    n.size = 1 + size_of(n.left) + size_of(n.right);
    n.listed = n.own_listed + listed_of(n.left) + listed_of(n.right);
    n.fetchable = n.own_fetchable + fetchable_of(n.left) + fetchable_of(n.right);
}

// The parent's link that held from (the root's, for no parent) now holds to.
void LinkTable::replace_child(std::uint32_t parent, std::uint32_t from, std::uint32_t to) noexcept {
    if (parent == kNoNode)
        root_ = to;
    else if (nd(parent).left == from)
        nd(parent).left = to;
    else
        nd(parent).right = to;
}

// Treap rotation lifting x above its parent p while keeping in-order (table) order: x's inner
// child moves over to p. p is pulled before x because x's new counts include p's subtree.
void LinkTable::rotate_up(std::uint32_t x) noexcept {
    OrderNode& xn = nd(x);
    const std::uint32_t p = xn.parent;
    OrderNode& pn = nd(p);
    const std::uint32_t g = pn.parent;
    if (pn.left == x) {
        pn.left = xn.right;
        if (xn.right != kNoNode) nd(xn.right).parent = p;
        xn.right = p;
    } else {
        pn.right = xn.left;
        if (xn.left != kNoNode) nd(xn.left).parent = p;
        xn.left = p;
    }
    pn.parent = x;
    xn.parent = g;
    replace_child(g, p, x);
    pull(p);
    pull(x);
}

void LinkTable::tree_link_before(LinkRecord* pos, LinkRecord* r, bool listed, bool fetchable) {
    // xorshift step (13, 17, 5) giving the new node its random heap priority.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    const std::uint32_t x = alloc_node(r);
    OrderNode& xn = nd(x);
    // The own_bad mark is taken when the record enters the tree; later changes reach it through
    // note_record_changed or recompute_all.
    const bool bad = (r->state_flags & STATE_BAD) != 0;
    xn = OrderNode{kNoNode,
                   kNoNode,
                   kNoNode,
                   1,
                   listed ? 1u : 0u,
                   fetchable ? 1u : 0u,
                   random_,
                   static_cast<std::uint8_t>(listed),
                   static_cast<std::uint8_t>(fetchable),
                   static_cast<std::uint8_t>(bad)};
    r->listed = listed ? 1 : 0;
    bad_links_ += bad ? 1 : 0;
    // First node: it becomes the root, with no ancestors to count or rotate.
    if (root_ == kNoNode) {
        root_ = x;
        return;
    }
    // The in-order predecessor of the new place has no right child: it is
    // the tail when appending, else pos's list predecessor inside its left
    // subtree.
    std::uint32_t attach;
    // Relies on tail_ and pos->prev still being the old neighbours: link_into calls this before
    // rewiring the list.
    if (!pos) {
        attach = tail_->order_node;
        nd(attach).right = x;
    } else if (nd(pos->order_node).left == kNoNode) {
        attach = pos->order_node;
        nd(attach).left = x;
    } else {
        attach = pos->prev->order_node;
        nd(attach).right = x;
    }
    xn.parent = attach;
    // Counts are added along the path before any rotation, so each rotation's pull sees correct
    // subtrees.
    for (std::uint32_t n = attach; n != kNoNode; n = nd(n).parent) {
        OrderNode& a = nd(n);
        a.size += 1;
        a.listed += xn.own_listed;
        a.fetchable += xn.own_fetchable;
    }
    while (xn.parent != kNoNode && nd(xn.parent).priority < xn.priority) rotate_up(x);
    check_path(x);
}

void LinkTable::tree_unlink(LinkRecord* r) {
    const std::uint32_t x = r->order_node;
    // Pushes x down by lifting its higher-priority child until x is a leaf, which keeps heap
    // order; then the leaf is cut off.
    for (;;) {
        const OrderNode& xn = nd(x);
        if (xn.left == kNoNode && xn.right == kNoNode) break;
        std::uint32_t c;
        if (xn.left == kNoNode)
            c = xn.right;
        else if (xn.right == kNoNode)
            c = xn.left;
        else
            c = nd(xn.left).priority > nd(xn.right).priority ? xn.left : xn.right;
        rotate_up(c);
    }
    OrderNode& xn = nd(x);
    const std::uint32_t p = xn.parent;
    replace_child(p, x, kNoNode);
    // x's own marks are still set, so subtracting them along the path undoes what its insertion
    // added.
    for (std::uint32_t n = p; n != kNoNode; n = nd(n).parent) {
        OrderNode& a = nd(n);
        a.size -= 1;
        a.listed -= xn.own_listed;
        a.fetchable -= xn.own_fetchable;
    }
    bad_links_ -= xn.own_bad;
    check_path(p);
    free_nodes_.push_back(x);
    r->order_node = kNoNode;
}

void LinkTable::recompute_all() {
    // Rebuilds each fetchable and own_bad mark, each url's fetchable count, pending_urls_ and
    // bad_links_ in one list walk, then refreshes every subtree count; own_listed marks are kept
    // as they are.
    for (auto& [url, entry] : urls_) entry.fetchable = 0;
    pending_urls_ = 0;
    bad_links_ = 0;
    for (LinkRecord* r = head_; r; r = r->next) {
        const bool fetchable = passes_policy(r);
        OrderNode& xn = nd(r->order_node);
        xn.own_fetchable = fetchable ? 1 : 0;
        xn.own_bad = (r->state_flags & STATE_BAD) ? 1 : 0;
        bad_links_ += xn.own_bad;
        if (fetchable && r->url_entry && r->url_entry->fetchable++ == 0) ++pending_urls_;
    }
    // Post-order; the treap's depth is logarithmic in expectation.
    std::function<void(std::uint32_t)> walk = [&](std::uint32_t n) {
        if (n == kNoNode) return;
        walk(nd(n).left);
        walk(nd(n).right);
        pull(n);
    };
    walk(root_);
    assert(broken_invariant().empty());
}

// Changes r's fetchable mark and pushes plus or minus one into every ancestor's fetchable count
// and into its url's pending count; a no-op outside the table or when the mark is unchanged.
void LinkTable::set_fetchable(LinkRecord* r, bool value) {
    if (!r->in_table_) return;
    OrderNode& xn = nd(r->order_node);
    if (xn.own_fetchable == value) return;
    xn.own_fetchable = value;
    count_pending(r, value ? 1 : -1);
    for (std::uint32_t n = r->order_node; n != kNoNode; n = nd(n).parent) nd(n).fetchable += value ? 1 : -1;
    check_path(r->order_node);
}

void LinkTable::set_listed(LinkRecord* r, bool listed) {
    // r->listed is set even outside the table, so append_record, which reads it, picks it up when
    // the record is linked.
    r->listed = listed ? 1 : 0;
    if (!r->in_table_) return;
    OrderNode& xn = nd(r->order_node);
    if (xn.own_listed == listed) return;
    xn.own_listed = listed;
    for (std::uint32_t n = r->order_node; n != kNoNode; n = nd(n).parent) nd(n).listed += listed ? 1 : -1;
    check_path(r->order_node);
    // In listed mode fetchability follows the listed mark, so it is re-evaluated.
    if (policy_.verify_mode == VerifyMode::listed) set_fetchable(r, passes_policy(r));
}

std::uint32_t LinkTable::listed_count() const noexcept { return listed_of(root_); }

// Counts what stands before a record in table order: sum(n) over whole
// subtrees, own(n) for single nodes.
template <typename Sum, typename Own>
std::uint32_t LinkTable::count_before(const LinkRecord* r, Sum sum, Own own) const noexcept {
    std::uint32_t x = r->order_node;
    // Example: x has 2 records in its left subtree and is the right child of the root, whose left
    // subtree holds 3: 2 + 3 + 1 = 6 records stand before x.
    std::uint32_t at = sum(nd(x).left);
    for (std::uint32_t p = nd(x).parent; p != kNoNode; x = p, p = nd(p).parent)
        if (nd(p).right == x) at += sum(nd(p).left) + own(p);
    return at;
}

// Zero-based index of r in table order.
std::uint32_t LinkTable::position(const LinkRecord* r) const noexcept {
    return count_before(
        r, [this](std::uint32_t n) { return size_of(n); }, [](std::uint32_t) { return 1u; });
}

// Number of listed records standing before r in table order.
std::uint32_t LinkTable::listed_before(const LinkRecord* r) const noexcept {
    return count_before(
        r, [this](std::uint32_t n) { return listed_of(n); },
        [this](std::uint32_t n) { return static_cast<std::uint32_t>(nd(n).own_listed); });
}

// Returns the record at zero-based index k, or nullptr when k is not below size(). Example: at a
// node whose left subtree holds 3, k = 5 goes right with k = 1.
LinkRecord* LinkTable::record_at(std::uint32_t k) const noexcept {
    std::uint32_t n = root_;
    while (n != kNoNode) {
        std::uint32_t left = size_of(nd(n).left);
        if (k < left) {
            n = nd(n).left;
        } else if (k == left) {
            return record_of(n);
        } else {
            k -= left + 1;
            n = nd(n).right;
        }
    }
    return nullptr;
}

// Returns the k-th (zero-based) listed record, or nullptr when fewer than k + 1 are listed;
// unlisted nodes are passed without using up k.
LinkRecord* LinkTable::listed_at(std::uint32_t k) const noexcept {
    std::uint32_t n = root_;
    while (n != kNoNode) {
        std::uint32_t left = listed_of(nd(n).left);
        if (k < left) {
            n = nd(n).left;
            continue;
        }
        k -= left;
        if (nd(n).own_listed) {
            if (k == 0) return record_of(n);
            --k;
        }
        n = nd(n).right;
    }
    return nullptr;
}

// Leftmost fetchable node in n's subtree; needs a subtree holding at least one fetchable node,
// which both callers check with fetchable_of first.
std::uint32_t LinkTable::leftmost_fetchable(std::uint32_t n) const noexcept {
    for (;;) {
        const OrderNode& a = nd(n);
        if (fetchable_of(a.left))
            n = a.left;
        else if (a.own_fetchable)
            return n;
        else
            n = a.right;
    }
}

// First fetchable record at or after from in table order, or nullptr.
LinkRecord* LinkTable::first_fetchable_from(LinkRecord* from) const noexcept {
    if (!from) return nullptr;
    std::uint32_t x = from->order_node;
    if (nd(x).own_fetchable) return from;
    if (fetchable_of(nd(x).right)) return record_of(leftmost_fetchable(nd(x).right));
    // Coming up from a left child, the parent and then its right subtree are the next records in
    // order; ancestors reached from the right stand before from and are skipped.
    for (std::uint32_t p = nd(x).parent; p != kNoNode; x = p, p = nd(p).parent) {
        const OrderNode& pn = nd(p);
        if (pn.left != x) continue;
        if (pn.own_fetchable) return record_of(p);
        if (fetchable_of(pn.right)) return record_of(leftmost_fetchable(pn.right));
    }
    return nullptr;
}

// ------------------------------------------------------------------- policy

bool LinkTable::passes_policy(const LinkRecord* r) const noexcept {
    // ftp and mail links and findings are never fetchable; cgi, image and external links only when
    // the policy allows them; the rest depends on the verify mode's own test.
    const std::int32_t k = r->kind_flags;
    const std::int32_t s = r->state_flags;
    if (k & (LINK_FTP | LINK_MAIL)) return false;
    if (is_finding(s)) return false;
    if ((k & LINK_CGI) && !policy_.verify_cgi) return false;
    if ((k & LINK_IMAGE) && !policy_.verify_images) return false;
    if ((k & LINK_EXTERNAL) && !policy_.verify_external) return false;
    switch (policy_.verify_mode) {
    case VerifyMode::mapping: return !(s & (STATE_TAKEN | STATE_BAD | STATE_TIMEOUT)) && !(k & LINK_RETRIEVED);
    case VerifyMode::listed: return r->listed != 0;
    case VerifyMode::marked: return (s & STATE_MARKED) != 0;
    }
    // Reached only for a verify mode outside the three cases.
    return false;
}

void LinkTable::set_policy(const SchedulePolicy& policy) {
    // An equal policy leaves the table untouched, avoiding the full recompute.
    if (policy == policy_) return;
    policy_ = policy;
    recompute_all();
}

void LinkTable::set_not_fetchable(LinkRecord* r) { set_fetchable(r, false); }

// entry->fetchable counts a url's fetchable records; pending_urls_ changes only when that count
// goes from 0 to 1 or from 1 to 0. A change of zero, or a record without a url entry, does
// nothing.
void LinkTable::count_pending(const LinkRecord* r, int change) {
    UrlRecords* entry = r->url_entry;
    if (!entry) return;
    if (change > 0 && entry->fetchable++ == 0) ++pending_urls_;
    if (change < 0 && --entry->fetchable == 0) --pending_urls_;
}

// Brings the tree in line with r's current flags: own_bad with bad_links_, the fetchable mark, and
// the group's sorted flag.
void LinkTable::note_record_changed(LinkRecord* r) {
    if (!r->in_table_) return;
    OrderNode& xn = nd(r->order_node);
    const std::uint8_t bad = (r->state_flags & STATE_BAD) ? 1 : 0;
    if (xn.own_bad != bad) {
        bad_links_ += bad ? 1 : -1;
        xn.own_bad = bad;
    }
    set_fetchable(r, passes_policy(r));
    check_group_order(r->group, r);
    check_counters();
}

// ------------------------------------------------------------------- groups

LinkRecord* LinkTable::find_group_position(RecordGroup* g, const LinkRecord* r) const {
    // Returns the record before which r goes inside g, or nullptr when r goes after g->last.
    const PlacementKey key(*r);
    // In a sorted group passes_over holds for a prefix of records, so large sorted groups are
    // searched by descent instead of walked.
    if (g->sorted && g->count > kWalkLimit) {
        if (key.passes_over(*g->last)) return nullptr;
        if (!key.passes_over(*g->first)) return g->first;
        // The walk's stop is the first record the walk does not pass over;
        // in an ordered group those form a suffix, found in one descent of
        // the order tree over the group's positions.
        const std::uint32_t base = position(g->first);
        const std::uint32_t end = base + g->count;
        std::uint32_t n = root_, offset = 0;
        LinkRecord* stop = g->last;  // not passed over, as tested above
        while (n != kNoNode) {
            const std::uint32_t at = offset + size_of(nd(n).left);
            if (at < base) {
                offset = at + 1;
                n = nd(n).right;
            } else if (at >= end) {
                n = nd(n).left;
            } else if (key.passes_over(*record_of(n))) {
                offset = at + 1;
                n = nd(n).right;
            } else {
                stop = record_of(n);
                n = nd(n).left;
            }
        }
        return stop;
    }
    // Small or unsorted groups: the first record not passed over, in list order.
    LinkRecord* x = g->first;
    for (std::uint32_t i = 0; i < g->count; ++i, x = x->next)
        if (!key.passes_over(*x)) return x;
    return nullptr;
}

// Starts a one-record group numbered after every earlier group; when the record has a source url
// the group is also appended to that source's list of groups.
RecordGroup* LinkTable::new_group(LinkRecord* r) {
    auto* g = new RecordGroup;
    g->order = ++next_group_order_;
    g->first = g->last = r;
    g->count = 1;
    g->sorted = true;
    r->group = g;
    if (r->source_url.present()) {
        g->keyed = true;
        SourceGroups& sg = sources_[fold_ci(r->source_url.view())];
        // New groups only ever start at the end of the table.
        g->key_prev = sg.last;
        if (sg.last)
            sg.last->key_next = g;
        else
            sg.first = g;
        sg.last = g;
    }
    return g;
}

// The last-source cache is cleared because it may name g; a keyed g is unlinked from its source's
// list, and the source's entry is erased once no group remains. member must belong to g and have
// the source url that finds the entry.
void LinkTable::drop_group(RecordGroup* g, const LinkRecord* member) {
    last_source_group_ = nullptr;
    last_source_.reset();
    if (g->keyed) {
        auto it = sources_.find(fold_ci(member->source_url.view()));
        SourceGroups& sg = it->second;
        if (g->key_prev)
            g->key_prev->key_next = g->key_next;
        else
            sg.first = g->key_next;
        if (g->key_next)
            g->key_next->key_prev = g->key_prev;
        else
            sg.last = g->key_prev;
        if (!sg.first) sources_.erase(it);
    }
    delete g;
}

void LinkTable::merge_groups(RecordGroup* a, RecordGroup* b) {
    // a directly precedes b in the table; b follows a in the source's list.
    const bool sorted = a->sorted && b->sorted && placed_before(*a->last, *b->first);
    // The larger group is kept so fewer records are relabelled: joining 3 and 40 records relabels
    // 3.
    RecordGroup* keep = a->count >= b->count ? a : b;
    RecordGroup* gone = keep == a ? b : a;
    for (LinkRecord* x = gone->first;; x = x->next) {
        x->group = keep;
        if (x == gone->last) break;
    }
    LinkRecord* first = a->first;
    LinkRecord* last = b->last;
    keep->order = a->order;  // the joined run stands where a stood
    keep->count = a->count + b->count;
    keep->sorted = sorted;
    const LinkRecord* member = gone->first;
    // member was read from gone before drop_group deletes gone.
    gone->count = 0;
    // Unlink `gone` from the source list; `keep` stays where it was.
    drop_group(gone, member);
    // The ends come from a and b whichever group was kept.
    keep->first = first;
    keep->last = last;
}

// An ordered group stays ordered only if the record fits between its neighbours.
void LinkTable::check_group_order(RecordGroup* g, LinkRecord* r) {
    // Only neighbours inside the same group are compared, and nothing here makes an unsorted group
    // sorted again.
    if (!g->sorted) return;
    if ((same_group_prev(r) && !placed_before(*r->prev, *r)) || (same_group_next(r) && !placed_before(*r, *r->next)))
        g->sorted = false;
}

// ---------------------------------------------------------------- url index

UrlRecords* LinkTable::url_index_entry(const Text& url) {
    // A new entry is keyed by a view into url's text; an existing entry keeps its first holder.
    auto [it, inserted] = urls_.try_emplace(url.view());
    // The key views the url's shared block, which the entry keeps alive.
    if (inserted) it->second.holder = url;
    return &it->second;
}

void RecordList::insert(std::size_t at, LinkRecord* record) {
    // A full list doubles its capacity; the old array is freed only when capacity_ was above 1.
    if (size_ == capacity_) {
        const std::uint32_t grown = capacity_ * 2;
        LinkRecord** bigger = new LinkRecord*[grown];
        LinkRecord* const* old = begin();
        for (std::uint32_t i = 0; i < size_; ++i) bigger[i] = old[i];
        if (capacity_ > 1) delete[] data_.many;
        data_.many = bigger;
        capacity_ = grown;
    }
    LinkRecord** v = items();
    // Shifts later items up one slot to open index at; at == size_ appends.
    for (std::size_t i = size_; i > at; --i) v[i] = v[i - 1];
    v[at] = record;
    ++size_;
}

// Closes the gap at index at; capacity is kept.
void RecordList::erase(std::size_t at) noexcept {
    LinkRecord** v = items();
    for (std::size_t i = at + 1; i < size_; ++i) v[i - 1] = v[i];
    --size_;
}

// Distinct groups compare by order number, which follows their places in the table; records of one
// group compare by tree position.
bool LinkTable::before(const LinkRecord* a, const LinkRecord* b) const noexcept {
    if (a->group != b->group) return a->group->order < b->group->order;
    return position(a) < position(b);
}

// The first of a url's records (in table order) that r does not come after.
std::size_t LinkTable::first_not_before(const RecordList& v, const LinkRecord* r) const noexcept {
    // Lower bound over v, kept in table order. Example: for v = x, y, z in that order and r == y
    // it returns 1.
    std::size_t lo = 0, hi = v.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (before(v[mid], r))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void LinkTable::url_index_add(LinkRecord* r, UrlRecords* entry) {
    r->url_entry = entry;
    // link_into set the tree mark without touching url counts, so a fetchable record is counted
    // toward pending here.
    if (r->order_node != kNoNode && nd(r->order_node).own_fetchable) count_pending(r, 1);
    RecordList& v = entry->records;
    // Usually the newest record of a url stands last: a page found later
    // has its group later in the table.
    if (v.empty() || before(v.back(), r)) {
        v.insert(v.size(), r);
        return;
    }
    // Inserting at the lower bound keeps v in table order.
    v.insert(first_not_before(v, r), r);
}

void LinkTable::url_index_remove(LinkRecord* r) {
    UrlRecords* entry = r->url_entry;
    if (!entry) return;
    // Undoes the pending count url_index_add made for a fetchable record.
    if (r->in_table_ && r->order_node != kNoNode && nd(r->order_node).own_fetchable) count_pending(r, -1);
    r->url_entry = nullptr;
    RecordList& v = entry->records;
    // The url's only record: the whole entry is erased, together with the holder that kept the
    // key's text alive.
    if (v.size() == 1) {
        urls_.erase(entry->holder.view());
        return;
    }
    // The lower bound lands on r itself when r is indexed.
    const std::size_t at = first_not_before(v, r);
    if (at < v.size() && v[at] == r) v.erase(at);
}

// nullptr when no record with url is indexed.
const RecordList* LinkTable::records_with_url(std::string_view url) const {
    auto it = urls_.find(url);
    return it == urls_.end() ? nullptr : &it->second.records;
}

// ------------------------------------------------------------ table changes

namespace {
// Both flag sets are copied whole; size and modified texts only when from has them, so to keeps
// its own otherwise.
void copy_outcome(const LinkRecord& from, LinkRecord& to) {
    to.state_flags = from.state_flags;
    to.kind_flags = from.kind_flags;
    if (from.size_text.present()) to.size_text = from.size_text;
    if (from.modified_text.present()) to.modified_text = from.modified_text;
}
// Predicates on a url's previous mark for url_tree_.insert: absent_mark accepts only zero,
// not_handed_out any mark of zero or below.
bool absent_mark(std::int32_t previous) { return previous == 0; }
bool not_handed_out(std::int32_t previous) { return previous <= 0; }
}  // namespace

// Links r before pos, or at the end when pos is null; the tree goes first because tree_link_before
// reads the old tail_ and pos->prev.
void LinkTable::link_into(LinkRecord* pos, LinkRecord* r, bool listed, bool fetchable) {
    tree_link_before(pos, r, listed, fetchable);
    r->next = pos;
    r->prev = pos ? pos->prev : tail_;
    if (r->prev)
        r->prev->next = r;
    else
        head_ = r;
    if (pos)
        pos->prev = r;
    else
        tail_ = r;
}

// Takes ownership of record and inserts it in the first group of its source at the place
// PlacementKey picks, or at the end in a new group; list_it decides its listed mark, and the
// cursor returns to the head.
LinkRecord* LinkTable::place(std::unique_ptr<LinkRecord> record,
                             const std::function<bool(const LinkRecord&)>& list_it) {
    LinkRecord* r = record.release();
    r->in_table_ = true;
    // 1. The group: the first records whose source equals this one's.
    RecordGroup* g = nullptr;
    if (r->source_url.present()) {
        // The cached group is reused when the source url shares identity with the last one placed;
        // otherwise sources_ is searched by the case-folded source.
        if (last_source_group_ && r->source_url.identity() == last_source_.identity()) {
            g = last_source_group_;
        } else {
            auto it = sources_.find(fold_ci(r->source_url.view()));
            if (it != sources_.end()) g = it->second.first;
        }
    }
    // 2. The place in it, by the category and url the record comes with;
    // after the group's last record when the walk passes over all of it.
    LinkRecord* pos = nullptr;
    if (g) {
        pos = find_group_position(g, r);
        // nullptr from the search means after g's last record, which is the table's end when pos
        // becomes null.
        if (!pos) pos = g->last->next;
    }
    // 3. A url the tree holds was met before: the first other record with
    // it lends its outcome (it is the first in table order whatever the new
    // record's place). Done before linking so that one pass up the order
    // tree counts the record with its final flags.
    UrlRecords* entry = nullptr;
    if (r->url.present()) {
        std::int32_t previous = 0;
        // Inserts -1 with absent_mark; a nonzero previous mark means the url was met before.
        url_tree_.insert(r->url.view(), -1, &previous, absent_mark);
        entry = url_index_entry(r->url);
        if (previous != 0) {
            if (!entry->records.empty()) copy_outcome(*entry->records.front(), *r);
            r->kind_flags |= LINK_DUPLICATE;
        }
    }
    const bool listed = list_it && list_it(*r);
    r->listed = listed ? 1 : 0;
    // Must be read before linking: afterwards g->last->next is r, not pos.
    const bool appended_to_group = g && pos == g->last->next;
    link_into(pos, r, listed, passes_policy(r));
    if (g) {
        r->group = g;
        // r becomes first only when placed before the old first record; a place inside the group
        // changes neither end.
        if (pos == g->first) g->first = r;
        if (appended_to_group) g->last = r;
        g->count += 1;
        check_group_order(g, r);
    } else {
        g = new_group(r);
    }
    // Keyed groups feed the source cache used in step 1.
    if (g->keyed) {
        last_source_ = r->source_url;
        last_source_group_ = g;
    }
    if (entry) url_index_add(r, entry);
    total_links_ += 1;
    cursor_ = head_;
    check_counters();
    return r;
}

// Links record at the table's end, joining the last record's keyed group when both source urls
// match case-insensitively, else starting a new group. Uses r->listed as given and leaves
// total_links_ and url_tree_ alone; callers do their own counting.
LinkRecord* LinkTable::append_record(std::unique_ptr<LinkRecord> record) {
    LinkRecord* r = record.release();
    r->in_table_ = true;
    LinkRecord* before = tail_;
    tree_link_before(nullptr, r, r->listed != 0, passes_policy(r));
    r->prev = before;
    r->next = nullptr;
    if (before)
        before->next = r;
    else
        head_ = r;
    tail_ = r;
    RecordGroup* g = before ? before->group : nullptr;
    if (g && g->keyed && r->source_url.present() && equal_ci(before->source_url.view(), r->source_url.view())) {
        r->group = g;
        g->last = r;
        g->count += 1;
        check_group_order(g, r);
    } else {
        new_group(r);
    }
    if (r->url.present()) url_index_add(r, url_index_entry(r->url));
    check_counters();
    return r;
}

LinkRecord* LinkTable::append_start_record(std::unique_ptr<LinkRecord> record) {
    // Only for the first record of an empty table; unlike other appends it adds to total_links_.
    assert(empty());
    LinkRecord* r = append_record(std::move(record));
    total_links_ += 1;
    return r;
}

LinkRecord* LinkTable::append_loaded(std::unique_ptr<LinkRecord> record) {
    LinkRecord* r = append_record(std::move(record));
    count_loaded(r);
    return r;
}

// bad_links follows STATE_BAD by itself; a bad record adds to nothing else.
void LinkTable::count_loaded(const LinkRecord* r) noexcept {
    // Only non-bad records count in total_links_; the switch adds to at most one category counter.
    const RecordCategory c = load_tally(r->kind_flags, r->state_flags);
    if (c != RecordCategory::bad) ++total_links_;
    if (r->state_flags & STATE_TAKEN) ++taken_links_;
    switch (c) {
    case RecordCategory::image: ++image_links_; break;
    case RecordCategory::ftp: ++ftp_links_; break;
    case RecordCategory::cgi: ++cgi_links_; break;
    case RecordCategory::mail: ++mail_links_; break;
    case RecordCategory::form: ++form_links_; break;
    case RecordCategory::external: ++external_links_; break;
    default: break;
    }
}

// bad_links_ and pending_urls_ are not reset: they follow the tree, not the loaded tallies.
void LinkTable::recount_loaded() {
    total_links_ = image_links_ = ftp_links_ = mail_links_ = cgi_links_ = form_links_ = 0;
    external_links_ = taken_links_ = 0;
    for (const LinkRecord* r = head_; r; r = r->next) count_loaded(r);
    assert(broken_invariant().empty());
}

// Only image and ftp admissions are tallied; other categories are ignored.
void LinkTable::count_admitted(std::int32_t kind) {
    switch (admitted_tally(kind)) {
    case RecordCategory::image: ++image_links_; break;
    case RecordCategory::ftp: ++ftp_links_; break;
    default: break;
    }
}

void LinkTable::note_taken() {
    taken_links_ += 1;
    check_counters();
}

// Marks r taken and moves the cursor to first, or past r when first is r itself;
// note_record_changed then re-evaluates r, which in mapping mode stops being fetchable.
void LinkTable::take(LinkRecord* r, LinkRecord* first) {
    r->state_flags |= STATE_TAKEN;
    taken_links_ += 1;
    move_cursor(first != r ? first : r->next);
    note_record_changed(r);
}

void LinkTable::move_cursor(LinkRecord* to) {
    cursor_ = to;
    check_counters();
}

void LinkTable::delete_record(LinkRecord* r) {
    // Leaves the url index first, while the tree node still holds the fetchable mark needed to
    // undo the pending count.
    url_index_remove(r);
    LinkRecord* p = r->prev;
    LinkRecord* n = r->next;
    tree_unlink(r);
    if (p)
        p->next = n;
    else
        head_ = n;
    if (n)
        n->prev = p;
    else
        tail_ = p;
    // When r was the head or the cursor, the cursor moves to the record after r.
    if (!p || cursor_ == r) cursor_ = n;
    RecordGroup* g = r->group;
    g->count -= 1;
    // An emptied group is dropped; its former neighbours may now be adjacent groups of one source,
    // which are merged into one run.
    if (g->count == 0) {
        drop_group(g, r);
        if (p && n && p->group != n->group && p->group->keyed && n->group->keyed &&
            equal_ci(p->source_url.view(), n->source_url.view()))
            merge_groups(p->group, n->group);
    } else {
        // Otherwise the group's ends move past r.
        if (g->first == r) g->first = n;
        if (g->last == r) g->last = p;
    }
    delete r;
    check_counters();
}

// Deletes every record along the list, then resets node storage, indexes and counters.
void LinkTable::clear_table() {
    LinkRecord* r = head_;
    while (r) {
        LinkRecord* next = r->next;
        // Each group is deleted once, with its last record.
        if (r->group && r->group->last == r) delete r->group;
        delete r;
        r = next;
    }
    head_ = cursor_ = tail_ = nullptr;
    root_ = kNoNode;
    node_chunks_.clear();
    record_chunks_.clear();
    node_count_ = 0;
    free_nodes_.clear();
    sources_.clear();
    last_source_group_ = nullptr;
    last_source_.reset();
    urls_.clear();
    url_tree_.clear();
    total_links_ = image_links_ = ftp_links_ = mail_links_ = cgi_links_ = form_links_ = 0;
    external_links_ = bad_links_ = taken_links_ = 0;
    pending_urls_ = 0;
}

// ----------------------------------------------------------- invariants

void LinkTable::check_counters() const noexcept {
    // Cheap checks run after each change; they compile out under NDEBUG.
    assert(total_links_ >= 0 && image_links_ >= 0 && ftp_links_ >= 0 && mail_links_ >= 0 && cgi_links_ >= 0);
    assert(form_links_ >= 0 && external_links_ >= 0 && taken_links_ >= 0);
    assert(bad_links_ >= 0 && static_cast<std::size_t>(bad_links_) <= size());
    assert(pending_urls_ >= 0 && static_cast<std::size_t>(pending_urls_) <= size());
    assert((head_ == nullptr) == (root_ == kNoNode) && (!head_ || !head_->prev));
    assert(!cursor_ || cursor_->in_table_);
}

// Checks each node's counts and parent link from i up to the root.
void LinkTable::check_path(std::uint32_t i) const noexcept {
#ifndef NDEBUG
    for (; i != kNoNode; i = nd(i).parent) {
        const OrderNode& n = nd(i);
        assert(n.size == 1 + size_of(n.left) + size_of(n.right));
        assert(n.listed == n.own_listed + listed_of(n.left) + listed_of(n.right));
        assert(n.fetchable == n.own_fetchable + fetchable_of(n.left) + fetchable_of(n.right));
        assert(n.parent == kNoNode ? root_ == i : nd(n.parent).left == i || nd(n.parent).right == i);
    }
#else
    (void)i;
#endif
}

// Full check: returns a description of the first broken invariant found, or an empty string.
std::string LinkTable::broken_invariant() const {
    if (total_links_ < 0 || image_links_ < 0 || ftp_links_ < 0 || mail_links_ < 0 || cgi_links_ < 0 ||
        form_links_ < 0 || external_links_ < 0 || taken_links_ < 0 || pending_urls_ < 0)
        return "a counter is negative";
    std::uint32_t count = 0, listed = 0, fetchable = 0, run = 0;
    std::int32_t bad = 0;
    bool cursor_met = cursor_ == nullptr;
    const LinkRecord* before = nullptr;
    for (const LinkRecord* r = head_; r; before = r, r = r->next, ++count) {
        if (!r->in_table_ || r->order_node == kNoNode || record_of(r->order_node) != r)
            return "a record of the walk is not in the order tree";
        if (r->prev != before) return "prev does not mirror next";
        const OrderNode& n = nd(r->order_node);
        if (n.own_listed != (r->listed != 0)) return "a record's listed mark is not its node's";
        const RecordGroup* g = r->group;
        if (!g) return "a record without a group";
        // A record is its group's first exactly when its predecessor is outside the group, and
        // last exactly when its successor is.
        if ((g->first == r) == same_group_prev(r) || (g->last == r) == same_group_next(r))
            return "a group is not a run of the table";
        // run is the position inside the current group, so at the group's last record it must
        // equal count.
        run = g->first == r ? 1 : run + 1;
        if (g->last == r && run != g->count) return "a group's size is not its run's";
        bad += (r->state_flags & STATE_BAD) ? 1 : 0;
        listed += n.own_listed;
        fetchable += n.own_fetchable;
        cursor_met = cursor_met || r == cursor_;
    }
    if (before != tail_) return "the tail is not the walk's last record";
    // The order tree, in order, is the walk.
    std::vector<std::uint32_t> stack;
    const LinkRecord* walked = head_;
    // Iterative in-order walk compared node by node with the list.
    for (std::uint32_t n = root_; n != kNoNode || !stack.empty();) {
        if (n != kNoNode) {
            stack.push_back(n);
            n = nd(n).left;
            continue;
        }
        n = stack.back();
        stack.pop_back();
        if (record_of(n) != walked) return "the order tree's order is not the walk's";
        walked = walked->next;
        n = nd(n).right;
    }
    if (count != size()) return "the order tree's size is not the walk's";
    if (listed != listed_count() || fetchable != fetchable_of(root_))
        return "the order tree's counts are not the walk's";
    if (bad != bad_links_) return "bad_links is not the number of records with STATE_BAD";
    if (!cursor_met) return "the cursor is not in the table";
    return {};
}

// ----------------------------------------------------------------- outcomes

bool LinkTable::copy_earlier_outcome(LinkRecord* r) {
    // Copies the outcome of the first other record with r's url, the earliest in table order, and
    // re-evaluates r; false when there is none.
    if (!r->url_entry) return false;
    for (LinkRecord* x : r->url_entry->records)
        if (x != r) {
            copy_outcome(*x, *r);
            note_record_changed(r);
            return true;
        }
    return false;
}

// Copies r's outcome to every other record with the same url, marking each a duplicate and
// re-evaluating it.
void LinkTable::propagate_outcome(LinkRecord* r) {
    if (!r->url_entry) return;
    for (LinkRecord* x : r->url_entry->records) {
        if (x == r) continue;
        copy_outcome(*r, *x);
        x->kind_flags |= LINK_DUPLICATE;
        note_record_changed(x);
    }
}

void LinkTable::set_url(LinkRecord* r, Text url) {
    // Leaves the index under the old url before the url changes, then rejoins under the new one.
    if (r->in_table_) url_index_remove(r);
    r->url = std::move(url);
    if (r->in_table_) {
        if (r->url.present()) url_index_add(r, url_index_entry(r->url));
        note_record_changed(r);
    }
}

// Returns the previous mark; when a positive mark is replaced by one of zero or below, records
// with that url that pass the policy become fetchable again.
std::int32_t LinkTable::url_tree_insert(std::string_view key, std::int32_t mark) {
    std::int32_t previous = 0;
    url_tree_.insert(key, mark, &previous);
    if (previous > 0 && mark <= 0) {
        // A url no longer marked as handed out may be fetched again.
        if (const RecordList* v = records_with_url(key))
            for (LinkRecord* x : *v)
                if (!is_fetchable(x) && passes_policy(x)) set_fetchable(x, true);
    }
    return previous;
}

// Passes absent_mark, which accepts only a zero previous mark; returns the previous mark.
std::int32_t LinkTable::url_tree_add_if_absent(std::string_view key, std::int32_t mark) {
    std::int32_t previous = 0;
    url_tree_.insert(key, mark, &previous, absent_mark);
    return previous;
}

// Passes mark 1 with not_handed_out, which accepts a previous mark of zero or below; returns the
// previous mark.
std::int32_t LinkTable::url_tree_hand_out(std::string_view key) {
    std::int32_t previous = 0;
    url_tree_.insert(key, 1, &previous, not_handed_out);
    return previous;
}

}  // namespace vt
