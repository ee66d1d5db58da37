/*
 * A plain model of the link table: a singly linked list of Rec, searched from the head for every
 * step, plus a compressed prefix tree of URLs that stores an integer mark per key. `place` puts a
 * record at its source page's group and flags it as a duplicate when the tree already holds its
 * URL. `next_pending` hands out records from `cursor` under a Policy. Each `place` resets `cursor`
 * to the head, so the next scheduling walk starts over.
 */
#pragma once
// A deliberately literal link table: a singly linked list walked from the
// head for every operation, and the sibling-list radix tree with owned
// fragments. The differential test holds the indexed table to it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/link_record.h"
#include "core/record_kind.h"
#include "core/verify_mode.h"
#include "text/text.h"

namespace vt::reference {

using Str = std::optional<std::string>;

// The strings are optional, and absent is not the same as empty: comparisons return false whenever
// either side is absent.
struct Rec {
    Rec* next = nullptr;
    Str title, url, source_url, size_text, detail, modified_text;
    std::int32_t kind_flags = 0, listed = 0, state_flags = 0;
};

// Each tree level is a sibling chain whose nodes start with different characters. A node's mark is
// 0 when no key ends there.
class Tree {
  public:
    ~Tree() { free(root_); }
    void clear() {
        free(root_);
        root_ = nullptr;
    }
    // An absent key is ignored. Example: with "abc" stored, inserting "abd" stops at i=2. The node
    // becomes "ab" with mark 0, a child "c" that keeps the old mark, and that child's sibling "d"
    // with the new mark.
    void insert(const Str& key, std::int32_t mark) {
        if (!key) return;
        Node** level = &root_;
        std::string rest = *key;
        for (;;) {
            if (!*level) {
                *level = new Node{rest, nullptr, nullptr, mark};
                return;
            }
            Node* n = *level;
            Node* last = nullptr;
            // Finds the sibling whose first character matches; `last` keeps the end of the chain
            // for appending when none does.
            while (n && first(n->fragment) != first(rest)) {
                last = n;
                n = n->sibling;
            }
            if (!n) {
                last->sibling = new Node{rest, nullptr, nullptr, mark};
                return;
            }
            std::size_t i = 0;
            while (i < n->fragment.size() && i < rest.size() && n->fragment[i] == rest[i]) ++i;
            if (i == n->fragment.size() && i == rest.size()) {
                n->mark = mark;
                return;
            }
            // The whole fragment matched and the key goes on, so the rest of the key continues one
            // level down.
            if (i == n->fragment.size()) {
                rest = rest.substr(i);
                level = &n->child;
                continue;
            }
            // The split-off tail takes over the node's children and mark, so longer keys that were
            // already stored keep their marks.
            Node* tail = new Node{n->fragment.substr(i), nullptr, n->child, n->mark};
            n->child = tail;
            n->fragment.resize(i);
            if (i == rest.size()) {
                n->mark = mark;
                return;
            }
            // The shortened node ends no key now, so it is reset to 0 before the new branch is
            // added as the tail's sibling.
            n->mark = 0;
            tail->sibling = new Node{rest.substr(i), nullptr, nullptr, mark};
            return;
        }
    }
    // Returns 0 for an absent key or no match. A key that ends inside a fragment also gives 0,
    // because only whole-node matches carry a mark.
    std::int32_t lookup(const Str& key) const {
        if (!key) return 0;
        std::string rest = *key;
        const Node* n = root_;
        while (n) {
            if (first(n->fragment) != first(rest)) {
                n = n->sibling;
                continue;
            }
            std::size_t i = 0;
            while (i < n->fragment.size() && i < rest.size() && n->fragment[i] == rest[i]) ++i;
            if (i == n->fragment.size() && i == rest.size()) return n->mark;
            if (i < n->fragment.size()) return 0;
            rest = rest.substr(i);
            n = n->child;
        }
        return 0;
    }

  private:
    struct Node {
        std::string fragment;
        Node* sibling;
        Node* child;
        std::int32_t mark;
    };
    static char first(const std::string& s) { return s.empty() ? '\0' : s[0]; }
    // Recurses into children but iterates along siblings, so stack depth follows key length rather
    // than fan-out.
    static void free(Node* n) {
        while (n) {
            free(n->child);
            Node* next = n->sibling;
            delete n;
            n = next;
        }
    }
    Node* root_ = nullptr;
};

struct Policy {
    VerifyMode mode = VerifyMode::mapping;
    bool verify = true, verifycgi = false, external = true;
};

class Table {
  public:
    Rec* head = nullptr;
    Rec* cursor = nullptr;
    std::int32_t total_links = 0, taken_links = 0;
    Tree tree;
    bool show_duplicates = false;
    std::uint32_t filter = 0;

    ~Table() { clear(); }
    void clear() {
        while (head) {
            Rec* n = head->next;
            delete head;
            head = n;
        }
        cursor = nullptr;
        total_links = taken_links = 0;
        tree.clear();
    }

    // False when either side is absent, so records without a source never join a group.
    static bool eq_ci(const Str& a, const Str& b) { return a && b && equal_ci(*a, *b); }
    // True when `x` belongs before `r`: it has a lower category order, or the same order and a URL
    // not greater. Equal URLs therefore go after the existing ones. An absent URL stops the walk.
    static bool qualifies(const Rec& x, const Rec& r) {
        int a = category_order(x.kind_flags), b = category_order(r.kind_flags);
        if (a != b) return a < b;
        return x.url && r.url && *x.url <= *r.url;
    }

