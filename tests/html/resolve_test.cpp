/*
 * Table-driven checks of reference resolution, link classification and crawl scope. The first test
 * passes each page and reference pair to resolve_reference and compares the kind, the resolved URL
 * text and, where a row gives one, the fragment. The second test checks that bytes hidden behind a
 * NUL inside a bracketed host still make the reference invalid. The third test maps URLs to LINK_*
 * kinds through classify_link. The last test feeds the base that derive_scope_base makes from a
 * start URL into test_scope and scannable_in_scope, so each answer depends on the start URL and
 * the scope number together.
 */
#include <gtest/gtest.h>

#include "core/link_record.h"
#include "core/url.h"
#include "html/resolve.h"

namespace vt {
namespace {

using R = ResolvedReference;

// Each row gives a page, a reference, the expected kind and the expected URL text. The fragment
// defaults to nullptr, so the fragment is checked only in rows that name one.
TEST(Resolve, ReferencesAgainstTheirPage) {
    struct Case {
        const char* page;  // nullptr: no current page
        const char* ref;
        R::Kind kind;
        const char* out;
        const char* fragment = nullptr;
    } cases[] = {
        {"http://h/a/b.htm", "c.htm", R::link, "http://h/a/c.htm"},
        {"http://h/a/b.htm", "/c.htm", R::link, "http://h/c.htm"},
        {"http://h/a/b.htm", "../c.htm", R::link, "http://h/c.htm"},
        {"http://h/a/b.htm", "./c.htm", R::link, "http://h/a/c.htm"},
        {"http://h/a/", "x/../y.htm", R::link, "http://h/a/y.htm"},
        {"http://h", "c.htm", R::link, "http://h/c.htm"},
        {"http://h/a/b/c/d.htm", "../../e.htm", R::link, "http://h/a/e.htm"},
        {"http://h/a/b.htm", "c.htm#top", R::link, "http://h/a/c.htm", "top"},
        {"http://h/a/b.htm", "mailto:x@y.z", R::link, "mailto:x@y.z"},
        {"http://h/a/b.htm", "HTTP://H/X", R::link, "http://h/X"},
        // Above the root: the walk stops at the root, never in the host.
        {"http://h/a.htm", "../x.htm", R::link, "http://h/x.htm"},
        {"http://h/d/a.htm", "../../img/x.gif", R::link, "http://h/img/x.gif"},
        {"http://h/a/b.htm", "http://h/a/../b", R::link, "http://h/b"},
        // A query: relative to the page, its slashes are no folders.
        {"http://h/a/b.htm", "?x=1", R::link, "http://h/a/b.htm?x=1"},
        {"http://h/s.cgi?p=a/b", "c.htm", R::link, "http://h/c.htm"},
        {"http://h/a/b.htm", "//x.org/y", R::link, "http://x.org/y"},
        {"http://h/a/b.htm", "http:rel.htm", R::link, "http://h/a/rel.htm"},  // the page's own scheme: relative
        {"http://h/a/b.htm", "http:/top.htm", R::link, "http://h/top.htm"},
        {"http://h/a/b.htm", "https:x.htm", R::link, "https://x.htm/"},
        {"https://h/a/b.htm", "//x.org/y", R::link, "https://x.org/y"},
        // Blanks around a reference are dropped, inside it encoded.
        {"http://h/a/b.htm", " http://other.example/ ", R::link, "http://other.example/"},
        {"http://h/a/b.htm", "a b.htm", R::link, "http://h/a/a%20b.htm"},
        {"http://h/a/b.htm", "x\n y.htm", R::link, "http://h/a/x%20y.htm"},
        {"http://h/a/b.htm", "\xE6\x97\xA5.htm?q=\xE6\x97\xA5", R::link, "http://h/a/%E6%97%A5.htm?q=%E6%97%A5"},
        {"http://h/a/b.htm", "<x>\"y\".htm", R::link, "http://h/a/%3Cx%3E%22y%22.htm"},
        {"http://h/a/b.htm", "%41%20.htm", R::link, "http://h/a/%41%20.htm"},  // escapes kept
        // One resource, one text: case, default port, empty path.
        {"http://h/a/b.htm", "HTTP://Site.Example:80", R::link, "http://site.example/"},
        {"http://h/a/b.htm", "https://site.example:443/x", R::link, "https://site.example/x"},
        {"http://h/a/b.htm", "http://site.example:8080/x", R::link, "http://site.example:8080/x"},
        // Hosts as URLs define them.
        {"http://h/a/b.htm", "http://localhost:8001/", R::link, "http://localhost:8001/"},
        {"http://h/a/b.htm", "http://intranet/wiki/", R::link, "http://intranet/wiki/"},
        {"http://h/a/b.htm", "http://[::1]:8080/x", R::link, "http://[::1]:8080/x"},
        {"http://h/a/b.htm", "http://localhost]", R::invalid, "http://localhost]"},
        {"http://h/a/b.htm", "http://h:99999/", R::invalid, "http://h:99999/"},
        {"http://h/a/b.htm", "http://h:0/", R::invalid, "http://h:0/"},
        {"http://h/a/b.htm", "http://[zz]/", R::invalid, "http://[zz]/"},
        {"http://h/a/b.htm", "//////", R::invalid, "//////"},
        {"http://h/a/b.htm", "http://a b/", R::invalid, "http://a b/"},
        // Only web schemes become links.
        {"http://h/a/b.htm", "javascript:void(0)", R::not_web, ""},
        {"http://h/a/b.htm", "  JavaScript:go()", R::not_web, ""},
        {"http://h/a/b.htm", "tel:+81-3-1234", R::not_web, ""},
        {"http://h/a/b.htm", "data:image/png;base64,AAAA", R::not_web, ""},
        {"http://h/a/b.htm", "sms:1", R::not_web, ""},
        {"http://h/a/b.htm", "about:blank", R::not_web, ""},
        // The page itself.
        {"http://h/a/b.htm", "#top", R::same_page, "http://h/a/b.htm", "top"},
        {"http://h/a/b.htm?q=1", "", R::same_page, "http://h/a/b.htm?q=1"},
        {nullptr, "a/./b", R::link, "a/./b"},
    };
    for (const Case& c : cases) {
        // A missing page is passed as an empty optional, not as an empty view. This lets the last
        // row resolve with no current page, where "a/./b" comes back as written and its dot
        // segment is kept.
        std::optional<std::string_view> page;
        if (c.page) page = c.page;
        const ResolvedReference r = resolve_reference(page, c.ref);
        // The message prints "-" for a missing page because a null char pointer cannot be
        // streamed, and it names both inputs so a failing row can be found in the table.
        EXPECT_EQ(r.kind, c.kind) << (c.page ? c.page : "-") << " + " << c.ref;
        // Rows of kind not_web leave the URL unchecked, so only their kind is asserted.
        if (c.kind != R::not_web) {
            EXPECT_EQ(r.url, c.out) << (c.page ? c.page : "-") << " + " << c.ref;
        }
        // value_or("(none)") turns a result with no fragment into a plain mismatch against the
        // expected text instead of an exception from reading an empty optional.
        if (c.fragment) {
            EXPECT_EQ(r.fragment.value_or("(none)"), c.fragment) << c.ref;
        }
    }
}

// The host holds a NUL and a tab between "[::1" and "]". Built as a C string, the reference would
// end at the NUL and lose what follows it, so the test keeps the full bytes and expects the whole
// reference to be invalid.
TEST(Resolve, AnAddressHidesNothingBehindANul) {
    static const char written[] = "http://[::1\0\t]/x";
    // The literal's sizeof is 17. Subtracting 1 drops only the terminating NUL, so the string has
    // 16 bytes and keeps the embedded NUL and tab.
    const std::string ref(written, sizeof written - 1);
    EXPECT_EQ(resolve_reference(std::string_view("http://h/"), ref).kind, ResolvedReference::invalid);
}

// Each URL must map to exactly one LINK_* value, compared whole, so an extra flag fails the row.
// The rows show what decides the kind: the path, not the host or the query. A cgi-bin folder or a
// .cgi file is CGI unless a page extension such as .html follows. Extensions match without regard
// to case (.JPG). Server page extensions such as .php and .asp stay pages.
TEST(Resolve, Classification) {
    struct Case {
        const char* url;
        std::int32_t kind;
    } cases[] = {
        {"http://h/cgi-bin/x.pl", LINK_CGI},
        {"http://h/cgi-bin/x.html", LINK_PAGE},
        {"http://h/cgi-bin/query", LINK_CGI},
        {"http://h/search.cgi?q=1", LINK_CGI},
        {"http://cgit.example.org/repo/", LINK_PAGE},  // "cgi" in a host or query is no CGI
        {"http://h/list?mode=cgi", LINK_PAGE},
        {"http://h/docs/", LINK_PAGE},
        {"http://h/a.JPG", LINK_IMAGE},
        {"http://h/rel1.0/readme", LINK_PAGE},
        {"http://h/x.html.zip", LINK_FILE},
        {"http://h/page", LINK_PAGE},
        {"http://h/data.xyz", LINK_PAGE},  // unknown: fetched, scanned when it is HTML
        {"ftp://h/f.zip", LINK_FTP},
        {"MAILTO:someone@h", LINK_MAIL},
        {"http://h", LINK_PAGE},
        {"http://h/a.asp?x=1", LINK_PAGE},
        {"http://h/index.php", LINK_PAGE},
        {"http://h/x.jsp", LINK_PAGE},
        {"http://h/view.aspx", LINK_PAGE},
        {"http://h/list.cfm", LINK_PAGE},
        {"http://h/p.jpeg", LINK_IMAGE},
        {"http://h/p.png", LINK_IMAGE},
        {"http://h/p.svg", LINK_IMAGE},
        {"http://h/p.webp", LINK_IMAGE},
        {"http://h/favicon.ico", LINK_IMAGE},
        {"http://h/p.avif", LINK_IMAGE},
        {"http://h/doc.pdf", LINK_FILE},
        {"http://h/style.css", LINK_FILE},
        {"http://h/app.js?v=2", LINK_FILE},
        {"http://h/movie.mp4", LINK_FILE},
    };
    // The URL is streamed on failure because the table has no other label for a row.
    for (const Case& c : cases) EXPECT_EQ(classify_link(c.url), c.kind) << c.url;
}

// Rows contrast the scope numbers for one start page. In scope 1 a sibling file is inside and a
// subfolder is inside_no_scan. In scope 2 the subfolder is inside. In scope 3 another folder on
// the same host is inside over http or https, but not on another port, on a host that merely
// contains the name, or when the name appears only in a query. A mailto address counts by the host
// after the "@".
TEST(Resolve, ScopeByOriginAndPath) {
    struct Case {
        const char* start;
        int scope;
        const char* url;
        ScopeAnswer answer;
    } cases[] = {
        {"http://s.h/a/index.htm", 1, "http://s.h/a/b.htm", ScopeAnswer::inside},
        {"http://s.h/a/index.htm", 1, "http://s.h/a/sub/c.htm", ScopeAnswer::inside_no_scan},
        {"http://s.h/a/index.htm", 1, "http://s.h/b/x.htm", ScopeAnswer::outside},
        {"http://s.h/a/index.htm", 1, "http://s.h/ab/x.htm", ScopeAnswer::outside},
        {"http://s.h/a/index.htm", 2, "http://s.h/a/sub/c.htm", ScopeAnswer::inside},
        {"http://s.h/a/index.htm", 3, "http://s.h/b/x.htm", ScopeAnswer::inside},
        {"http://s.h/a/index.htm", 3, "https://s.h/b/x.htm", ScopeAnswer::inside},  // one site
        {"http://s.h/a/index.htm", 3, "http://s.h:8080/b/x.htm", ScopeAnswer::outside},
        {"http://s.h/a/index.htm", 3, "http://xs.h.other.org/y.htm", ScopeAnswer::outside},
        {"http://s.h/a/index.htm", 3, "http://evil.example/?s=s.h", ScopeAnswer::outside},
        {"http://s.h/a/index.htm", 3, "mailto:me@s.h", ScopeAnswer::inside},
        {"http://s.h/a/index.htm", 3, "mailto:me@o.rg", ScopeAnswer::outside},
        {"http://s.h/a/index.htm", 0, "http://s.h/A/x.htm", ScopeAnswer::inside},
        {"http://s.h/a/index.htm", 0, "http://s.h/abc/x.htm", ScopeAnswer::outside},
        {"http://s.h/a/index.htm", 0, "http://s.h/b/x.htm", ScopeAnswer::outside},
        {"http://site.example", 0, "http://site.example/x.htm", ScopeAnswer::inside},
        {"http://site.example", 0, "http://other.example/x.htm", ScopeAnswer::outside},
        {"http://s.h/index.php?a=b/c", 2, "http://s.h/other.php", ScopeAnswer::inside},
        {"http://127.0.0.1:8001/d/", 2, "http://127.0.0.1:8001/d/x", ScopeAnswer::inside},
        {"http://127.0.0.1:8001/d/", 2, "http://127.0.0.1:8002/d/x", ScopeAnswer::outside},
    };
    // The base is derived again for every row, and the same scope number goes to both calls, so
    // each expected answer follows from the start URL and the scope together.
    for (const Case& c : cases)
        EXPECT_EQ(test_scope(derive_scope_base(c.start, c.scope), c.scope, c.url), c.answer)
            << c.start << " " << c.scope << " " << c.url;
    // Which pages are read: in scope 0 only the start page (or what extends it).
    const std::string single = derive_scope_base("http://s.h/a/index.htm", 0);
    // With scope 0 the start page is scannable, and so is the same page with a query added
    // (index.htm?p=2), but a sibling page is not.
    EXPECT_TRUE(scannable_in_scope(single, 0, "http://s.h/a/index.htm"));
    EXPECT_TRUE(scannable_in_scope(single, 0, "http://s.h/a/index.htm?p=2"));
    EXPECT_FALSE(scannable_in_scope(single, 0, "http://s.h/a/b.htm"));
    const std::string root = derive_scope_base("http://site.example", 0);
    EXPECT_TRUE(scannable_in_scope(root, 0, "http://site.example/"));
    EXPECT_FALSE(scannable_in_scope(root, 0, "http://site.example/x.htm"));
    // In scope 2 a page two folders below the base is scannable, while the same path on another
    // host is not.
    EXPECT_TRUE(scannable_in_scope(derive_scope_base("http://s.h/a/", 2), 2, "http://s.h/a/b/c.htm"));
    EXPECT_FALSE(scannable_in_scope(derive_scope_base("http://s.h/a/", 2), 2, "http://o.rg/a/b/c.htm"));
}

}  // namespace
}  // namespace vt
