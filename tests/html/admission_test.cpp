/*
 * Tests admit_link, which decides whether a link found on the page held by a connection slot
 * enters the session's table. It covers repeats on one page, duplicates across pages, a URL length
 * limit, title cleaning, scope-based external and no-scan flags, refusals, and per-kind counters.
 * Most cases use a fresh ScanFixture, so earlier admissions cannot turn later ones into repeats.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "html/admission.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {
namespace {

using testing::ScanFixture;

// Offers a link found on slot 0, the fixture's page. It returns 1 when the link is admitted and 0
// when it is refused.
int offer(ScanFixture& f, std::string url, std::optional<std::string> title = "t", std::int32_t kind = LINK_PAGE,
          std::int32_t state = 0) {
    return admit_link(f.s, 0, url, title, kind, state);
}

TEST(Admission, OncePerPageAndDuplicatesAcrossPages) {
    ScanFixture f;
    EXPECT_EQ(offer(f, "http://s.h/a/x.htm"), 1);
    EXPECT_EQ(offer(f, "http://s.h/a/x.htm"), 0);
    auto other = create_record();
    other->url = Text("http://s.h/a/other.htm");
    f.s.connections[1].link = f.s.table.append_record(std::move(other));
    std::string url = "http://s.h/a/x.htm";
    // The same URL from another page is admitted again, but its record carries LINK_DUPLICATE.
    ASSERT_EQ(admit_link(f.s, 1, url, std::string("t"), LINK_PAGE, 0), 1);
    EXPECT_EQ(f.found().back()->kind_flags, LINK_PAGE | LINK_DUPLICATE);
    EXPECT_EQ(f.s.table.total_links(), 3);
    EXPECT_EQ(f.s.settings.modrep, 1);
}

TEST(Admission, LengthLimit) {
    // Percent-encoded paths are long: the limit is the working buffer's.
    struct Case {
        std::string url;
        int admitted;
    } cases[] = {
        {"http://s.h/" + std::string(2037, 'a'), 1},  // 2048 bytes
        {"http://s.h/" + std::string(2038, 'a'), 0},
        {"http://localhost/a.htm", 1},  // any valid host
        {"http://s.h/", 1},
        {"http://10.0.0.1/x.htm", 1},
    };
    for (const Case& c : cases) {
        ScanFixture f;
        EXPECT_EQ(offer(f, c.url), c.admitted) << c.url;
    }
}

// Leading punctuation and spaces are trimmed, and a title that is only punctuation or missing
// becomes the untitled text. Tags turn into spaces and entities are decoded. Long titles are cut
// to 50 characters, not bytes: 60 three-byte "あ" become 50 of them, 150 bytes.
TEST(Admission, Titles) {
    const std::string untitled(load_text(TXT_UNTITLED));
    struct Case {
        std::optional<std::string> in;
        std::string out;
    } cases[] = {
        {" - Home", "Home"},
        {"._-:;,\"' \t", untitled},
        {std::nullopt, untitled},
        {"<b>Bold</b> &amp; co", "Bold  & co"},
        {std::string(20 * 3, 'x'), std::string(50, 'x')},
        {[] {
             std::string s;
             for (int i = 0; i < 60; ++i) s += "あ";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 50; ++i) s += "あ";
             return s;
         }()},  // 50 characters
    };
    int n = 0;
    for (const Case& c : cases) {
        ScanFixture f;
        // A distinct URL per case keeps each offer a first admission.
        ASSERT_EQ(offer(f, "http://s.h/a/" + std::to_string(n++) + ".htm", c.in), 1);
        EXPECT_EQ(f.found().back()->title.view(), c.out);
    }
}

TEST(Admission, Scopes) {
    struct Case {
        int scope;
        const char* url;
        bool external;
        bool no_scan;
    } cases[] = {
        {1, "http://s.h/a/b.htm", false, false},
        {1, "http://s.h/a/sub/c.htm", false, true},
        {1, "http://s.h/b/x.htm", true, false},
        {1, "http://s.h/ab/x.htm", true, false},  // a folder, not a prefix of text
        {3, "http://s.h/b/x.htm", false, false},
        {3, "http://xs.h.other.org/y.htm", true, false},  // merely contains s.h
        {3, "http://o.rg/?s=s.h", true, false},
        {3, "http://o.rg/y.htm", true, false},
        {0, "http://s.h/A/x.htm", false, false},
        {0, "http://s.h/abc/x.htm", true, false},
        {0, "http://s.h/b/x.htm", true, false},
        {2, "http://s.h/a/sub/c.htm", false, false},
    };
    for (const Case& c : cases) {
        ScanFixture f;
        f.s.settings.start2 = c.scope;
        f.s.run.scope_base = derive_scope_base("http://s.h/a/index.htm", c.scope);
        ASSERT_EQ(offer(f, c.url), 1) << c.url;
        const LinkRecord* r = f.found().back();
        EXPECT_EQ((r->kind_flags & LINK_EXTERNAL) != 0, c.external) << c.scope << " " << c.url;
        EXPECT_EQ((r->state_flags & STATE_NO_SCAN) != 0, c.no_scan) << c.scope << " " << c.url;
    }
    ScanFixture unset;  // no scope base: nothing is external
    ASSERT_EQ(offer(unset, "http://o.rg/y.htm"), 1);
    EXPECT_EQ(unset.found().back()->kind_flags & LINK_EXTERNAL, 0);
}

TEST(Admission, RefusalsAndCounters) {
    ScanFixture f;
    f.s.run.stop_requested = 1;
    EXPECT_EQ(offer(f, "http://s.h/a/x.htm"), 0);
    f.s.run.stop_requested = 0;
    // A refusal while stopping leaves no trace, so the same URL is admitted once stopping ends.
    EXPECT_EQ(offer(f, "http://s.h/a/x.htm"), 1);  // no pair key was kept while stopping

    offer(f, "http://s.h/p.gif", "i", LINK_IMAGE);
    offer(f, "http://s.h/q.gif", "i", LINK_IMAGE | LINK_RETRIEVED);
    offer(f, "ftp://s.h/f", "f", LINK_FTP);
    // The table's image count takes one of the two images, while the page's count takes both.
    EXPECT_EQ(f.s.table.image_links(), 1);
    EXPECT_EQ(f.s.table.ftp_links(), 1);
    EXPECT_EQ(f.s.page_counts.image, 2);

    f.page->kind_flags |= LINK_SERVICE;
    EXPECT_EQ(offer(f, "http://s.h/a/svc.htm"), 0);
    // A page flagged LINK_SERVICE admits nothing, and the tree holds -1 under the page URL
    // followed by the link URL.
    EXPECT_EQ(f.s.table.url_tree_lookup(f.page->url.str() + "http://s.h/a/svc.htm"), -1);
}

}  // namespace
}  // namespace vt
