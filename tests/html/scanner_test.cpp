/*
 * Tests for scan_page, which reads one fetched page for a fixture connection slot, records each
 * reference it finds in the shared link table, and sets the page record's title, detail and flags.
 * The scan helper runs scan_page on slot 0 and copies the URL, title and kind of every record that
 * f.found() returns. Expected lists therefore follow what the tests call table order: sorted by
 * URL within kind groups, with pages before CGI and images last. The second namespace block adds
 * scan_other, which scans another page of the same run through slot 0, and missing, which lists
 * records flagged STATE_ANCHOR_MISSING. The fragment tests rely on both helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "html/scanner.h"
#include "text/text.h"

namespace vt {
namespace {

using testing::ScanFixture;
using V = std::vector<std::string>;
// D is the folder of the fixture's page. Every relative reference in these tests resolves against
// it unless a BASE element says otherwise.
const std::string D = "http://s.h/a/";

// The fields are copied into std::string so the results outlive the fixture that the one-argument
// scan destroys when it returns.
struct Found {
    std::string url, title;
    std::int32_t kind;
};

// The two-argument form keeps the fixture alive for tests that inspect records afterwards through
// by_url, source_url or state flags.
std::vector<Found> scan(const std::string& html, ScanFixture& f) {
    scan_page(f.s, 0, html);
    std::vector<Found> out;
    // kind_flags is copied whole, so comparisons of kind see every flag, including LINK_FORM_VALUE
    // and LINK_EXTERNAL.
    for (const LinkRecord* r : f.found()) out.push_back({r->url.str(), r->title.str(), r->kind_flags});
    return out;
}

// A fresh fixture per call keeps records of one scan out of the next.
std::vector<Found> scan(const std::string& html) {
    ScanFixture f;
    return scan(html, f);
}

V urls(const std::vector<Found>& found) {
    V out;
    for (const Found& x : found) out.push_back(x.url);
    return out;
}

TEST(Scanner, Anchors) {
    // HREF wherever it stands, quoted as browsers quote; the fragment is cut
    // off; a fragment alone names the page itself.
    auto found = scan(
        "<a class=\"nav\" href=\"x.html\">X</a>"
        "<a href=\"mod/core.html#directive\">Core</a>"
        "<a href=\"#top\">Top</a><a href=\"\">Self</a>"
        "<a name=n title='a>b' href='q.htm'>Q</a>"
        "<A\tHREF = c.htm class=x>C</A>"
        "<a href=\"javascript:void(0)\">J</a><a href=\"tel:+1\">T</a><a href=\"data:,x\">D</a>"
        "<a href=\"q.php?x=1&amp;y=2\">A</a><a href=\"q.php?a=1&copy=2&lt;\">B</a><a href=\"&#x6a;avascript:x\">E</a>");
    // Six records are expected. "#top" and "" name the page itself and add none. The three non-web
    // schemes are dropped, including the one whose first letter is a character reference, so
    // references are decoded before the scheme check. "&copy=2" stays as written, while "&lt;"
    // decodes to "<" and is then percent-encoded.
    ASSERT_EQ(urls(found), (V{D + "c.htm", D + "mod/core.html", D + "q.htm", D + "q.php?a=1&copy=2%3C",
                              D + "q.php?x=1&y=2", D + "x.html"}));
    // Titles are read in sorted order, so found[0] is c.htm, the anchor written with a tab and
    // spaces around "=".
    EXPECT_EQ(found[0].title, "C");
    EXPECT_EQ(found[1].title, "Core");
    EXPECT_EQ(found[2].title, "Q");

    // An anchor around an image: named by the image's ALT text.
    auto pair = scan("<a href=\"p.htm\"><img src=\"i.gif\" alt=\"Logo\"></a> Next &amp; text</a>");
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0].url, D + "p.htm");
    EXPECT_EQ(pair[0].title, "Logo");
    EXPECT_EQ(pair[1].url, D + "i.gif");
    EXPECT_EQ(pair[1].kind, LINK_IMAGE);

    // Without text, nor an end, nor an image: the last path segment.
    // Text is decoded once: what the page shows is the title.
    auto escaped = scan("<a href=y.htm>AT&amp;amp;T &amp;nbsp;</a><img src=z.gif alt=\"&amp;lt;b&amp;gt;\">");
    ASSERT_EQ(escaped.size(), 2u);
    EXPECT_EQ(escaped[0].title, "AT&amp;T &nbsp;");
    EXPECT_EQ(escaped[1].title, "&lt;b&gt;");

    // The first anchor is empty, so its title falls back to the last path segment of its URL, and
    // the text of the following anchor is not borrowed.
    auto no_end = scan("<a href=\"lonely.htm\"></a><a href=\"next.htm\">Next</a>");
    ASSERT_EQ(no_end.size(), 2u);
    EXPECT_EQ(no_end[0].title, "lonely.htm");
    EXPECT_EQ(no_end[1].title, "Next");
}

TEST(Scanner, FormFields) {
    // Only the TYPE attribute picks the value: a hidden field and a submit button add nothing, a
    // text field (explicit or by default) adds its value, and an image input adds its SRC with
    // NAME as title. OPTION values are references titled by the option text.
    auto found = scan("<input type=\"hidden\" value=\"h.htm\">"
                      "<input type=text name=\"SUBMITTER\" value=\"s.htm\">"
                      "<input type=\"image\" src=\"btn.gif\" name=\"Go\">"
                      "<input value=\"q.cgi\">"
                      "<input type=submit value='x.htm'>"
                      "<option value=\"o1.htm\">First option</option>"
                      "<option value=o2.htm>unquoted</option>"
                      "<option value=\"o3.htm\"></option>"
                      "<option value=\"dir/\"></option>");
    // In table order: pages by url, then CGI, then images.
    ASSERT_EQ(urls(found),
              (V{D + "dir/", D + "o1.htm", D + "o2.htm", D + "o3.htm", D + "s.htm", D + "q.cgi", D + "btn.gif"}));
    // "dir/" ends in a slash, so there is no last segment and the fixed fallback title is used.
    EXPECT_EQ(found[0].title, "No Title");  // no text and no last path segment
    EXPECT_EQ(found[1].title, "First option");
    // A value read from a form field carries LINK_FORM_VALUE beside its kind.
    EXPECT_EQ(found[1].kind, LINK_PAGE | LINK_FORM_VALUE);
    EXPECT_EQ(found[3].title, "o3.htm");     // no text: the last path segment
    EXPECT_EQ(found[4].title, "SUBMITTER");  // only the TYPE decides, not the name
    EXPECT_EQ(found[5].kind, LINK_CGI);      // CGI is never a form value
    EXPECT_EQ(found[6].title, "Go");
    EXPECT_EQ(found[6].kind, LINK_IMAGE | LINK_FORM_VALUE);
}

TEST(Scanner, ImagesAreasEmbedsAndFrames) {
    // LOWSRC is not read, and attribute order does not matter. A frame named "src here" still
    // gives only its SRC, so attribute names match whole and not as substrings. The iframe's
    // fragment is cut off.
    auto found = scan("<img lowsrc=\"low.gif\" src=\"hi.gif\" alt=\"Pic\">"
                      "<img alt=\"the src\" src=\"second.gif\">"
                      "<area shape=rect href=\"map1.htm\" ALT=Region >"
                      "<embed src=movie.mov>"
                      "<frame name=\"src here\" src=\"f.htm\">"
                      "<iframe src=\"g.htm#x\" title=\"Inner\"></iframe>");
    // Pages come first (f, g, map1), then the embedded .mov as a file, then the two images.
    ASSERT_EQ(urls(found),
              (V{D + "f.htm", D + "g.htm", D + "map1.htm", D + "movie.mov", D + "hi.gif", D + "second.gif"}));
    EXPECT_EQ(found[0].title, "f.htm");  // a frame's value as written
    EXPECT_EQ(found[1].title, "Inner");
    EXPECT_EQ(found[2].title, "Region");
    EXPECT_EQ(found[3].title, "movie.mov");
    EXPECT_EQ(found[3].kind, LINK_FILE);
    EXPECT_EQ(found[4].title, "Pic");
    EXPECT_EQ(found[5].title, "the src");
}

// Every reference a browser would load or follow, with a kind that fits it.
TEST(Scanner, EveryReferenceABrowserLoads) {
    // Each case lists the URLs in table order with one kind per URL.
    struct Case {
        std::string html;
        V urls;  // in table order
        std::vector<std::int32_t> kinds;
    } cases[] = {
        {"<img src=a.png srcset=\"image.webp 1x, image@2x.webp 2x\">",
         {D + "a.png", D + "image.webp", D + "image@2x.webp"},
         {LINK_IMAGE, LINK_IMAGE, LINK_IMAGE}},
        {"<img srcset=\"s-480.jpg 480w,s-800.jpg 800w,data:image/png;base64,AA== 10w, x.php?w=(1,2) 2x\">",
         {D + "s-480.jpg", D + "s-800.jpg", D + "x.php?w=(1,2)"},
         {LINK_IMAGE, LINK_IMAGE, LINK_IMAGE}},
        {"<picture><source srcset=\"p.avif\" type=image/avif><img src=p.jpg></picture>",
         {D + "p.avif", D + "p.jpg"},
         {LINK_IMAGE, LINK_IMAGE}},
        {"<meta http-equiv=\"refresh\" content=\"5; url=next.html\">", {D + "next.html"}, {LINK_PAGE}},
        {"<META HTTP-EQUIV=Refresh CONTENT=\"0;URL='later.htm'\">", {D + "later.htm"}, {LINK_PAGE}},
        {"<meta http-equiv=refresh content=\"3, soon.htm\">", {D + "soon.htm"}, {LINK_PAGE}},
        {"<meta http-equiv=refresh content=\"10\">", {}, {}},
        {"<link rel=stylesheet href=site.css><link rel=\"shortcut icon\" href=/favicon.ico>"
         "<link rel=manifest href=app.webmanifest><link rel=preload href=font.woff2 as=font>",
         {D + "app.webmanifest", D + "font.woff2", D + "site.css", "http://s.h/favicon.ico"},
         {LINK_FILE, LINK_FILE, LINK_FILE, LINK_IMAGE}},
        {"<link rel=canonical href=/a/home.htm><link rel=alternate hreflang=en href=/en/>"
         "<link rel=next href=p2.htm><link rel=dns-prefetch href=//cdn.example><link rel=preconnect "
         "href=https://fonts.example>",
         {D + "home.htm", D + "p2.htm", "http://s.h/en/"},
         {LINK_PAGE, LINK_PAGE, LINK_PAGE}},
        {"<script src=\"app.js\"></script><script src=\"loader\"></script><video src=clip poster=poster.jpg>"
         "<source src=clip.webm><track src=subs.vtt></video><audio src=a.mp3></audio>"
         "<object data=doc.pdf></object><form><button formaction=\"/send\">S</button></form>",
         {D + "a.mp3", D + "app.js", D + "clip", D + "clip.webm", D + "doc.pdf", D + "loader", D + "subs.vtt",
          "http://s.h/send", D + "poster.jpg"},
         {LINK_FILE, LINK_FILE, LINK_FILE, LINK_FILE, LINK_FILE, LINK_FILE, LINK_FILE, LINK_FILE, LINK_IMAGE}},
        // Nothing is read inside scripts, styles, comments and templates.
        {"<script>document.write('<a href=\"s.htm\">')</script><style>a{background:url(x.png)}</style>"
         "<!-- <a href=\"c.htm\"> --><template><a href=\"t.htm\">t</a></template><a href=\"after.htm\">A</a>",
         {D + "after.htm"},
         {LINK_PAGE}},
    };
    // Notable rows: srcset candidates split at commas, but a comma inside parentheses stays in the
    // URL, and the data: candidate is dropped. A refresh without a URL yields nothing.
    // dns-prefetch and preconnect hints give no record, while canonical, alternate and next do.
    // Script, media, object and a button's formaction come back as files.
    for (const Case& c : cases) {
        auto found = scan(c.html);
        EXPECT_EQ(urls(found), c.urls) << c.html;
        std::vector<std::int32_t> kinds;
        // LINK_EXTERNAL is masked off so the expected kinds need not depend on how the scanner
        // places a URL relative to the start site.
        for (const Found& f : found) kinds.push_back(f.kind & ~LINK_EXTERNAL);
        // Kinds are compared only when the URL count matches, so a missing or extra record fails
        // once, in the URL check, instead of also giving a shifted kind list.
        if (found.size() == c.urls.size()) {
            EXPECT_EQ(kinds, c.kinds) << c.html;
        }
    }
}

TEST(Scanner, BaseElement) {
    // The first BASE with a usable web href sets resolution for references after it. An empty
    // href, an unparsable one and a mailto base are ignored. A base's query does not carry over to
    // a relative reference. Anchors before the BASE keep the page's own folder.
    struct Case {
        std::string html;
        V urls;
    } cases[] = {
        {"<base href=\"http://o.rg/docs/\"><a href=\"x.htm\">x</a>", {"http://o.rg/docs/x.htm"}},
        {"<base href=\"../other/\"><a href=\"x.htm\">x</a>", {"http://s.h/other/x.htm"}},
        {"<base href=\"\"><a href=\"x.htm\">x</a>", {D + "x.htm"}},
        {"<base href=\"http://[bad/\"><a href=\"x.htm\">x</a>", {D + "x.htm"}},
        {"<base target=_top><base href=\"/b/\"><base href=\"/c/\"><a href=\"x.htm\">x</a>", {"http://s.h/b/x.htm"}},
        {"<base href=\"/b/?a=1&amp;b=2\"><a href=\"x.htm\">x</a>", {"http://s.h/b/x.htm"}},
        // A fragment or nothing names the BASE's page, not this one.
        {"<base href=\"http://s.h/other/x.htm\"><a href=\"#sec\">S</a><a href=\"\">E</a>", {"http://s.h/other/x.htm"}},
        {"<base href=\"mailto:a@b.example\"><a href=\"x.html\">x</a>", {D + "x.html"}},  // no base to stand on
        {"<a href=\"early.htm\">e</a><base href=\"/b/\"><a href=\"late.htm\">l</a>",
         {D + "early.htm", "http://s.h/b/late.htm"}},
    };
    for (const Case& c : cases) {
        ScanFixture f;
        EXPECT_EQ(urls(scan(c.html, f)), c.urls) << c.html;
        // Whatever BASE says, each record's source_url stays the scanned page's URL, so reports
        // point to where the reference was written.
        for (const LinkRecord* r : f.found()) EXPECT_EQ(r->source_url.view(), f.page->url.view());
    }
}

TEST(Scanner, HostsAsUrlsDefineThem) {
    ScanFixture f;
    auto found = scan("<a href=\"http://localhost:8001/\">l</a><a href=\"http://intranet/wiki/\">i</a>"
                      "<a href=\"http://[::1]:8080/x\">6</a><a href=\"http://localhost]\">bad</a>"
                      "<a href=\"//////\">slashes</a><a href=\"http://h:99999/\">port</a>"
                      "<a href=\"http://cgit.example.org/repo/\">cgit</a>",
                      f);
    // These hosts are valid in URL syntax: localhost with a port, a single-label name and a
    // bracketed IPv6 address. Each becomes an ordinary page with no state flags.
    for (const char* url :
         {"http://localhost:8001/", "http://intranet/wiki/", "http://[::1]:8080/x", "http://cgit.example.org/repo/"}) {
        const LinkRecord* r = f.by_url(url);
        ASSERT_NE(r, nullptr) << url;
        EXPECT_EQ(r->state_flags, 0) << url;
        // Masking with PAGE|CGI shows that "cgit" in a host name does not mark the link as CGI.
        EXPECT_EQ(r->kind_flags & (LINK_PAGE | LINK_CGI), LINK_PAGE) << url;
    }
    // Invalid URLs are still recorded so they can be reported, marked bad and taken with the
    // detail "invalid URL". All seven anchors therefore give a record.
    for (const char* url : {"http://localhost]", "//////", "http://h:99999/"}) {
        const LinkRecord* r = f.by_url(url);
        ASSERT_NE(r, nullptr) << url;
        EXPECT_EQ(r->state_flags, STATE_BAD | STATE_TAKEN) << url;  // listed bad, never requested
        EXPECT_EQ(r->detail.view(), "invalid URL") << url;
    }
    EXPECT_EQ(found.size(), 7u);
}

TEST(Scanner, CommentsScriptsAndTheirEnds) {
    // A comment or script hides the anchors inside it, and "</script >" with a space still ends
    // the script.
    EXPECT_EQ(urls(scan("<!-- <a href=\"hidden.htm\">h</a> --><script>w('<a href=\"s.htm\">')</script >"
                        "<a href=\"after.htm\">After</a>")),
              (V{D + "after.htm"}));
    // A comment, a script or an attribute quote that is never closed swallows the rest of the
    // page, so only the anchor before it is found.
    EXPECT_EQ(urls(scan("<a href=\"one.htm\">1</a><!-- <a href=\"two.htm\">2</a>")), (V{D + "one.htm"}));
    EXPECT_EQ(urls(scan("<a href=\"one.htm\">1</a><SCRIPT> <a href=\"two.htm\">2</a>")), (V{D + "one.htm"}));
    EXPECT_EQ(urls(scan("<a href=\"one.htm\">1</a><p title=\"unclosed>  <a href=\"two.htm\">")), (V{D + "one.htm"}));
    // Text between tags is only text, whatever it holds.
    EXPECT_EQ(urls(scan("x&<!--;<a href=\"p.htm\">p</a> -->")), (V{}));
    // A "<" followed by a space is text and does not swallow the anchor after it. In the case just
    // above, "<!--" after "&" still opens a comment and hides the anchor inside it.
    EXPECT_EQ(urls(scan("a < b <a href=\"p.htm\">p</a>")), (V{D + "p.htm"}));
}

TEST(Scanner, PageTitle) {
    // Whitespace is collapsed and trimmed, entities are decoded, and tags inside TITLE stay as
    // text. Titles keep 50 characters. Only the first TITLE outside SVG and MathML counts. A
    // whitespace-only title and titles found only in SVG or MathML all leave the same expected
    // string that the page already held.
    struct Case {
        std::string html;
        std::string title;
    } cases[] = {
        {"<title>  My   Page\r\n Title </title>", "My Page Title"},
        {"<TITLE>Caf&eacute; <b>bold</b></TITLE>", "Café <b>bold</b>"},  // a title holds no tags
        {"<title>Tom&rsquo;s &hellip; &mdash; &#x41;</title>", "Tom’s … — A"},
        {"<title>" + std::string(60, 'x') + "</title>", std::string(50, 'x')},
        {"<title> \n </title>", "開始のURL"},                 // white space only: the title stays
        {"<title>Home</title></head><body>Welcome", "Home"},  // the body is not part of the title
        {"<body><svg><title>Search icon</title></svg><title>Real</title>", "Real"},
        {"<svg><title>Icon</title></svg><math><title>M</title></math>", "開始のURL"},
        {"<title>First</title><title>Second</title>", "First"},
    };
    for (const Case& c : cases) {
        // Each case gets its own fixture so a title set by one case cannot satisfy the next.
        ScanFixture f;
        scan_page(f.s, 0, c.html);
        EXPECT_EQ(f.page->title.view(), c.title) << c.html;
    }
}

TEST(Scanner, BannerLinksFormNoteAndStatus) {
    ScanFixture f;
    // scan_page returns the image count, 1 here for b.gif. The banner link, recognised by its URL
    // form, gets a generated title made from its ID segment and a count. It is marked taken and
    // counted by taken_links, and its kind is compared against a raw value. The FORM start tag, up
    // to but not including its ">", goes into the page's detail, and LINK_HAS_FORM is set. The
    // last status line gives the counts of one image and two links.
    const long images =
        scan_page(f.s, 0,
                  "<FORM action=\"post.cgi\" method=post><a href=\"http://banner.exchange.invalid/1/X123/ad\">"
                  "<img src=\"b.gif\"></a> x</a><a href=\"mailto:me@s.h\">Mail</a>");
    EXPECT_EQ(images, 1);
    const LinkRecord* banner = f.by_url("http://banner.exchange.invalid/1/X123/ad");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->title.view(), "LinkExchange ID=X123  (1)");
    EXPECT_EQ(banner->kind_flags, 0x0804);
    EXPECT_EQ(banner->state_flags, STATE_TAKEN);
    EXPECT_EQ(f.s.table.taken_links(), 1);
    EXPECT_EQ(f.page->detail.view(), "<FORM action=\"post.cgi\" method=post");
    EXPECT_TRUE(f.page->kind_flags & LINK_HAS_FORM);
    EXPECT_EQ(f.status.back(), " 1 画像, 2 リンクが見つかりました。");
}

TEST(Scanner, CharsetsGiveUtf8Titles) {
    // 日本語 in Shift_JIS, declared in the header; 日本 in EUC-JP, declared in a META element.
    ScanFixture sjis;
    // The charset comes from the response header. The link text is converted to UTF-8 for titles,
    // a query keeps the page's own bytes percent-encoded, and a path is converted to UTF-8 before
    // encoding.
    scan_page(sjis.s, 0,
              "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=Shift_JIS\r\n\r\n"
              "<title>\x93\xfa\x96\x7b\x8c\xea</title><a href=\"j.htm\">\x93\xfa\x96\x7b</a>"
              "<a href=\"\x93\xfa.htm\">p</a><a href=\"find.php?q=\x93\xfa\">q</a>");
    EXPECT_EQ(sjis.page->title.view(), "日本語");
    ASSERT_EQ(sjis.found().size(), 3u);
    EXPECT_NE(sjis.by_url(D + "find.php?q=%93%FA"), nullptr);  // the query in the page's own bytes
    EXPECT_EQ(sjis.by_url(D + "j.htm")->title.view(), "日本");
    EXPECT_NE(sjis.by_url(D + "%E6%97%A5.htm"), nullptr);  // the path as UTF-8

    // Titles keep 50 characters, not 50 bytes.
    std::string long_title;
    // Each repetition is two characters in four bytes, so 30 repetitions make 60 characters.
    // Keeping 50 leaves 25 repetitions, matching the expected string built below.
    for (int i = 0; i < 30; ++i) long_title += "\xc6\xfc\xcb\xdc";
    ScanFixture euc;
    scan_page(euc.s, 0,
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">"
              "<title>" +
                  long_title + "</title>");
    std::string expected;
    for (int i = 0; i < 25; ++i) expected += "日本";
    EXPECT_EQ(euc.page->title.view(), expected);

    // Pages labelled ISO-8859-1 are read as windows-1252. Without a charset, valid UTF-8 is kept
    // and anything else is read as windows-1252. A "charset=" written in the body text is ignored.
    struct Case {
        std::string page;
        std::string title;
    } cases[] = {
        // ISO-8859-1 reads as windows-1252: quotes and the euro sign.
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n<title>\x93q\x94 \x80</title>",
         "“q” €"},
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>caf\xc3\xa9</title>", "café"},  // valid UTF-8
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>caf\xe9</title>", "café"},      // else 1252
        // "charset=" in the body is only text.
        {"HTTP/1.0 200 OK\r\n\r\n<html><head><title>caf\xc3\xa9</title></head><body>charset=Shift_JIS</body>", "café"},
    };
    for (const Case& c : cases) {
        ScanFixture f;
        scan_page(f.s, 0, c.page);
        EXPECT_EQ(f.page->title.view(), c.title) << c.page;
    }
}

TEST(Scanner, PagesOutsideTheScopeAreNotScanned) {
    ScanFixture f;
    // A scope base on another host puts the page itself outside the scope, so scan_page returns 0,
    // records nothing and posts no status.
    f.s.run.scope_base = "http://other.h/";
    EXPECT_EQ(scan_page(f.s, 0, "<a href=\"x.htm\">x</a>"), 0);
    EXPECT_TRUE(f.found().empty());
    EXPECT_TRUE(f.status.empty());
}

TEST(Scanner, CleanLabelAndSpaces) {
    // With empty text the label falls back to the URL's last path segment, or to "No Title" when
    // the URL ends in a slash.
    EXPECT_EQ(clean_label("", "http://s.h/a/b.htm"), "b.htm");
    EXPECT_EQ(clean_label("", "http://s.h/a/"), "No Title");
    // Tags and the escaped angle brackets each leave one space, and only the ends are trimmed, so
    // inner runs survive. normalise_spaces is what collapses CR, LF, tab and repeated spaces into
    // one space.
    EXPECT_EQ(clean_label(" a <i>b</i> &lt;c&gt; ", ""), "a  b   c");
    std::string t = "a\r\n\tb   c";
    normalise_spaces(t);
    EXPECT_EQ(t, "a b c");
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// Scans a second page in the same run, as the slot that fetched it would.
void scan_other(ScanFixture& f, const std::string& url, const std::string& html) {
    // The page must already be in the table, found by exact URL. If the URL appears more than
    // once, the last match wins.
    LinkRecord* page = nullptr;
    for (LinkRecord* r = f.s.table.head(); r; r = r->next)
        if (r->url.view() == url) page = r;
    ASSERT_NE(page, nullptr) << url;
    // Pointing slot 0 at the other record makes scan_page treat it as the fetched page. Restoring
    // the fixture page afterwards keeps later scans in the test on the original page.
    f.s.connections[0].link = page;
    scan_page(f.s, 0, html);
    f.s.connections[0].link = f.page;
}

// Each flagged record becomes "url on source", sorted so comparisons do not depend on table order.
std::vector<std::string> missing(const ScanFixture& f) {
    std::vector<std::string> out;
    for (const LinkRecord* r = f.s.table.head(); r; r = r->next)
        if (r->state_flags & STATE_ANCHOR_MISSING) out.push_back(r->url.str() + " on " + r->source_url.str());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Anchors, FragmentsMustNameAPlaceInTheirPage) {
    ScanFixture f;
    const std::string self = f.page->url.str();
    // Places named by id or by A name count. An encoded id matches its encoded fragment, and
    // "a&amp;b" matches its entity form. Matching is case-sensitive, so "#HERE" fails even though
    // "here" exists. "#TOP", a bare "#" and a text fragment are not reported.
    scan_page(f.s, 0,
              "<h2 id=\"here\">Here</h2><a name=\"old\"></a><p id=\"%E6%97%A5\"><p id=\"a&amp;b\">"
              "<a href=\"#a&amp;b\">amp</a>"
              "<a href=\"#here\">1</a><a href=\"#old\">2</a><a href=\"#gone\">3</a><a href=\"#TOP\">4</a>"
              "<a href=\"#\">5</a><a href=\"#HERE\">case</a><a href=\"#:~:text=foo\">6</a>"
              "<a href=\"b.htm#install\">b1</a><a href=\"b.htm#renamed\">b2</a><a href=\"b.htm#%E6%97%A5\">b3</a>"
              "<a href=\"b.htm#n\">b4</a><a href=\"pic.htm#x\">p</a>");
    // The page's own fragments are judged at once; b.htm's wait for it.
    EXPECT_EQ(missing(f), (V{self + "#HERE on " + self, self + "#gone on " + self}));
    // Once b.htm is scanned, its pending fragments are judged. "install" and the percent-encoded
    // fragment match, while "#n" fails because a NAME on a span does not count, and "#renamed" has
    // no place.
    scan_other(f, D + "b.htm", "<h1 id=install>I</h1><div id=\"日\"></div><span name=\"n\"></span>");
    EXPECT_EQ(missing(f), (V{D + "b.htm#n on " + self, D + "b.htm#renamed on " + self, self + "#HERE on " + self,
                             self + "#gone on " + self}));
    // The report is a record of its own: the URL with its fragment, titled by the fragment and
    // taken so it is never fetched.
    const LinkRecord* finding = nullptr;
    for (const LinkRecord* r = f.s.table.head(); r; r = r->next)
        if (r->url.view() == D + "b.htm#renamed") finding = r;
    ASSERT_NE(finding, nullptr);
    EXPECT_EQ(finding->detail.view(), "missing anchor");
    EXPECT_EQ(finding->title.view(), "#renamed");
    EXPECT_TRUE(finding->state_flags & STATE_TAKEN);  // never fetched
    EXPECT_FALSE(finding->state_flags & STATE_BAD);   // distinct from a broken page

    // pic.htm is never scanned (say it is an image): not judged.
    for (const std::string& m : missing(f)) EXPECT_EQ(m.find("pic.htm"), std::string::npos);

    // A fragment link met after its page was scanned is judged from the
    // places kept of that page.
    ScanFixture later;
    // Here the index page is scanned first, and its places are kept. A fragment link from c.htm
    // back to it is judged at once from those kept places.
    scan_page(later.s, 0, "<p id=kept></p><a href=\"c.htm\">c</a>");
    scan_other(later, D + "c.htm", "<a href=\"index.htm#zz\">back</a><a href=\"index.htm#kept\">ok</a>");
    EXPECT_EQ(missing(later), (V{D + "index.htm#zz on " + D + "c.htm"}));
    ScanFixture off;
    // Setting anchors to 0 turns fragment checking off, so even a fragment with no place on the
    // page is not reported.
    off.s.settings.anchors = 0;
    scan_page(off.s, 0, "<a href=\"#nowhere\">x</a>");
    EXPECT_EQ(missing(off), (V{}));
}

}  // namespace
}  // namespace vt
