/*
 * Drives a run's life cycle through RecordingSession: `begin_run` checks the URL field and the
 * start options, the scheduler hands records to connection slots through `next_pending_link`, and
 * completion, cancel and stop end the run. The table commands and continuing a map loaded without
 * a URL tree are covered too. Assertions check both session fields and the recorded event
 * sequence, including its order where the engine's steps depend on it.
 */
#include <gtest/gtest.h>

#include "core/link_list.h"
#include "harness.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {
namespace {

using testing::RecordingSession;
using V = std::vector<std::string>;

// Scope 0 keeps the URL, scopes 1 and 2 keep its folder, and scope 3 keeps only the root. The host
// is lowercased, port 80 is dropped, and a bare host gets a trailing slash. `derive_start_path`
// keeps the host's case and drops the scheme and the last segment.
TEST(ScopeBase, FromStartUrlAndScope) {
    // A URL in normal form: the start URL, its folder, or its root; the
    // query never moves the folder.
    struct Case {
        const char* url;
        int scope;
        const char* base;
    } cases[] = {
        {"http://s.h/a/index.htm", 0, "http://s.h/a/index.htm"},
        {"http://s.h/a/index.htm", 1, "http://s.h/a/"},
        {"http://s.h/a/index.htm", 2, "http://s.h/a/"},
        {"http://s.h/a/index.htm", 3, "http://s.h/"},
        {"http://H/a/", 2, "http://h/a/"},
        {"http://H:80/a/", 3, "http://h/"},
        {"http://host", 1, "http://host/"},
        {"http://host", 0, "http://host/"},
        {"http://s.h/index.php?a=b/c", 2, "http://s.h/"},
        {"https://s.h:8443/x/y", 1, "https://s.h:8443/x/"},
    };
    for (const Case& c : cases) EXPECT_EQ(derive_scope_base(c.url, c.scope), c.base) << c.url << c.scope;
    EXPECT_EQ(derive_start_path("http://H/a/page.htm"), "//H/a");
}

TEST(BeginRun, EmptyUrlFieldWarnsAndStartsNothing) {
    // An empty field and a whitespace-only field are both treated as a missing start URL.
    for (const char* field : {"", "  \r\n"}) {
        RecordingSession t;
        EXPECT_EQ(begin_run(t.s, field), 0);
        EXPECT_TRUE(t.saw("box " + std::string(load_text(TXT_START_URL_MISSING)) + " | " +
                          std::string(load_text(TXT_WARNING_CAPTION))));
        // Asked before the start options, whose New would clear the table.
        EXPECT_FALSE(t.saw("start options"));
        EXPECT_EQ(t.s.run.run_active, 0);
        EXPECT_FALSE(t.saw("sockets"));
    }
    // A verification of marked links needs no start URL, but links.
    RecordingSession marked;
    // With an empty table, a marked verification is refused and the mode falls back to mapping.
    // Once a marked record exists, the same call starts without the dialog and keeps the table.
    marked.s.run.verify_mode = VerifyMode::marked;
    EXPECT_EQ(begin_run(marked.s, " "), 0);
    EXPECT_EQ(marked.s.run.verify_mode, VerifyMode::mapping);
    auto r = create_record();
    r->url = Text("http://s.h/a.htm");
    r->state_flags = STATE_MARKED;
    marked.s.table.append_record(std::move(r));
    marked.s.run.verify_mode = VerifyMode::marked;
    marked.events.clear();
    EXPECT_EQ(begin_run(marked.s, " "), 1);
    EXPECT_EQ(marked.s.run.run_active, 1);
    EXPECT_FALSE(marked.saw("start options"));
    EXPECT_EQ(marked.s.table.size(), 1u);
}

TEST(BeginRun, AStartUrlThatNamesNoWebServerIsRefusedFirst) {
    // An out-of-range port, a non-http scheme and a malformed host are each refused before the
    // socket layer starts. `rfind(..., 0) == 0` tests whether the box text starts with that
    // message.
    for (const char* field : {"http://s.h:99999/", "file:///etc/passwd", "http://localhost]/"}) {
        RecordingSession t;
        EXPECT_EQ(begin_run(t.s, field), 0) << field;
        EXPECT_FALSE(t.saw("sockets")) << field;
        bool said = false;
        for (const std::string& e : t.events)
            said = said || e.rfind("box 開始のURLにアクセスできませんでした。", 0) == 0;
        EXPECT_TRUE(said) << field;
        EXPECT_EQ(t.s.run.run_active, 0);
    }
}

TEST(BeginRun, CancelledStartOptionsStartNothing) {
    RecordingSession t;
    // A 0 answer acts as a cancelled dialog; the run must not start the socket layer.
    t.start_options_answer = 0;
    EXPECT_EQ(begin_run(t.s, "http://s.h/"), 0);
    EXPECT_FALSE(t.saw("sockets"));
}

TEST(BeginRun, PlacesTheStartRecordAndStartsBothTimers) {
    RecordingSession t;
    t.start_scope = 3;
    t.s.settings.timeout = 250;
    ASSERT_EQ(begin_run(t.s, " H/a/ "), 1);
    EXPECT_EQ(*t.s.run.start_url, "http://h/a/");  // in the form links are stored in
    EXPECT_EQ(*t.s.run.scope_base, "http://h/");
    EXPECT_EQ(t.s.settings.start2, 3);
    // Slices the events from the first "sockets". If that event is missing, the slice is empty and
    // the comparison fails.
    const V after_sockets(std::find(t.events.begin(), t.events.end(), "sockets"), t.events.end());
    // Timer 1000 gets `settings.timeout` (250) as its period and is posted once right away. Timer
    // 1330 runs every 50.
    EXPECT_EQ(after_sockets, (V{"sockets", "counters", "wait+", "status -1 ", "controls run", "row+ 0 開始のURL",
                                "wait-", "timer 1000 250", "timer 1330 50", "post 1000"}));
    LinkRecord* start = t.s.table.head();
    EXPECT_EQ(start->kind_flags, LINK_PAGE);
    EXPECT_EQ(start->source_url.view(), "******");
    // The start URL is only seen (-1), not yet handed out; it is marked when a slot takes it.
    EXPECT_EQ(t.s.table.url_tree_lookup("http://h/a/"), -1);
    EXPECT_EQ(t.s.table.total_links(), 1);
}

// A run whose start page had no links: the slot takes the start record,
// the response is processed, and the idle slot finds nothing more.
TEST(Completion, NothingLeftEndsTheRunAndShowsTheReport) {
    RecordingSession t;
    ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
    // Slot 0 takes the start record. With slot 0 set to waiting, slot 1 then finds nothing left.
    ASSERT_EQ(next_pending_link(t.s, 0), 1);
    t.s.connections[0].phase = SLOT_WAITING;
    EXPECT_EQ(next_pending_link(t.s, 1), 0);
    // The run stays active while any slot is still busy.
    check_run_complete(t.s);  // slot 0 is still busy
    EXPECT_EQ(t.s.run.run_active, 1);
    t.s.connections[0].phase = SLOT_IDLE;
    EXPECT_EQ(next_pending_link(t.s, 0), 0);
    t.events.clear();
    check_run_complete(t.s);
    EXPECT_EQ(t.s.run.run_active, 0);
    EXPECT_EQ(t.s.run.can_continue, 0);
    EXPECT_EQ(t.s.run.tick_timer, 0);
    EXPECT_EQ(t.events.front(), "status -1 マップ完了");
    EXPECT_TRUE(t.saw("kill 1000"));
    // The last four events show the report being written under a wait cursor and then opened.
    const V tail(t.events.end() - 4, t.events.end());
    EXPECT_EQ(tail, (V{"wait+", "report", "wait-", "open frame.htm"}));

    RecordingSession quiet;  // without bit value 2 of newwin: no report
    quiet.s.settings.newwin = 1;
    ASSERT_EQ(begin_run(quiet.s, "http://s.h/"), 1);
    // The first call takes the start record; the second finds nothing, so `check_run_complete` can
    // end the run.
    next_pending_link(quiet.s, 0);
    next_pending_link(quiet.s, 0);
    check_run_complete(quiet.s);
    EXPECT_FALSE(quiet.saw("report"));
}

TEST(Cancel, StopsAndOffersContinue) {
    RecordingSession t;
    ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
    // A socket on slot 2 checks that cancel closes every open slot and zeroes its socket.
    t.s.connections[2].socket = 9;
    cancel_run(t.s);
    EXPECT_EQ(t.s.run.can_continue, 1);
    EXPECT_EQ(t.s.run.run_active, 0);
    EXPECT_EQ(t.s.connections[2].socket, 0);
    EXPECT_TRUE(t.saw("close 9"));
    EXPECT_EQ(t.events.back(), "status -1 キャンセル");
    EXPECT_EQ(next_pending_link(t.s, 0), 0);  // nothing is handed out while stopped
}

TEST(Scheduler, KindTestFollowsTheVerificationSwitches) {
    struct Case {
        std::int32_t kind;
        int verify, verifycgi, external;
        bool fetched;
    } cases[] = {
        {LINK_PAGE, 1, 0, 1, true},
        {LINK_FTP, 1, 1, 1, false},
        {LINK_MAIL, 1, 1, 1, false},
        {LINK_CGI, 1, 0, 1, false},
        {LINK_CGI, 1, 1, 1, true},
        {LINK_IMAGE, 0, 0, 1, false},
        {LINK_IMAGE, 1, 0, 1, true},
        {LINK_PAGE | LINK_EXTERNAL, 1, 0, 0, false},
        {LINK_FILE | LINK_EXTERNAL, 1, 0, 1, true},
    };
    for (const Case& c : cases) {
        RecordingSession t;
        t.s.settings.verify = c.verify;
        t.s.settings.verifycgi = c.verifycgi;
        t.s.settings.external = c.external;
        ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
        // The start page is taken first, so the added record is the only candidate for slot 1.
        ASSERT_EQ(next_pending_link(t.s, 0), 1);  // the start page
        t.add("http://s.h/", "http://s.h/x", c.kind);
        EXPECT_EQ(next_pending_link(t.s, 1) == 1, c.fetched) << c.kind;
    }
}

TEST(Scheduler, AUrlIsRequestedOnceEvenAcrossRuns) {
    RecordingSession t;
    ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
    ASSERT_EQ(next_pending_link(t.s, 0), 1);
    LinkRecord* a = t.add("http://s.h/", "http://s.h/a.htm", LINK_PAGE);
    LinkRecord* b = t.add("http://s.h/x.htm", "http://s.h/b.htm", LINK_PAGE);
    // `a` is in the start page's group, while `b`'s new group was appended after it, so `a` comes
    // first. The taken count covers the start record and `a`.
    ASSERT_EQ(next_pending_link(t.s, 1), 1);
    EXPECT_EQ(t.s.connections[1].link, a);
    EXPECT_EQ(t.s.table.taken_links(), 2);
    // a was handed out but never finished; the run is cancelled and continued.
    cancel_run(t.s);
    // Mode 1 continues the cancelled run instead of starting it anew.
    t.start_mode = 1;
    ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
    EXPECT_EQ(a->state_flags & STATE_TAKEN, 0);  // cleared for the new run...
    std::vector<LinkRecord*> handed;
    // Hands out records to slots 0, 1, 2 and so on, until a call finds nothing.
    for (int slot = 0; next_pending_link(t.s, slot) == 1; ++slot) handed.push_back(t.s.connections[slot].link);
    EXPECT_EQ(handed, (std::vector<LinkRecord*>{b}));  // ...but its url is marked handed out

    // A second record with a handed-out url is not fetched either; it gets
    // the first one's outcome when that is propagated.
    LinkRecord* dup = t.add("http://s.h/y.htm", "http://s.h/zz.htm", LINK_PAGE);
    LinkRecord* dup2 = t.add("http://s.h/w.htm", "http://s.h/zz.htm", LINK_PAGE);
    // Slot 5 is free; `dup` is the first record with "zz.htm", and it marks that URL handed out.
    ASSERT_EQ(next_pending_link(t.s, 5), 1);
    EXPECT_EQ(t.s.connections[5].link, dup);
    EXPECT_EQ(next_pending_link(t.s, 6), 0);
    // `dup2` was flagged at placement, because the tree already held "zz.htm" from `dup`.
    EXPECT_EQ(dup2->kind_flags & LINK_DUPLICATE, LINK_DUPLICATE);
}

TEST(Scheduler, VerificationRunsTakeListedOrMarkedRecords) {
    RecordingSession t;
    ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
    next_pending_link(t.s, 0);
    LinkRecord* page = t.add("http://s.h/", "http://s.h/a.htm", LINK_PAGE);
    LinkRecord* pic = t.add("http://s.h/", "http://s.h/b.gif", LINK_IMAGE);
    LinkRecord* bad = t.add("http://s.h/", "http://s.h/c.htm", LINK_PAGE);
    // `bad` is taken and bad, and `page` is retrieved, so mapping would skip both; a listed
    // verification must still take them.
    bad->state_flags = STATE_BAD | STATE_TAKEN;
    page->kind_flags |= LINK_RETRIEVED;
    stop_run(t.s);

    // Verify with the web-page box checked: every listed page, taken or not.
    t.s.project.display_filter = FILTER_PAGE;
    t.start_mode = 2;
    ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
    EXPECT_EQ(t.s.run.verify_mode, VerifyMode::listed);
    EXPECT_EQ(pic->listed, 0);
    std::vector<LinkRecord*> handed;
    for (int slot = 0; next_pending_link(t.s, slot) == 1; ++slot) handed.push_back(t.s.connections[slot].link);
    // In table order: the start record, then `page` and `bad`. `pic` is left out because the page
    // filter gives it no row.
    EXPECT_EQ(handed, (std::vector<LinkRecord*>{t.s.table.head(), page, bad}));
    EXPECT_EQ(page->kind_flags & LINK_RETRIEVED, 0);  // reset for the verification
    stop_run(t.s);

    // Verify the marked rows: no start options dialog, only the marked one.
    t.s.project.display_filter = 0;
    // With the filter cleared and the list rebuilt, marking `pic` makes the next `begin_run` a
    // marked verification, with no dialog and no scope base.
    rebuild_link_list(t.s);
    mark_for_verification(t.s, {pic});
    t.events.clear();
    ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
    EXPECT_FALSE(t.saw("start options"));
    EXPECT_FALSE(t.s.run.scope_base.has_value());
    handed.clear();
    for (int slot = 0; next_pending_link(t.s, slot) == 1; ++slot) handed.push_back(t.s.connections[slot].link);
    EXPECT_EQ(handed, (std::vector<LinkRecord*>{pic}));
    EXPECT_EQ(t.s.run.can_continue, 0);
}

// A missing anchor is a finding of the page scan, not a link to fetch: a
// verification, which scans no page, neither fetches it nor clears it.
TEST(Scheduler, VerificationsLeaveMissingAnchorsAsFound) {
    RecordingSession t;
    ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
    next_pending_link(t.s, 0);
    LinkRecord* finding = t.add("http://s.h/", "http://s.h/a.htm#gone", LINK_PAGE);
    finding->state_flags = STATE_ANCHOR_MISSING | STATE_TAKEN;
    stop_run(t.s);

    // Both filters list the finding, yet neither kind of verification hands it out, and its state
    // survives the stop.
    for (const std::uint32_t filter : {FILTER_PAGE, FILTER_ANCHOR}) {
        t.s.project.display_filter = filter;
        t.start_mode = 2;
        ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
        EXPECT_EQ(finding->listed, 1);
        for (int slot = 0; next_pending_link(t.s, slot) == 1; ++slot) EXPECT_NE(t.s.connections[slot].link, finding);
        stop_run(t.s);
        EXPECT_EQ(finding->state_flags, STATE_ANCHOR_MISSING | STATE_TAKEN);
    }
    mark_for_verification(t.s, {finding});
    ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
    // A marked verification does not fetch it either, and the missing-anchor bit stays.
    EXPECT_NE(next_pending_link(t.s, 0), 1);
    EXPECT_EQ(finding->state_flags & STATE_ANCHOR_MISSING, STATE_ANCHOR_MISSING);
}

TEST(TableCommands, ClearProjectEmptiesEverything) {
    RecordingSession t;
    ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
    t.add("http://s.h/", "http://s.h/a.htm", LINK_PAGE);
    t.events.clear();
    clear_project(t.s);
    EXPECT_TRUE(t.s.table.empty());
    EXPECT_EQ(t.s.table.total_links(), 0);
    EXPECT_EQ(t.s.table.url_tree_lookup("http://s.h/a.htm"), 0);
    EXPECT_EQ(t.s.run.run_active, 0);
    EXPECT_EQ(t.s.run.can_continue, 0);
    const V tail(t.events.end() - 4, t.events.end());
    // The project file is deleted and then written again before the page files go, and the start
    // text is reset last.
    EXPECT_EQ(tail, (V{"delete project", "write project", "delete pages", "start text 開始"}));
}

TEST(TableCommands, ResetAndDeleteActOnFilteredRecordsDuplicatesIncluded) {
    RecordingSession t;
    ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
    next_pending_link(t.s, 0);
    LinkRecord* a = t.add("http://s.h/", "http://s.h/a.htm", LINK_PAGE);
    LinkRecord* dup = t.add("http://s.h/x.htm", "http://s.h/a.htm", LINK_PAGE);
    LinkRecord* img = t.add("http://s.h/", "http://s.h/b.gif", LINK_IMAGE);
    LinkRecord* form = t.add("http://s.h/", "http://s.h/v", LINK_PAGE | LINK_FORM_VALUE);
    // Every record starts taken and bad; only those the filter covers should be cleared.
    for (LinkRecord* r : {a, dup, img, form}) r->state_flags = STATE_BAD | STATE_TAKEN;
    t.s.project.display_filter = FILTER_PAGE;
    reset_listed_states(t.s);
    EXPECT_EQ(t.s.run.run_active, 0);
    EXPECT_EQ(t.s.run.can_continue, 1);
    EXPECT_EQ(a->state_flags, 0);
    EXPECT_EQ(dup->state_flags, 0);   // a duplicate without a row is reset too
    EXPECT_EQ(form->state_flags, 0);  // so is an unfetched form value
    EXPECT_EQ(img->state_flags, STATE_BAD | STATE_TAKEN);
    EXPECT_EQ(t.s.project.show_status_icons, 1);

    t.events.clear();
    // The page filter covers the start record too, so only the image remains, titled with its URL.
    // The start text is reset only once the table is empty.
    delete_listed_links(t.s);
    EXPECT_EQ(t.titles(), (V{"http://s.h/b.gif"}));
    EXPECT_FALSE(t.saw("start text 開始"));
    t.s.project.display_filter = 0;
    delete_listed_links(t.s);
    EXPECT_TRUE(t.s.table.empty());
    EXPECT_TRUE(t.saw("start text 開始"));
}

// A map read back from its file (no URL tree) and continued: the tree is
// rebuilt, the scope is that of where the start link led, and a link cut
// off by a cancel goes back to the scheduler.
TEST(Continue, ALoadedMapGetsItsTreeBackAndGoesOnWhereItLeftOff) {
    RecordingSession t;
    // Appends without placement, as reading a file does, so the tree stays empty and no duplicate
    // flags are set.
    auto add = [&t](const char* url, const char* source, std::int32_t kind, std::int32_t state,
                    const char* detail = nullptr) {
        auto r = create_record();
        r->url = Text(url);
        r->title = Text(url);
        r->source_url = Text(source);
        r->kind_flags = kind;
        r->state_flags = state;
        if (detail) r->detail = Text(detail);
        return t.s.table.append_record(std::move(r));
    };
    add("http://s.h/", "******", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN | STATE_MOVED, "移動: http://s.h/home/");
    add("http://s.h/home/", "http://s.h/", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN);
    LinkRecord* a = add("http://s.h/home/a.htm", "http://s.h/home/", LINK_PAGE, STATE_TAKEN);
    add("http://s.h/home/a.htm", "http://s.h/other.htm", LINK_PAGE | LINK_DUPLICATE, 0);
    t.s.run.can_continue = 1;
    t.start_mode = 1;
    ASSERT_EQ(begin_run(t.s, "http://s.h/"), 1);
    EXPECT_EQ(*t.s.run.scope_base, "http://s.h/home/");
    // Retrieved URLs get mark 1 so they are never fetched again. The pending `a` gets -1, and so
    // does the key pairing its page with it.
    EXPECT_EQ(t.s.table.url_tree_lookup("http://s.h/home/"), 1);  // fetched: not again
    EXPECT_EQ(t.s.table.url_tree_lookup("http://s.h/home/a.htm"), -1);
    std::string pair;
    make_pair_key(pair, "http://s.h/home/", "http://s.h/home/a.htm");
    EXPECT_EQ(t.s.table.url_tree_lookup(pair), -1);  // the page offers it once
    EXPECT_EQ(pending_links(t.s.table), 1);          // one url, two records

    ASSERT_EQ(next_pending_link(t.s, 0), 1);
    EXPECT_EQ(t.s.connections[0].link, a);
    EXPECT_EQ(pending_links(t.s.table), 0);
    // With the slot in flight, cancel hands `a` back: STATE_TAKEN is cleared, and the URL's mark
    // returns to -1, so it counts as pending again.
    t.s.connections[0].phase = SLOT_WAITING;  // in flight
    cancel_run(t.s);
    EXPECT_EQ(t.s.table.url_tree_lookup("http://s.h/home/a.htm"), -1);
    EXPECT_EQ(a->state_flags & STATE_TAKEN, 0);
    EXPECT_EQ(pending_links(t.s.table), 1);
}

}  // namespace
}  // namespace vt
