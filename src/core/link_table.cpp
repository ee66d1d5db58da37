#include "core/link_table.h"

#include <functional>

#include "text/text.h"

namespace vt {

bool placed_before(const LinkRecord& existing, const LinkRecord& record) noexcept {
    const int a = category_order(existing.kind_flags);
    const int b = category_order(record.kind_flags);
    if (a != b) return a < b;
    if (!existing.url.present() || !record.url.present()) return false;
    return existing.url.view() <= record.url.view();
}

namespace {
inline std::uint32_t size_of(const LinkRecord* n) { return n ? n->subtree_size : 0; }
inline std::uint32_t listed_of(const LinkRecord* n) { return n ? n->subtree_listed : 0; }
inline std::uint32_t fetchable_of(const LinkRecord* n) { return n ? n->subtree_fetchable : 0; }
inline bool same_group_prev(const LinkRecord* r) { return r->prev && r->prev->group == r->group; }
inline bool same_group_next(const LinkRecord* r) { return r->next && r->next->group == r->group; }
// Small groups are cheaper to walk than to search.
constexpr std::uint32_t kWalkLimit = 16;
}  // namespace

LinkTable::LinkTable() = default;
LinkTable::~LinkTable() { clear_table(); }

std::size_t LinkTable::size() const noexcept { return size_of(root_); }

// ---------------------------------------------------------------- order tree

void LinkTable::pull(LinkRecord* n) noexcept {
    n->subtree_size = 1 + size_of(n->left) + size_of(n->right);
    n->subtree_listed = (n->listed ? 1u : 0u) + listed_of(n->left) + listed_of(n->right);
    n->subtree_fetchable = (n->fetchable ? 1u : 0u) + fetchable_of(n->left) + fetchable_of(n->right);
}

void LinkTable::rotate_up(LinkRecord* x) {
    LinkRecord* p = x->parent;
    LinkRecord* g = p->parent;
    if (p->left == x) {
        p->left = x->right;
        if (x->right) x->right->parent = p;
        x->right = p;
    } else {
        p->right = x->left;
        if (x->left) x->left->parent = p;
        x->left = p;
    }
    p->parent = x;
    x->parent = g;
    if (!g)
        root_ = x;
    else if (g->left == p)
        g->left = x;
    else
        g->right = x;
    pull(p);
    pull(x);
}

void LinkTable::tree_link_before(LinkRecord* pos, LinkRecord* r) {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    r->priority = random_;
    r->left = r->right = r->parent = nullptr;
    pull(r);
    if (!root_) {
        root_ = r;
        return;
    }
    // The in-order predecessor of the new place has no right child: it is
    // the tail when appending, else pos's list predecessor inside its left
    // subtree.
    LinkRecord* attach;
    if (!pos) {
        attach = tail_;
        attach->right = r;
    } else if (!pos->left) {
        attach = pos;
        attach->left = r;
    } else {
        attach = pos->prev;
        attach->right = r;
    }
    r->parent = attach;
    for (LinkRecord* n = attach; n; n = n->parent) {
        n->subtree_size += 1;
        n->subtree_listed += r->listed ? 1 : 0;
        n->subtree_fetchable += r->fetchable ? 1 : 0;
    }
    while (r->parent && r->parent->priority < r->priority) rotate_up(r);
}

void LinkTable::tree_unlink(LinkRecord* r) {
    while (r->left || r->right) {
        LinkRecord* c;
        if (!r->left)
            c = r->right;
        else if (!r->right)
            c = r->left;
        else
            c = r->left->priority > r->right->priority ? r->left : r->right;
        rotate_up(c);
    }
    LinkRecord* p = r->parent;
    if (!p)
        root_ = nullptr;
    else if (p->left == r)
        p->left = nullptr;
    else
        p->right = nullptr;
    for (LinkRecord* n = p; n; n = n->parent) {
        n->subtree_size -= 1;
        n->subtree_listed -= r->listed ? 1 : 0;
        n->subtree_fetchable -= r->fetchable ? 1 : 0;
    }
    r->parent = nullptr;
}

void LinkTable::recompute_all() {
    for (LinkRecord* r = link_head; r; r = r->next) r->fetchable = passes_policy(r);
    // Post-order; the treap's depth is logarithmic in expectation.
    std::function<void(LinkRecord*)> walk = [&](LinkRecord* n) {
        if (!n) return;
        walk(n->left);
        walk(n->right);
        pull(n);
    };
    walk(root_);
}

void LinkTable::set_fetchable(LinkRecord* r, bool value) {
    if (r->fetchable == value) return;
    r->fetchable = value;
    if (!r->in_table) return;
    for (LinkRecord* n = r; n; n = n->parent) n->subtree_fetchable += value ? 1 : -1;
}

void LinkTable::set_listed(LinkRecord* r, bool listed) {
    const bool was = r->listed != 0;
    r->listed = listed ? 1 : 0;
    if (was == listed || !r->in_table) return;
    for (LinkRecord* n = r; n; n = n->parent) n->subtree_listed += listed ? 1 : -1;
    if (policy_.verify_mode == 1) set_fetchable(r, passes_policy(r));
}

std::uint32_t LinkTable::listed_count() const noexcept { return listed_of(root_); }

std::uint32_t LinkTable::position(const LinkRecord* r) const noexcept {
    std::uint32_t at = size_of(r->left);
    for (const LinkRecord* n = r; n->parent; n = n->parent)
        if (n->parent->right == n) at += size_of(n->parent->left) + 1;
    return at;
}

std::uint32_t LinkTable::listed_before(const LinkRecord* r) const noexcept {
    std::uint32_t at = listed_of(r->left);
    for (const LinkRecord* n = r; n->parent; n = n->parent)
        if (n->parent->right == n) at += listed_of(n->parent->left) + (n->parent->listed ? 1 : 0);
    return at;
}

LinkRecord* LinkTable::record_at(std::uint32_t k) const noexcept {
    LinkRecord* n = root_;
    while (n) {
        std::uint32_t left = size_of(n->left);
        if (k < left) {
            n = n->left;
        } else if (k == left) {
            return n;
        } else {
            k -= left + 1;
            n = n->right;
        }
    }
    return nullptr;
}

LinkRecord* LinkTable::listed_at(std::uint32_t k) const noexcept {
    LinkRecord* n = root_;
    while (n) {
        std::uint32_t left = listed_of(n->left);
        if (k < left) {
            n = n->left;
            continue;
        }
        k -= left;
        if (n->listed) {
            if (k == 0) return n;
            --k;
        }
        n = n->right;
    }
    return nullptr;
}

LinkRecord* LinkTable::first_fetchable_from(LinkRecord* from) const noexcept {
    auto leftmost = [](LinkRecord* n) -> LinkRecord* {
        for (;;) {
            if (n->left && n->left->subtree_fetchable) {
                n = n->left;
            } else if (n->fetchable) {
                return n;
            } else {
                n = n->right;
            }
        }
    };
    if (!from) return nullptr;
    if (from->fetchable) return from;
    if (from->right && from->right->subtree_fetchable) return leftmost(from->right);
    for (LinkRecord* n = from; n->parent; n = n->parent) {
        LinkRecord* p = n->parent;
        if (p->left != n) continue;
        if (p->fetchable) return p;
        if (p->right && p->right->subtree_fetchable) return leftmost(p->right);
    }
    return nullptr;
}

// ------------------------------------------------------------------- policy

bool LinkTable::passes_policy(const LinkRecord* r) const noexcept {
    const std::int32_t k = r->kind_flags;
    const std::int32_t s = r->state_flags;
    if (k & (LINK_FTP | LINK_MAIL)) return false;
    if ((k & LINK_CGI) && !policy_.verify_cgi) return false;
    if ((k & LINK_IMAGE) && !policy_.verify_images) return false;
    if ((k & LINK_EXTERNAL) && !policy_.verify_external) return false;
    switch (policy_.verify_mode) {
    case 0:
        return !(s & (STATE_TAKEN | STATE_BAD | STATE_TIMEOUT)) && !(k & LINK_RETRIEVED);
    case 1:
        return r->listed != 0;
    case 5:
        return (s & STATE_MARKED) != 0;
    default:
        return false;
    }
}

void LinkTable::set_policy(const SchedulePolicy& policy) {
    if (policy == policy_) return;
    policy_ = policy;
    recompute_all();
}

void LinkTable::set_not_fetchable(LinkRecord* r) { set_fetchable(r, false); }

void LinkTable::note_record_changed(LinkRecord* r) {
    if (!r->in_table) return;
    set_fetchable(r, passes_policy(r));
    RecordGroup* g = r->group;
    if (g->sorted && ((same_group_prev(r) && !placed_before(*r->prev, *r)) ||
                      (same_group_next(r) && !placed_before(*r, *r->next))))
        g->sorted = false;
}

// ------------------------------------------------------------------- groups

LinkRecord* LinkTable::find_group_position(RecordGroup* g, const LinkRecord* r) const {
    if (g->sorted && g->count > kWalkLimit) {
        if (placed_before(*g->last, *r)) return nullptr;
        if (!placed_before(*g->first, *r)) return g->first;
        // The walk's stop is the first record the walk does not pass over;
        // in an ordered group those form a suffix, so search for it.
        const std::uint32_t base = position(g->first);
        std::uint32_t lo = 1, hi = g->count - 1;
        while (lo < hi) {
            std::uint32_t mid = lo + (hi - lo) / 2;
            if (placed_before(*record_at(base + mid), *r))
                lo = mid + 1;
            else
                hi = mid;
        }
        return record_at(base + lo);
    }
    LinkRecord* x = g->first;
    for (std::uint32_t i = 0; i < g->count; ++i, x = x->next)
        if (!placed_before(*x, *r)) return x;
    return nullptr;
}

RecordGroup* LinkTable::new_group(LinkRecord* r) {
    auto* g = new RecordGroup;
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

void LinkTable::drop_group(RecordGroup* g, const LinkRecord* member) {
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
    RecordGroup* keep = a->count >= b->count ? a : b;
    RecordGroup* gone = keep == a ? b : a;
    for (LinkRecord* x = gone->first;; x = x->next) {
        x->group = keep;
        if (x == gone->last) break;
    }
    LinkRecord* first = a->first;
    LinkRecord* last = b->last;
    keep->count = a->count + b->count;
    keep->sorted = sorted;
    const LinkRecord* member = gone->first;
    gone->count = 0;
    // Unlink `gone` from the source list; `keep` stays where it was.
    drop_group(gone, member);
    keep->first = first;
    keep->last = last;
}

void LinkTable::join_group_check_order(RecordGroup* g, LinkRecord* r) {
    if (!g->sorted) return;
    if ((same_group_prev(r) && !placed_before(*r->prev, *r)) ||
        (same_group_next(r) && !placed_before(*r, *r->next)))
        g->sorted = false;
}

// ---------------------------------------------------------------- url index

void LinkTable::url_index_add(LinkRecord* r) {
    if (!r->url.present()) return;
    auto it = urls_.find(r->url.view());
    if (it == urls_.end()) {
        UrlEntry entry;
        entry.holder = r->url;
        std::string_view key = entry.holder.view();
        entry.records.push_back(r);
        urls_.emplace(key, std::move(entry));
        return;
    }
    std::vector<LinkRecord*>& v = it->second.records;
    const std::uint32_t at = position(r);
    if (v.empty() || position(v.back()) < at) {
        v.push_back(r);
        return;
    }
    std::size_t lo = 0, hi = v.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (position(v[mid]) < at)
            lo = mid + 1;
        else
            hi = mid;
    }
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(lo), r);
}

