// Long random sequences of table operations applied to the indexed table
// and to the literal reference; every step must leave both the same.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/link_list.h"
#include "core/run.h"
#include "core/session.h"
#include "reference_table.h"

namespace vt {

// A record passes only if every set filter bit is satisfied. Example: FILTER_PAGE|FILTER_BAD needs
// both LINK_PAGE and STATE_BAD, and a filter of 0 passes every record.
bool reference::Table::boxes(const Rec& r) const {
    if ((filter & FILTER_PAGE) && !(r.kind_flags & LINK_PAGE)) return false;
    if ((filter & FILTER_BAD) && !(r.state_flags & STATE_BAD)) return false;
    if ((filter & FILTER_CONFIRMED) && !(r.kind_flags & LINK_RETRIEVED)) return false;
    // An absent url, or one shorter than six characters, fails the secure filter. The prefix check
    // ignores case, so "HTTPS:" passes.
    if ((filter & FILTER_SECURE) && !(r.url && r.url->size() >= 6 && equal_ci(r.url->substr(0, 6), "https:")))
        return false;
    return true;
}

namespace {

using reference::Rec;
using reference::Str;

// Six categories, chosen by pick(6) or by url hash modulo 6 in some_kind.
const std::int32_t kCategories[] = {LINK_PAGE, LINK_FTP, LINK_FILE, LINK_MAIL, LINK_CGI, LINK_IMAGE};

// Applies the same random operation to a Session and to reference::Table, both driven by one
// seeded generator. After every step, compare() checks record order, fields, indexes, counters,
// the pending cursor and the url tree.
class Differential {
  public:
    // crawl_like: only what a mapping run does (placement, outcomes and the
    // scheduler), so that large ordered groups form.
    Differential(unsigned seed, bool crawl_like) : rng_(seed), crawl_like_(crawl_like) {
        for (int i = 0; i < 40; ++i) {
            std::string u = "http://s.h/" + std::to_string(i % 13) + (i % 3 ? "/p" : "/P") + std::to_string(i) + ".htm";
            if (i % 11 == 0) u = "HTTPS://s.h/secure" + std::to_string(i);
            urls_.push_back(u);
        }
        urls_.push_back("http://s.h/");
        // Each of the 9 sources is added in lower case and then fully upper-cased, giving 18
        // sources.
        for (int i = 0; i < 9; ++i) {
            std::string src = "http://s.h/" + std::to_string(i % 13) + "/p" + std::to_string(i) + ".htm";
            sources_.push_back(src);
            std::string upper = src;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            sources_.push_back(upper);  // the same page without regard to case
        }
    }

    void run(int steps) {
        for (int step = 0; step < steps; ++step) {
            int op = pick(100);
            // In crawl-like runs only three operations occur: place (60%), outcome (15%) and
            // schedule (25%).
            if (crawl_like_) op = op < 60 ? 0 : op < 75 ? 50 : 90;
            SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
            if (op < 35)
                place();
            else if (op < 40)
                append_loaded();
            else if (op < 48)
                remove();
            else if (op < 56)
                outcome();
            else if (op < 59)
                slash_redirect();
            else if (op < 62)
                reset_filtered();
            else if (op < 64)
                toggle_list();
            else if (op < 66)
                mark_some();
            else if (op < 69)
                collide_pair_key();
            else if (op < 71)
                new_run();
            else if (op == 71 && pick(8) == 0)
                clear_both();
            else
                schedule();
            // Comparing after every step lets the trace name the first step where the tables
            // diverge. Stopping on failure avoids a cascade of follow-on errors.
            compare();
            if (::testing::Test::HasFailure()) return;
        }
    }

  private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    Str some_url() {
        // About one url in 40 is absent, which exercises records without a url.
        if (pick(40) == 0) return std::nullopt;
        return urls_[static_cast<std::size_t>(pick(static_cast<int>(urls_.size())))];
    }
    Str some_source() {
        if (pick(50) == 0) return std::nullopt;
        return sources_[static_cast<std::size_t>(pick(static_cast<int>(sources_.size())))];
    }
    // Mostly the same category for the same url, as classification gives.
    std::int32_t some_kind(const Str& url) {
        std::int32_t k = kCategories[pick(6)];
        // Hashing the url makes one url usually keep one category. In crawl-like runs this always
        // holds when a url is present.
        if (url && (crawl_like_ || pick(10) != 0)) k = kCategories[std::hash<std::string>()(*url) % 6];
        if (pick(8) == 0) k |= LINK_EXTERNAL;
        if (pick(10) == 0) k |= LINK_FORM_VALUE;
        if (pick(10) == 0) k |= LINK_RETRIEVED;
        return k;
    }
    static Text to_text(const Str& s) { return s ? Text(*s) : Text(); }