    // The list's own predicate, written out again.
    bool listable(const Rec& r) const {
        if ((r.kind_flags & LINK_FORM_VALUE) && !(r.kind_flags & LINK_RETRIEVED)) return false;
        if ((r.kind_flags & LINK_DUPLICATE) && !show_duplicates) return false;
        return boxes(r);
    }
    bool boxes(const Rec& r) const;

    // Only the first record with a matching source is used, so when a page's records are split,
    // placement stays in the first part. Example: with group a,c and r=b, the walk passes a, stops
    // at c, and links b after a.
    Rec* place(Rec* r) {
        Rec* g = head;
        while (g && !eq_ci(g->source_url, r->source_url)) g = g->next;
        if (!g) {
            append(r);
        } else {
            Rec* prev = nullptr;
            Rec* x = g;
            while (x && eq_ci(x->source_url, g->source_url) && qualifies(*x, *r)) {
                prev = x;
                x = x->next;
            }
            // When nothing qualified, `r` goes before the group's first record, found by walking
            // to the record before `g`. A null predecessor makes `r` the new head.
            if (!prev) {  // before the group's first record
                Rec* p = nullptr;
                for (Rec* y = head; y != g; y = y->next) p = y;
                link_after(p, r);
            } else {
                link_after(prev, r);
            }
        }
        // A nonzero mark means the URL was seen before: copy the earlier record's outcome, then
        // flag `r`. A new URL gets mark -1, meaning seen but not handed out.
        if (tree.lookup(r->url) != 0) {
            copy_earlier(r);
            r->kind_flags |= LINK_DUPLICATE;
        } else {
            tree.insert(r->url, -1);
        }
        if ((!(r->kind_flags & LINK_DUPLICATE) || show_duplicates) && listable(*r)) r->listed = 1;
        total_links += 1;
        cursor = head;
        return r;
    }
    void append(Rec* r) {
        Rec* p = nullptr;
        for (Rec* y = head; y; y = y->next) p = y;
        link_after(p, r);
    }
    void link_after(Rec* p, Rec* r) {
        if (!p) {
            r->next = head;
            head = r;
        } else {
            r->next = p->next;
            p->next = r;
        }
    }
    // Copies from the first other record with the same URL, compared with case, in list order.
    // `kind_flags` is copied whole and `detail` never; size and date are copied only when present.
    bool copy_earlier(Rec* r) {
        for (Rec* x = head; x; x = x->next) {
            if (x == r || !x->url || !r->url || *x->url != *r->url) continue;
            r->state_flags = x->state_flags;
            r->kind_flags = x->kind_flags;
            if (x->size_text) r->size_text = x->size_text;
            if (x->modified_text) r->modified_text = x->modified_text;
            return true;
        }
        return false;
    }
    // Updates every other record with the same URL. Each one also gets LINK_DUPLICATE, even the
    // record that was placed first.
    void propagate(Rec* r) {
        for (Rec* x = head; x; x = x->next) {
            if (x == r || !x->url || !r->url || *x->url != *r->url) continue;
            x->state_flags = r->state_flags;
            x->kind_flags = r->kind_flags | LINK_DUPLICATE;
            if (r->size_text) x->size_text = r->size_text;
            if (r->modified_text) x->modified_text = r->modified_text;
        }
    }
    // `r` must be in the list. Removing the head moves the cursor with it; otherwise the cursor
    // moves only if it was on `r`. The tree and the counts are left unchanged.
    void remove(Rec* r) {
        Rec* p = nullptr;
        for (Rec* y = head; y != r; y = y->next) p = y;
        if (!p) {
            head = cursor = r->next;
        } else {
            p->next = r->next;
            if (cursor == r) cursor = r->next;
        }
        delete r;
    }
    // FTP and mail are always skipped; CGI, image and external records are skipped according to
    // the policy switches. The taken record gets STATE_TAKEN and the cursor moves past it. When
    // nothing is found, the cursor becomes null, so later calls return null until a `place` resets
    // it.
    Rec* next_pending(const Policy& pol) {
        for (Rec* r = cursor; r; r = r->next) {
            const std::int32_t k = r->kind_flags, s = r->state_flags;
            if (k & (LINK_FTP | LINK_MAIL)) continue;
            if ((k & LINK_CGI) && !pol.verifycgi) continue;
            if ((k & LINK_IMAGE) && !pol.verify) continue;
            if ((k & LINK_EXTERNAL) && !pol.external) continue;
            bool take = false;
            if (pol.mode == VerifyMode::mapping) {
                // Mapping mode skips records that are taken, bad, timed out or retrieved, and URLs
                // already marked 1. It then marks the URL 1, so a second record with that URL is
                // never handed out.
                if ((s & (STATE_TAKEN | STATE_BAD | STATE_TIMEOUT)) || (k & LINK_RETRIEVED)) continue;
                if (tree.lookup(r->url) > 0) continue;
                tree.insert(r->url, 1);
                take = true;
            } else if (pol.mode == VerifyMode::listed) {
                take = r->listed != 0;
            } else if (pol.mode == VerifyMode::marked) {
                take = (s & STATE_MARKED) != 0;
            }
            if (!take) continue;
            r->state_flags |= STATE_TAKEN;
            taken_links += 1;
            cursor = r->next;
            return r;
        }
        cursor = nullptr;
        return nullptr;
    }
};

}  // namespace vt::reference