void LinkTable::url_index_remove(LinkRecord* r) {
    if (!r->url.present()) return;
    auto it = urls_.find(r->url.view());
    if (it == urls_.end()) return;
    std::vector<LinkRecord*>& v = it->second.records;
    if (v.size() == 1) {
        if (v[0] == r) urls_.erase(it);
        return;
    }
    const std::uint32_t at = position(r);
    std::size_t lo = 0, hi = v.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (position(v[mid]) < at)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < v.size() && v[lo] == r) v.erase(v.begin() + static_cast<std::ptrdiff_t>(lo));
}

const std::vector<LinkRecord*>* LinkTable::records_with_url(std::string_view url) const {
    auto it = urls_.find(url);
    return it == urls_.end() ? nullptr : &it->second.records;
}

// ------------------------------------------------------------ table changes

LinkRecord* LinkTable::insert_ordered(std::unique_ptr<LinkRecord> record) {
    LinkRecord* r = record.release();
    r->in_table = true;
    r->fetchable = passes_policy(r);
    RecordGroup* g = nullptr;
    if (r->source_url.present()) {
        auto it = sources_.find(fold_ci(r->source_url.view()));
        if (it != sources_.end()) g = it->second.first;
    }
    LinkRecord* pos = nullptr;
    if (g) pos = g->last->next;  // after the group's last record, unless the walk stops
    if (g) {
        LinkRecord* stop = find_group_position(g, r);
        if (stop) pos = stop;
    }
    tree_link_before(pos, r);
    // List links.
    r->next = pos;
    r->prev = pos ? pos->prev : tail_;
    if (r->prev)
        r->prev->next = r;
    else
        link_head = r;
    if (pos)
        pos->prev = r;
    else
        tail_ = r;
    if (g) {
        r->group = g;
        if (pos == g->first) g->first = r;
        if (g->last->next == r) g->last = r;
        g->count += 1;
        join_group_check_order(g, r);
    } else {
        new_group(r);
    }
    url_index_add(r);
    return r;
}