    // Builds twin records with the same title "rN". compare() and schedule() use that title as the
    // identity shared by both tables.
    std::pair<std::unique_ptr<LinkRecord>, Rec*> make() {
        const std::string id = "r" + std::to_string(next_id_++);
        Str url = some_url(), src = some_source();
        std::int32_t kind = some_kind(url);
        std::int32_t state = pick(8) == 0 ? STATE_TAKEN : 0;
        auto fast = create_record();
        fast->title = Text(id);
        fast->url = to_text(url);
        fast->source_url = to_text(src);
        fast->kind_flags = kind;
        fast->state_flags = state;
        if (pick(3) == 0) fast->size_text = Text(std::to_string(pick(5000)));
        Rec* slow = new Rec;
        slow->title = id;
        slow->url = url;
        slow->source_url = src;
        slow->kind_flags = kind;
        slow->state_flags = state;
        // size_text is set on about one record in three, and the reference copies it only when the
        // fast record has one.
        if (fast->size_text.present()) slow->size_text = fast->size_text.str();
        return {std::move(fast), slow};
    }

    void place() {
        auto [fast, slow] = make();
        // Both tables get the same show_duplicates value before placing, because each placement is
        // made under that setting.
        const bool show = pick(5) == 0;
        s_.project.show_duplicates = show;
        ref_.show_duplicates = show;
        place_record(s_, std::move(fast));
        ref_.place(slow);
    }
    void append_loaded() {
        auto [fast, slow] = make();
        s_.table.append_record(std::move(fast));
        ref_.append(slow);
    }

    // The i-th record of both tables.
    std::pair<LinkRecord*, Rec*> nth(int i) {
        LinkRecord* a = s_.table.head();
        Rec* b = ref_.head;
        while (i-- > 0 && a && b) {
            a = a->next;
            b = b->next;
        }
        return {a, b};
    }
    int count() const { return static_cast<int>(s_.table.size()); }

