#include <gtest/gtest.h>

#include "core/link_list.h"
#include "harness.h"

namespace vt {
namespace {

using testing::RecordingSession;
using V = std::vector<std::string>;
const std::string P = "http://s.h/p.htm";

TEST(Placement, GroupOrderByCategoryThenUrl) {
    RecordingSession t;
    t.add(P, "http://s.h/b.gif", LINK_IMAGE, "b");
    t.add(P, "http://s.h/d.htm", LINK_PAGE, "d");
    t.add(P, "http://s.h/a.htm", LINK_PAGE, "a");
    t.add(P, "http://s.h/c.cgi", LINK_CGI, "c");
    t.add(P, "http://x.y/e.htm", LINK_PAGE | LINK_EXTERNAL, "e");
    EXPECT_EQ(t.titles(), (V{"a", "d", "e", "c", "b"}));
    // Rows follow the table order as the records arrive.
    EXPECT_TRUE(t.saw("row+ 0 a"));
    EXPECT_EQ(t.s.table.listed_before(t.s.table.head()->next->next), 2u);
}

TEST(Placement, InsertsInsideAndAtTheEndOfAGroupAndAppendsNewGroups) {
    RecordingSession t;
    t.add(P, "http://s.h/a.htm", LINK_PAGE, "a");
    t.add(P, "http://s.h/c.htm", LINK_PAGE, "c");
    t.add("http://s.h/q.htm", "http://s.h/z.htm", LINK_PAGE, "q-z");
    t.add(P, "http://s.h/b.htm", LINK_PAGE, "b");
    t.add(P, "http://s.h/d.htm", LINK_PAGE, "d");
    // The source compares without regard to case.
    t.add("HTTP://S.H/P.HTM", "http://s.h/bb.htm", LINK_PAGE, "bb");
    t.add("http://s.h/r.htm", "http://s.h/a.htm", LINK_PAGE, "r-a");
    EXPECT_EQ(t.titles(), (V{"a", "b", "bb", "c", "d", "q-z", "r-a"}));
}

TEST(Placement, DuplicatesCarryTheEarlierOutcomeAndStayOffTheList) {
    RecordingSession t;
    LinkRecord* first = t.add(P, "http://s.h/a.htm", LINK_PAGE, "first");
    first->state_flags = STATE_TAKEN | STATE_BAD | STATE_NOT_FOUND;
    first->size_text = Text("123");
    first->modified_text = Text("Mon");
    first->detail = Text("404");
    LinkRecord* dup = t.add("http://s.h/q.htm", "http://s.h/a.htm", LINK_PAGE, "dup");
    EXPECT_EQ(dup->kind_flags, LINK_PAGE | LINK_DUPLICATE);
    EXPECT_EQ(dup->state_flags, first->state_flags);
    EXPECT_EQ(dup->size_text.view(), "123");
    EXPECT_EQ(dup->modified_text.view(), "Mon");
    EXPECT_FALSE(dup->detail.present());
    EXPECT_EQ(dup->listed, 0);
    EXPECT_EQ(t.s.table.total_links(), 2);
    EXPECT_FALSE(t.saw("row+ 1 dup"));

    t.s.project.show_duplicates = 1;
    LinkRecord* shown = t.add("http://s.h/r.htm", "http://s.h/a.htm", LINK_PAGE, "shown");
    EXPECT_EQ(shown->listed, 1);
}

TEST(Placement, LoadedTablesHaveAnEmptyTreeAndSplitGroups) {
    RecordingSession t;
    auto load = [&](const char* source, const char* url, const char* title) {
        auto r = create_record();
        r->title = Text(title);
        r->url = Text(url);
        r->source_url = Text(source);
        r->kind_flags = LINK_PAGE;
        t.s.table.append_record(std::move(r));
    };
    // A file whose page group was split by another page's records.
    load(P.c_str(), "http://s.h/a.htm", "a");
    load(P.c_str(), "http://s.h/m.htm", "m");
    load("http://s.h/q.htm", "http://s.h/x.htm", "x");
    load(P.c_str(), "http://s.h/c.htm", "c");
    LinkRecord* again = t.add(P, "http://s.h/a.htm", LINK_PAGE, "a2");
    EXPECT_EQ(again->kind_flags & LINK_DUPLICATE, 0);  // the tree starts empty
    LinkRecord* late = t.add(P, "http://s.h/z.htm", LINK_PAGE, "z");
    (void)late;
    // Placement goes into the first group; a walk past it ends at its end.
    EXPECT_EQ(t.titles(), (V{"a", "a2", "m", "z", "x", "c"}));

    // Deleting the record between two parts of one page's records joins
    // them into one group, as the walk would then see them.
    delete_record(t.s, t.s.table.head()->next->next->next->next);  // x
    t.add(P, "http://s.h/zz.htm", LINK_PAGE, "zz");                // passes over c, the joined part's record
    EXPECT_EQ(t.titles(), (V{"a", "a2", "m", "z", "c", "zz"}));
}

TEST(Outcomes, PropagationReachesEveryRecordOfTheUrl) {
    RecordingSession t;
    LinkRecord* a = t.add(P, "http://s.h/a.htm", LINK_PAGE, "a");
    LinkRecord* b = t.add("http://s.h/q.htm", "http://s.h/a.htm", LINK_PAGE, "b");
    LinkRecord* other = t.add("http://s.h/q.htm", "http://s.h/A.htm", LINK_PAGE, "other");
    a->state_flags = STATE_TAKEN;
    a->kind_flags |= LINK_RETRIEVED;
    a->size_text = Text("10");
    a->detail = Text("detail");
    t.s.table.propagate_outcome(a);
    EXPECT_EQ(b->state_flags, STATE_TAKEN);
    EXPECT_EQ(b->kind_flags, LINK_PAGE | LINK_RETRIEVED | LINK_DUPLICATE);
    EXPECT_EQ(b->size_text.view(), "10");
    EXPECT_FALSE(b->detail.present());
    EXPECT_EQ(other->state_flags, 0);  // urls compare with case
}

TEST(Deletion, CursorAndHeadFollowTheDeletedRecord) {
    RecordingSession t;
    LinkRecord* a = t.add(P, "http://s.h/a.htm", LINK_PAGE, "a");
    LinkRecord* b = t.add(P, "http://s.h/b.htm", LINK_PAGE, "b");
    LinkRecord* c = t.add(P, "http://s.h/c.htm", LINK_PAGE, "c");
    t.s.table.move_cursor(c);
    delete_record(t.s, a);  // the first record: head and cursor both move on
    EXPECT_EQ(t.s.table.head(), b);
    EXPECT_EQ(t.s.table.cursor(), b);
    t.s.table.move_cursor(c);
    delete_record(t.s, c);  // the cursor's own record: the cursor moves past it
    EXPECT_EQ(t.s.table.cursor(), nullptr);
    EXPECT_EQ(t.s.table.url_tree_lookup("http://s.h/c.htm"), -1);  // the tree keeps it
    EXPECT_EQ(t.s.settings.modrep, 1);
}

TEST(Counters, FollowTheTableAndTheCheckSeesAnUnnotedChange) {
    RecordingSession t;
    LinkTable& table = t.s.table;
    LinkRecord* a = t.add(P, "http://s.h/a.htm", LINK_PAGE, "a");
    LinkRecord* b = t.add(P, "http://s.h/b.htm", LINK_PAGE, "b");
    EXPECT_EQ(table.broken_invariant(), "");
    a->state_flags = STATE_TAKEN | STATE_BAD;
    EXPECT_EQ(table.broken_invariant(), "bad_links is not the number of records with STATE_BAD");
    table.note_record_changed(a);
    EXPECT_EQ(table.bad_links(), 1);
    EXPECT_EQ(table.broken_invariant(), "");

    // The scheduler's take: the walk resumes at the record it passed over,
    // else after the one taken.
    table.take(b, a);
    EXPECT_EQ(b->state_flags, STATE_TAKEN);
    EXPECT_EQ(table.taken_links(), 1);
    EXPECT_EQ(table.cursor(), a);
    table.take(a, a);
    EXPECT_EQ(table.cursor(), b);

    delete_record(t.s, a);
    EXPECT_EQ(table.bad_links(), 0);
    EXPECT_EQ(table.total_links(), 2);  // the run's count keeps what was found
    EXPECT_EQ(table.broken_invariant(), "");
}

}  // namespace
}  // namespace vt