LinkRecord* LinkTable::append_record(std::unique_ptr<LinkRecord> record) {
    LinkRecord* r = record.release();
    r->in_table = true;
    r->fetchable = passes_policy(r);
    LinkRecord* before = tail_;
    tree_link_before(nullptr, r);
    r->prev = before;
    r->next = nullptr;
    if (before)
        before->next = r;
    else
        link_head = r;
    tail_ = r;
    RecordGroup* g = before ? before->group : nullptr;
    if (g && g->keyed && r->source_url.present() &&
        equal_ci(before->source_url.view(), r->source_url.view())) {
        r->group = g;
        g->last = r;
        g->count += 1;
        join_group_check_order(g, r);
    } else {
        new_group(r);
    }
    url_index_add(r);
    return r;
}

void LinkTable::delete_record(LinkRecord* r) {
    url_index_remove(r);
    LinkRecord* p = r->prev;
    LinkRecord* n = r->next;
    tree_unlink(r);
    if (p)
        p->next = n;
    else
        link_head = n;
    if (n)
        n->prev = p;
    else
        tail_ = p;
    if (!p || pending_cursor == r) pending_cursor = n;
    RecordGroup* g = r->group;
    g->count -= 1;
    if (g->count == 0) {
        drop_group(g, r);
        if (p && n && p->group != n->group && p->group->keyed && n->group->keyed &&
            equal_ci(p->source_url.view(), n->source_url.view()))
            merge_groups(p->group, n->group);
    } else {
        if (g->first == r) g->first = n;
        if (g->last == r) g->last = p;
    }
    delete r;
}