    void remove() {
        if (!count()) return;
        auto [a, b] = nth(pick(count()));
        delete_record(s_, a);
        ref_.remove(b);
    }
    void outcome() {
        if (!count()) return;
        auto [a, b] = nth(pick(count()));
        static const std::int32_t outcomes[] = {STATE_TAKEN | STATE_BAD,
                                                STATE_TAKEN | STATE_BAD | STATE_NOT_FOUND,
                                                STATE_TAKEN | STATE_BAD | STATE_MOVED,
                                                STATE_TAKEN,
                                                STATE_TAKEN | STATE_TIMEOUT,
                                                0};
        // Only a plain STATE_TAKEN outcome also sets LINK_RETRIEVED on both records.
        std::int32_t st = outcomes[pick(6)];
        a->state_flags = b->state_flags = st;
        if (st == STATE_TAKEN) {
            a->kind_flags |= LINK_RETRIEVED;
            b->kind_flags |= LINK_RETRIEVED;
        }
        if (pick(2)) {
            std::string m = "Mon, " + std::to_string(pick(28));
            a->modified_text = Text(m);
            b->modified_text = m;
        }
        // The change is noted on the fast table before its outcome is propagated, and the
        // reference propagates the same record.
        s_.table.note_record_changed(a);
        s_.table.propagate_outcome(a);
        ref_.propagate(b);
    }
    void slash_redirect() {
        if (!count()) return;
        auto [a, b] = nth(pick(count()));
        // A record without a url gets the location "/". In the reference, only the STATE_TAKEN bit
        // survives, detail is dropped and the url gains the slash.
        std::string location = b->url.value_or("") + "/";
        redirect_with_slash(s_, a, location);
        b->state_flags &= STATE_TAKEN;
        b->detail.reset();
        b->url = location;
    }
    void reset_filtered() {
        static const std::uint32_t filters[] = {
            0, FILTER_PAGE, FILTER_BAD, FILTER_PAGE | FILTER_BAD, FILTER_CONFIRMED, FILTER_SECURE};
        std::uint32_t f = filters[pick(6)];
        s_.project.display_filter = f;
        ref_.filter = f;
        // One time in four, the records that pass the filter are deleted. Otherwise their state
        // and retrieved flag are reset and every listed flag is recomputed.
        if (pick(4) == 0) {
            delete_listed_links(s_);
            Rec* r = ref_.head;
            while (r) {
                // next is read before remove, so the walk goes on after r leaves the list.
                Rec* next = r->next;
                if (ref_.boxes(*r)) ref_.remove(r);
                r = next;
            }
        } else {
            reset_listed_states(s_);
            for (Rec* r = ref_.head; r; r = r->next)
                if (ref_.boxes(*r)) {
                    r->state_flags = 0;
                    r->kind_flags &= ~LINK_RETRIEVED;
                }
            relist_reference();
        }
    }
    void relist_reference() {
        for (Rec* r = ref_.head; r; r = r->next) r->listed = ref_.listable(*r) ? 1 : 0;
    }
    void toggle_list() {
        bool show = pick(2) == 0;
        s_.project.show_duplicates = show;
        ref_.show_duplicates = show;
        // One time in three the listing is cleared and every listed flag drops to 0. Otherwise it
        // is rebuilt and recomputed from listable().
        if (pick(3) == 0) {
            clear_link_list(s_);
            for (Rec* r = ref_.head; r; r = r->next) r->listed = 0;
        } else {
            clear_link_list(s_);
            rebuild_link_list(s_);
            if (ref_.head) relist_reference();
        }
    }
    void mark_some() {
        std::vector<LinkRecord*> chosen;
        std::vector<Rec*> chosen_ref;
        for (int i = 0; i < count(); ++i)
            if (pick(5) == 0) {
                auto [a, b] = nth(i);
                chosen.push_back(a);
                chosen_ref.push_back(b);
            }
        mark_for_verification(s_, chosen);
        // Earlier marks are cleared from all records first. Only chosen records that are listed
        // then get exactly STATE_MARKED and lose LINK_RETRIEVED.
        for (Rec* r = ref_.head; r; r = r->next) r->state_flags &= ~STATE_MARKED;
        for (Rec* r : chosen_ref)
            if (r->listed) {
                r->state_flags = STATE_MARKED;
                r->kind_flags &= ~LINK_RETRIEVED;
                // Its row, and those of its url's other records, follow the filter.
                for (Rec* y = ref_.head; y; y = y->next)
                    if (y == r || (r->url && y->url && *y->url == *r->url)) y->listed = ref_.listable(*y) ? 1 : 0;
            }
    }
    void collide_pair_key() {
        // A pair key that happens to equal a url overwrites its mark.
        Str key = some_url();
        if (!key) return;
        // The mark is 1 about one time in three and -1 otherwise, inserted into both trees under
        // the same key.
        std::int32_t mark = pick(3) == 0 ? 1 : -1;
        s_.table.url_tree_insert(*key, mark);
        ref_.tree.insert(key, mark);
    }
    void new_run() {
        s_.settings.verify = pick(3) != 0;
        s_.settings.verifycgi = pick(2);
        s_.settings.external = pick(3) != 0;
        s_.run.start_url = "http://s.h/0/p0.htm";
        prepare_run(s_);
        // The reference adds a start record only when its table is empty, counting it in
        // total_links and entering its url in the tree with -1.
        if (!ref_.head) {
            Rec* r = new Rec;
            r->title = "開始のURL";
            r->url = "http://s.h/0/p0.htm";
            r->kind_flags = LINK_PAGE;
            r->source_url = "******";
            ref_.append(r);
            ref_.total_links += 1;
            ref_.tree.insert(r->url, -1);
            if (ref_.listable(*r)) r->listed = 1;
        }
        // A record stays taken if it is bad, retrieved, ftp or mail, or excluded by settings: cgi
        // without verifycgi, images without verify, or external without external. Every other
        // record loses STATE_TAKEN.
        for (Rec* r = ref_.head; r; r = r->next) {
            const std::int32_t k = r->kind_flags;
            bool keep = (r->state_flags & STATE_BAD) || (k & LINK_RETRIEVED) || (k & (LINK_FTP | LINK_MAIL)) ||
                        ((k & LINK_CGI) && !s_.settings.verifycgi) || ((k & LINK_IMAGE) && !s_.settings.verify) ||
                        ((k & LINK_EXTERNAL) && !s_.settings.external);
            if (!keep) r->state_flags &= ~STATE_TAKEN;
        }
        ref_.cursor = ref_.head;
    }
    void clear_both() {
        s_.table.clear_table();
        ref_.clear();
    }
    void schedule() {
        // Mapping appears three times out of five, so it is chosen most often.
        static const VerifyMode modes[] = {VerifyMode::mapping, VerifyMode::mapping, VerifyMode::mapping,
                                           VerifyMode::listed, VerifyMode::marked};
        s_.run.run_active = 1;
        s_.run.stop_requested = 0;
        s_.run.verify_mode = modes[pick(5)];
        if (pick(10) == 0) s_.settings.verify = !s_.settings.verify;
        reference::Policy pol{s_.run.verify_mode, s_.settings.verify != 0, s_.settings.verifycgi != 0,
                              s_.settings.external != 0};
        int slot = pick(kSlotCount);
        int got = next_pending_link(s_, slot);
        Rec* want = ref_.next_pending(pol);
        // A slot is filled exactly when the reference has a pending record, and the slot's link
        // must carry that record's title.
        ASSERT_EQ(got != 0, want != nullptr);
        if (want) {
            ASSERT_EQ(s_.connections[static_cast<std::size_t>(slot)].link->title.str(), *want->title);
        }
        ++scheduled_;
    }

