#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/run.h"
#include "report/report.h"
#include "store/file_io.h"
#include "text/text.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

struct Report {
    std::string folder;
    Session s;
    std::vector<std::string> boxes;
    Report() {
        std::string pattern = (fs::temp_directory_path() / "vt-report-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        s.project.working_folder = folder;
        s.ui.message_box = [this](std::string_view text, std::string_view, BoxKind) {
            boxes.emplace_back(text);
            return 1;
        };
    }
    ~Report() { fs::remove_all(folder); }
    LinkRecord* add(const std::string& title, const std::string& url, const char* source, std::int32_t kind,
                    std::int32_t state = 0) {
        auto r = create_record();
        r->title = Text(title);
        r->url = Text(url);
        if (source) r->source_url = Text(source);
        r->kind_flags = kind;
        r->state_flags = state;
        return s.table.append_record(std::move(r));
    }
    std::string read(const std::string& name) const {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool has(const std::string& name) const { return fs::exists(folder + "/" + name); }
};

const char* kStart = "http://s.h/";

TEST(Report, EmptyTableStillWritesEveryPage) {
    Report r;
    r.s.settings.modrep = 1;
    ASSERT_EQ(generate_report(r.s), 1);
    for (const char* name : {"links.htm", "ftp.htm", "pic.htm", "file.htm", "form.htm", "external.htm", "menu.htm",
                             "menu2.htm", "bad.htm", "mail.htm", "cgi.htm", "intro.htm"})
        EXPECT_TRUE(r.has(name)) << name;
    EXPECT_FALSE(r.has("1.htm"));
    EXPECT_EQ(r.read("intro.htm").find("<font size=+2>"), std::string::npos);
    EXPECT_EQ(r.read("menu.htm").find("icon.gif"), std::string::npos);
    EXPECT_EQ(r.s.settings.modrep, 0);
    // The header, byte for byte, with the character set it is written in.
    const std::string header =
              "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">\n<HTML>\n<HEAD>\n<TITLE>Vellumtrek - Image Fles</TITLE>\n"
              "<META NAME=\"GENERATOR\" CONTENT=\"Vellumtrek 1.04\">\n"
              "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n</HEAD>\n"
              "<BODY TEXT=\"#000000\" BGCOLOR=\"#C0C0C0\" LINK=\"#A00000\" VLINK=\"#800080\" ALINK=\"#000000\">";
    EXPECT_EQ(r.read("pic.htm").substr(0, header.size()), header);
    // The static files are installed, and a changed one is kept.
    EXPECT_TRUE(r.has("frame.htm"));
    EXPECT_TRUE(r.has("tick.gif"));
    std::ofstream(r.folder + "/key.htm") << "mine";
    generate_report(r.s);
    EXPECT_EQ(r.read("key.htm"), "mine");
}

TEST(Report, PageFilesFollowThePageGroups) {
    Report r;
    r.add("Home", kStart, "******", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN)->size_text = Text("120");
    r.add("Page A", "http://s.h/a.htm", kStart, LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN);
    r.add("Pic", "http://s.h/p.gif", kStart, LINK_IMAGE | LINK_RETRIEVED, STATE_TAKEN);
    r.add("Home again", kStart, "http://s.h/a.htm", LINK_PAGE | LINK_DUPLICATE | LINK_RETRIEVED, STATE_TAKEN);
    // A group whose page is not in the table takes its first record's title.
    r.add("First of orphan", "http://s.h/o1.htm", "http://s.h/gone.htm", LINK_PAGE);
    r.add("Mail", "mailto:me@s.h?subject= Hello there", "http://s.h/gone.htm", LINK_MAIL);
    ASSERT_EQ(generate_report(r.s), 1);
    const std::string one = r.read("1.htm"), two = r.read("2.htm"), three = r.read("3.htm");
    EXPECT_NE(one.find("<TITLE>Vellumtrek - Home</TITLE>"), std::string::npos);
    EXPECT_NE(one.find("Home<font size=-1>&nbsp;(<i>サイズ: 120</i>)</font><br>\n<a href=\"http://s.h/\">"),
              std::string::npos);
    EXPECT_NE(one.find("<IMG SRC=\"gif.gif\" align=top>&nbsp;<u>画像リンク"), std::string::npos);
    EXPECT_NE(two.find("<TITLE>Vellumtrek - Page A</TITLE>"), std::string::npos);
    EXPECT_NE(two.find("Home again"), std::string::npos);  // duplicates are listed in page files...
    const std::string links = r.read("links.htm");
    EXPECT_EQ(links.find("Home again"), std::string::npos);  // ...but not on category pages
    EXPECT_NE(three.find("<TITLE>Vellumtrek - First of orphan</TITLE>"), std::string::npos);
    EXPECT_NE(r.read("mail.htm").find("<td nowrap bgcolor=\"#60998F\">\nHello there</td>"), std::string::npos);
    EXPECT_NE(r.read("mail.htm").find(">me@s.h</a>"), std::string::npos);
    // Three page files: the last icon row holds one cell and is closed.
    const std::string menu = r.read("menu.htm");
    EXPECT_NE(menu.find("<a href=\"3.htm\" target=main><img src=\"icon.gif\" border=0 ALT=\"First of orphan\"></a><br>\n"
                        "o1.htm</font></center></td>\n</tr></table>"),
              std::string::npos)
        << menu.substr(menu.size() - 600);
    EXPECT_NE(r.read("menu2.htm").find("&nbsp;<a href=\"2.htm\" target=main>Page A</a><br>\n"), std::string::npos);
}

TEST(Report, FormsBadLinksAndCuts) {
    Report r;
    r.add("Home", kStart, "******", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN);
    LinkRecord* form = r.add("Form page", "http://s.h/f.htm", kStart, LINK_PAGE | LINK_HAS_FORM | LINK_RETRIEVED, STATE_TAKEN);
    form->detail = Text("<FORM method=post action=\"/cgi-bin/a-very-long-action-name-for-the-form.cgi\"");
    LinkRecord* both = r.add("Broken form", "http://s.h/g.htm", kStart, LINK_PAGE | LINK_HAS_FORM, STATE_BAD | STATE_TAKEN);
    both->detail = Text("404");
    r.add(std::string(60, 't'), "http://s.h/" + std::string(60, 'u') + ".htm", kStart, LINK_PAGE, STATE_BAD | STATE_MOVED);
    ASSERT_EQ(generate_report(r.s), 1);
    const std::string forms = r.read("form.htm"), bad = r.read("bad.htm"), one = r.read("1.htm");
    EXPECT_NE(forms.find("<td nowrap bgcolor=\"#60998F\">POST</td><td nowrap bgcolor=\"#60998F\"><a href=\"/cgi-bin/"
                         "a-very-long-action-name-for-the-form.cgi\">/cgi-bin/a-very-long-action-name-for-the...</a></td>"),
              std::string::npos)
        << forms;
    EXPECT_NE(forms.find("Broken form"), std::string::npos);  // on form.htm and bad.htm both
    EXPECT_NE(bad.find("Broken form"), std::string::npos);
    EXPECT_NE(bad.find("<img src=\"moved.gif\" ALT=\"\">"), std::string::npos);
    EXPECT_NE(bad.find(std::string(47, 't') + "...\n"), std::string::npos);                       // title cut
    EXPECT_NE(bad.find("http://s.h/" + std::string(39, 'u') + "...</td>"), std::string::npos);  // URL cut
    // The page file ends with its forms and its broken links.
    EXPECT_NE(one.find("<img src=\"form.gif\" align=top>&nbsp;<u><i>HTML フォーム"), std::string::npos);
    EXPECT_NE(one.find("<img src=\"broken.gif\" align=top>&nbsp;<u><i>リンク切れ"), std::string::npos);
    EXPECT_LT(one.find("HTML フォーム</u></i>"), one.find("リンク切れ</u></i>"));
}

TEST(Report, CrawledTextIsEscaped) {
    Report r;
    r.add("<script>alert(1)</script>", kStart, "******", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN);
    r.add("Quote", "http://s.h/a\"onmouseover=\"x.htm", kStart, LINK_PAGE);
    ASSERT_EQ(generate_report(r.s), 1);
    const std::string intro = r.read("intro.htm");
    EXPECT_EQ(intro.find("<script>"), std::string::npos);
    EXPECT_NE(intro.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    const std::string links = r.read("links.htm");
    EXPECT_EQ(links.find("a\"onmouseover"), std::string::npos);
    EXPECT_NE(links.find("<a href=\"http://s.h/a&quot;onmouseover=&quot;x.htm\">"), std::string::npos);
}

TEST(Report, BannerBlocksCountAndWrap) {
    Report r;
    r.s.banner_blocks[0] = "intro $COUNT and $COUNT";
    r.s.banner_blocks[3] = "<b>$COUNT</b>";
    r.s.settings.next = 95;
    ASSERT_EQ(generate_report(r.s), 1);
    // Category pages in their banner order: bad 95, external 96, file 97,
    // ftp 98, links 99, pic 1, mail 2, cgi 3, form 4; then intro.htm 5.
    EXPECT_NE(r.read("bad.htm").find("</table><b>95</b>\n</BODY>"), std::string::npos);
    EXPECT_NE(r.read("links.htm").find("<b>99</b>"), std::string::npos);
    EXPECT_NE(r.read("pic.htm").find("<b>1</b>"), std::string::npos);
    EXPECT_NE(r.read("intro.htm").find("intro 5 and 5\n"), std::string::npos);
    EXPECT_EQ(r.s.settings.next, 6);
}

TEST(Report, ShortNames) {
    struct Case {
        const char* url;
        bool last;
        const char* out;
    } cases[] = {
        {"http://s.h", false, "index.html"},
        {"http://s.h/", false, "index.html"},
        {"http://s.h/dir/", false, "dir/"},
        {"http://s.h/dir/", true, "index.html"},
        {"http://s.h/a/b.htm?x=1", true, "b.htm"},
        {"http://s.h/abcdefghijklmnopqrstuvwxyz0123", false, "...nopqrstuvwxyz0123"},
        {" mailto:x ", false, "index.html"},
    };
    for (const Case& c : cases) EXPECT_EQ(short_name(c.url, c.last), c.out) << c.url;
}

TEST(Report, PageFilesAreDeletedUpToTheFirstGap) {
    Report r;
    for (const char* name : {"1.htm", "2.htm", "4.htm"}) std::ofstream(r.folder + "/" + name) << "x";
    delete_page_files(r.s);
    EXPECT_FALSE(r.has("1.htm"));
    EXPECT_FALSE(r.has("2.htm"));
    EXPECT_TRUE(r.has("4.htm"));
}

TEST(Report, AFileThatCannotBeCreatedIsReported) {
    Report r;
    fs::create_directory(r.folder + "/pic.htm.tmp-" + std::to_string(::getpid()));
    EXPECT_EQ(generate_report(r.s), 0);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0], "'pic.htm'が開けません。");
}

}  // namespace
}  // namespace vt