void LinkTable::clear_table() {
    LinkRecord* r = link_head;
    while (r) {
        LinkRecord* next = r->next;
        if (r->group && r->group->first == r) {
            RecordGroup* g = r->group;
            // Each group is deleted once, through its first record.
            delete g;
        }
        delete r;
        r = next;
    }
    link_head = pending_cursor = tail_ = root_ = nullptr;
    sources_.clear();
    urls_.clear();
    url_tree_.clear();
    total_links = image_links = ftp_links = mail_links = cgi_links = form_links = 0;
    external_links = bad_links = taken_links = 0;
}

// ----------------------------------------------------------------- outcomes

bool LinkTable::copy_earlier_outcome(LinkRecord* r) {
    if (!r->url.present()) return false;
    const std::vector<LinkRecord*>* v = records_with_url(r->url.view());
    if (!v) return false;
    LinkRecord* earlier = nullptr;
    for (LinkRecord* x : *v)
        if (x != r) {
            earlier = x;
            break;
        }
    if (!earlier) return false;
    r->state_flags = earlier->state_flags;
    r->kind_flags = earlier->kind_flags;
    if (earlier->size_text.present()) r->size_text = earlier->size_text;
    if (earlier->modified_text.present()) r->modified_text = earlier->modified_text;
    note_record_changed(r);
    return true;
}

void LinkTable::propagate_outcome(LinkRecord* r) {
    if (!r->url.present()) return;
    const std::vector<LinkRecord*>* v = records_with_url(r->url.view());
    if (!v) return;
    for (LinkRecord* x : *v) {
        if (x == r) continue;
        x->state_flags = r->state_flags;
        x->kind_flags = r->kind_flags | LINK_DUPLICATE;
        if (r->size_text.present()) x->size_text = r->size_text;
        if (r->modified_text.present()) x->modified_text = r->modified_text;
        note_record_changed(x);
    }
}

void LinkTable::set_url(LinkRecord* r, Text url) {
    if (r->in_table) url_index_remove(r);
    r->url = std::move(url);
    if (r->in_table) {
        url_index_add(r);
        note_record_changed(r);
    }
}

void LinkTable::url_tree_insert(std::string_view key, std::int32_t mark) {
    url_tree_.insert(key, mark);
    if (mark > 0) return;
    // A url that is no longer marked as handed out may be fetched again.
    if (const std::vector<LinkRecord*>* v = records_with_url(key))
        for (LinkRecord* x : *v)
            if (!x->fetchable && passes_policy(x)) set_fetchable(x, true);
}

}  // namespace vt
