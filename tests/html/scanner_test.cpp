#include <gtest/gtest.h>

#include "fixture.h"
#include "html/scanner.h"
#include "text/text.h"

namespace vt {
namespace {

using testing::ScanFixture;
using V = std::vector<std::string>;
const std::string D = "http://s.h/a/";

struct Found {
    std::string url, title;
    std::int32_t kind;
};

std::vector<Found> scan(const std::string& html, ScanFixture& f) {
    scan_page(f.s, 0, html);
    std::vector<Found> out;
    for (const LinkRecord* r : f.found()) out.push_back({r->url.str(), r->title.str(), r->kind_flags});
    return out;
}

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
    EXPECT_TRUE(scan("<a href=\"page.htm#top\">x</a><a href=\"#top\">y</a>").empty());
    EXPECT_TRUE(scan("<a name=\"n\" href=\"b.htm\">b</a>").empty());  // HREF must come first
    auto unquoted = scan("<a href=c.htm class=x>C</a>");
    ASSERT_EQ(unquoted.size(), 1u);
    EXPECT_EQ(unquoted[0].url, D + "c.htm class=x");
    auto single = scan("<A\tHREF = 'q.htm'>Q</A>");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].url, D + "'q.htm'");  // single quotes do not delimit
    EXPECT_EQ(single[0].title, "Q");

    // An anchor around an image: the anchor's title is the text after it.
    auto pair = scan("<a href=\"p.htm\"><img src=\"i.gif\"></a> Next &amp; text</a>");
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0].url, D + "p.htm");
    EXPECT_EQ(pair[0].title, "Next & text");
    EXPECT_EQ(pair[1].url, D + "i.gif");
    EXPECT_EQ(pair[1].title, "i.gif");
    EXPECT_EQ(pair[1].kind, LINK_IMAGE);

    auto no_end = scan("<a href=\"lonely.htm\">never closed");
    ASSERT_EQ(no_end.size(), 1u);
    EXPECT_EQ(no_end[0].title, load_text(1639));
}

TEST(Scanner, FormFields) {
    auto found = scan(
        "<input type=\"hidden\" value=\"h.htm\">"
        "<input type=text name=\"SUBMITTER\" value=\"s.htm\">"
        "<input type=\"image\" src=\"btn.gif\" name=\"Go\">"
        "<input value=\"q.cgi\">"
        "<input value='x.htm'>"
        "<option value=\"o1.htm\">First option</option>"
        "<option value=o2.htm>unquoted</option>"
        "<option value='o4.htm'>single</option>"
        "<option value=\"o3.htm\"></option>"
        "<option value=\"dir/\"></option>");
    // In table order: pages by url, then CGI, then images.
    ASSERT_EQ(urls(found), (V{D + "dir/", D + "o1.htm", D + "o3.htm", D + "q.cgi", D + "btn.gif"}));
    EXPECT_EQ(found[0].title, "No Title");  // no text and no last path segment
    EXPECT_EQ(found[1].title, "First option");
    EXPECT_EQ(found[1].kind, LINK_PAGE | LINK_FORM_VALUE);
    EXPECT_EQ(found[2].title, "o3.htm");  // no text: the last path segment
    EXPECT_EQ(found[3].kind, LINK_CGI);   // CGI is never a form value
    EXPECT_EQ(found[4].title, "Go");
    EXPECT_EQ(found[4].kind, LINK_IMAGE | LINK_FORM_VALUE);
}

TEST(Scanner, ImagesAreasEmbedsAndFrames) {
    auto found = scan(
        "<img lowsrc=\"low.gif\" src=\"hi.gif\" alt=\"Pic\">"
        "<img alt=\"the src\" src=\"skipped.gif\">"
        "<area shape=rect href=\"map1.htm\" ALT=Region >"
        "<embed src=movie.mov>"
        "<frame name=\"src here\" src=\"f.htm\">"
        "<frame src=\"g.htm#x\">");
    ASSERT_EQ(urls(found), (V{D + "f.htm", D + "map1.htm", D + "movie.mov", D + "low.gif"}));
    EXPECT_EQ(found[0].title, "f.htm");  // a frame's value as written
    EXPECT_EQ(found[1].title, "Region");
    EXPECT_EQ(found[2].title, "movie.mov");
    EXPECT_EQ(found[2].kind, LINK_FILE);
    EXPECT_EQ(found[3].title, "Pic");
}