    // Presence must match, and the text too when both are present.
    static void expect_same(const Text& a, const Str& b, const char* what, const std::string& id) {
        EXPECT_EQ(a.present(), b.has_value()) << what << " of " << id;
        if (a.present() && b) {
            EXPECT_EQ(a.view(), *b) << what << " of " << id;
        }
    }

    void compare() {
        LinkRecord* a = s_.table.head();
        Rec* b = ref_.head;
        std::uint32_t index = 0, listed = 0;
        for (; a && b; a = a->next, b = b->next, ++index) {
            const std::string id = *b->title;
            ASSERT_EQ(a->title.str(), id) << "table order differs at " << index;
            EXPECT_EQ(a->kind_flags, b->kind_flags) << id;
            EXPECT_EQ(a->state_flags, b->state_flags) << id;
            EXPECT_EQ(a->listed, b->listed) << id;
            expect_same(a->url, b->url, "url", id);
            expect_same(a->source_url, b->source_url, "source", id);
            expect_same(a->size_text, b->size_text, "size", id);
            expect_same(a->modified_text, b->modified_text, "modified", id);
            expect_same(a->detail, b->detail, "detail", id);
            // The indexes agree with the walk.
            ASSERT_EQ(s_.table.position(a), index);
            ASSERT_EQ(s_.table.listed_before(a), listed);
            if (a->listed) {
                ASSERT_EQ(s_.table.listed_at(listed), a);
            }
            listed += a->listed ? 1 : 0;
        }
        ASSERT_EQ(a == nullptr, b == nullptr) << "table lengths differ";
        EXPECT_EQ(s_.table.listed_count(), listed);
        EXPECT_EQ(s_.table.total_links(), ref_.total_links);
        EXPECT_EQ(s_.table.taken_links(), ref_.taken_links);
        const bool cursor_same =
            (s_.table.cursor() == nullptr && ref_.cursor == nullptr) ||
            (s_.table.cursor() && ref_.cursor && s_.table.cursor()->title.str() == *ref_.cursor->title);
        EXPECT_TRUE(cursor_same) << "pending cursor differs";
        EXPECT_EQ(s_.table.broken_invariant(), "");
        // Each url is also looked up with a trailing slash, because slash_redirect creates those
        // keys.
        for (const std::string& u : urls_) {
            EXPECT_EQ(s_.table.url_tree_lookup(u), ref_.tree.lookup(u)) << u;
            EXPECT_EQ(s_.table.url_tree_lookup(u + "/"), ref_.tree.lookup(u + "/")) << u;
        }
    }

  public:
    int scheduled_ = 0;

  private:
    std::mt19937 rng_;
    bool crawl_like_;
    std::vector<std::string> urls_, sources_;
    Session s_;
    reference::Table ref_;
    int next_id_ = 0;
};

// Runs 16 seeds, with seeds 4, 8, 12 and 16 crawl-like, each for 2500 steps. Requiring more than
// 1000 schedule steps in total ensures the scheduler comparison actually ran.
TEST(Differential, IndexedTableMakesTheWalksChoices) {
    int scheduled = 0;
    for (unsigned seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Differential d(seed, seed % 4 == 0);
        d.run(2500);
        scheduled += d.scheduled_;
        if (HasFailure()) return;
    }
    EXPECT_GT(scheduled, 1000);
}

}  // namespace
}  // namespace vt