TEST(Scanner, CommentsScriptsAndTheirEnds) {
    EXPECT_EQ(urls(scan("<!-- <a href=\"hidden.htm\">h</a> --><script>w('<a href=\"s.htm\">')</script >"
                        "<a href=\"after.htm\">After</a>")),
              (V{D + "after.htm"}));
    EXPECT_EQ(urls(scan("<a href=\"one.htm\">1</a><!-- <a href=\"two.htm\">2</a>")), (V{D + "one.htm"}));
    EXPECT_EQ(urls(scan("<a href=\"one.htm\">1</a><SCRIPT> <a href=\"two.htm\">2</a>")), (V{D + "one.htm"}));
    EXPECT_EQ(urls(scan("<a href=\"one.htm\">1</a><p title=\"unclosed>  <a href=\"two.htm\">")), (V{D + "one.htm"}));
    // An "&" with a ";" close after it carries the walk past a "<", here
    // past a comment's start.
    EXPECT_EQ(urls(scan("x&<!--;<a href=\"p.htm\">p</a> -->")), (V{D + "p.htm"}));
    EXPECT_TRUE(scan("x <!--;<a href=\"p.htm\">p</a> -->").empty());
}

TEST(Scanner, PageTitle) {
    struct Case {
        std::string html;
        std::string title;
    } cases[] = {
        {"<title>  My   Page\r\n Title </title>", "My Page Title"},
        {"<TITLE>Caf&eacute; <b>bold</b></TITLE>", "Café bold"},
        {"<title>" + std::string(60, 'x') + "</title>", std::string(50, 'x')},
        {"<title> \n </title>", "開始のURL"},  // white space only: the title stays
        {"<title>Home</title></head><body>Welcome", "Home"},  // the body is not part of the title
    };
    for (const Case& c : cases) {
        ScanFixture f;
        scan_page(f.s, 0, c.html);
        EXPECT_EQ(f.page->title.view(), c.title) << c.html;
    }
}

TEST(Scanner, BannerLinksFormNoteAndStatus) {
    ScanFixture f;
    const long images = scan_page(f.s, 0,
                                  "<FORM action=\"post.cgi\" method=post><a href=\"http://banner.exchange.invalid/1/X123/ad\">"
                                  "<img src=\"b.gif\"></a> x</a><a href=\"mailto:me@s.h\">Mail</a>");
    EXPECT_EQ(images, 1);
    const LinkRecord* banner = f.by_url("http://banner.exchange.invalid/1/X123/ad");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->title.view(), "LinkExchange ID=X123  (1)");
    EXPECT_EQ(banner->kind_flags, 0x0804);
    EXPECT_EQ(banner->state_flags, STATE_TAKEN);
    EXPECT_EQ(f.s.table.taken_links, 1);
    EXPECT_EQ(f.page->detail.view(), "<FORM action=\"post.cgi\" method=post");
    EXPECT_TRUE(f.page->kind_flags & LINK_HAS_FORM);
    EXPECT_EQ(f.status.back(), " 1 画像, 2 リンクが見つかりました。");
}

TEST(Scanner, JapanesePagesGiveUtf8Titles) {
    // 日本語 in Shift_JIS, declared in the header; 日本 in EUC-JP, declared in a META element.
    ScanFixture sjis;
    scan_page(sjis.s, 0,
              "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=Shift_JIS\r\n\r\n"
              "<title>\x93\xfa\x96\x7b\x8c\xea</title><a href=\"j.htm\">\x93\xfa\x96\x7b</a>");
    EXPECT_EQ(sjis.page->title.view(), "日本語");
    ASSERT_EQ(sjis.found().size(), 1u);
    EXPECT_EQ(sjis.found()[0]->title.view(), "日本");

    ScanFixture euc;
    scan_page(euc.s, 0,
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">"
              "<title>\xc6\xfc\xcb\xdc \xc6\xfc\xcb\xdc \xc6\xfc\xcb\xdc \xc6\xfc\xcb\xdc \xc6\xfc\xcb\xdc "
              "\xc6\xfc\xcb\xdc \xc6\xfc\xcb\xdc \xc6\xfc\xcb\xdc \xc6\xfc\xcb\xdc</title>");
    // Cut to 50 bytes at a character boundary: 7 times "日本 " is 49 bytes.
    EXPECT_EQ(euc.page->title.view(), "日本 日本 日本 日本 日本 日本 日本");
}

TEST(Scanner, PagesOutsideTheScopeAreNotScanned) {
    ScanFixture f;
    f.s.run.scope_base = "other.h";
    EXPECT_EQ(scan_page(f.s, 0, "<a href=\"x.htm\">x</a>"), 0);
    EXPECT_TRUE(f.found().empty());
    EXPECT_TRUE(f.status.empty());
}

TEST(Scanner, CleanLabelAndSpaces) {
    EXPECT_EQ(clean_label("", "http://s.h/a/b.htm"), "b.htm");
    EXPECT_EQ(clean_label("", "http://s.h/a/"), "No Title");
    EXPECT_EQ(clean_label(" a <i>b</i> &lt;c&gt; ", ""), "a  b   c");
    std::string t = "a\r\n\tb   c";
    normalise_spaces(t);
    EXPECT_EQ(t, "a b c");
}

}  // namespace
}  // namespace vt
