/*
 * Tests of report generation. Each test builds a Report fixture (its own temporary working folder,
 * a Session and a stub UI that stores every message box), appends link records in order, calls
 * generate_report and reads the written pages back to compare their text. generate_report returns
 * 1 when every page was written and 0 otherwise, and it clears settings.modrep only on success.
 * The tests cover category pages, the numbered page files made from page groups and the menus that
 * point to them, escaping of crawled text, banner counters, short names, form action targets,
 * deletion of page files and the ways a failed write is reported.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>

#include "../stub_services.h"
#include "core/run.h"
#include "report/report.h"
#include "store/file_io.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// Each instance owns a fresh folder made by mkdtemp and removes it in its destructor, so tests can
// write into it freely and never see each other's pages.
struct Report {
    std::string folder;
    Session s;
    // Declared after s, so the session the stub is bound to already exists when the stub is built.
    testing::StubServices ui{s};
    std::vector<std::string> boxes;
    Report() {
        std::string pattern = (fs::temp_directory_path() / "vt-report-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        s.project.working_folder = folder;
        // Every box text is kept and answered with 1, so tests can count the report's error
        // messages and compare their wording.
        ui.on_message_box = [this](std::string_view text, std::string_view, BoxKind) {
            boxes.emplace_back(text);
            return 1;
        };
    }
    ~Report() { fs::remove_all(folder); }
    // A null source leaves source_url unset. The appended record is returned so a test can set
    // further fields, such as detail or size_text, before generating.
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
    // Reads in binary, so bytes come back exactly as written; a missing file gives an empty
    // string, and any find on it then fails.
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
    // modrep set to 1 marks the report as out of date; the check below shows a successful
    // generation resets it to 0.
    r.s.settings.modrep = 1;
    ASSERT_EQ(generate_report(r.s), 1);
    for (const char* name : {"links.htm", "ftp.htm", "pic.htm", "file.htm", "form.htm", "external.htm", "menu.htm",
                             "menu2.htm", "bad.htm", "mail.htm", "cgi.htm", "intro.htm"})
        EXPECT_TRUE(r.has(name)) << name;
    // With no page groups there is no numbered page file, and the intro and menu carry neither a
    // large title nor icons.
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
    // The first bytes of a category page are compared exactly, including the character set
    // declared in its META line.
    EXPECT_EQ(r.read("pic.htm").substr(0, header.size()), header);
    // The static files are installed, and a changed one is kept.
    EXPECT_TRUE(r.has("frame.htm"));
    EXPECT_TRUE(r.has("tick.gif"));
    // key.htm is replaced by the user's own text before a second run. Its survival shows the
    // static files are installed only where they are absent.
    std::ofstream(r.folder + "/key.htm") << "mine";
    ASSERT_EQ(generate_report(r.s), 1);
    EXPECT_EQ(r.read("key.htm"), "mine");
}

TEST(Report, PageFilesFollowThePageGroups) {
    Report r;
    // The size text 120 is shown after the title in the page file for this record's group.
    r.add("Home", kStart, "******", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN)->size_text = Text("120");
    r.add("Page A", "http://s.h/a.htm", kStart, LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN);
    r.add("Pic", "http://s.h/p.gif", kStart, LINK_IMAGE | LINK_RETRIEVED, STATE_TAKEN);
    // Records are grouped by source URL. Here kStart (Page A, Pic) becomes 1.htm, a.htm (Home
    // again) becomes 2.htm and gone.htm (the orphan and Mail) becomes 3.htm, each titled by the
    // record whose URL is its source.
    r.add("Home again", kStart, "http://s.h/a.htm", LINK_PAGE | LINK_DUPLICATE | LINK_RETRIEVED, STATE_TAKEN);
    // A group whose page is not in the table takes its first record's title.
    r.add("First of orphan", "http://s.h/o1.htm", "http://s.h/gone.htm", LINK_PAGE);
    // On mail.htm the subject from the query is shown without its leading blank, and the link text
    // is only the address.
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
    // No record has the URL gone.htm, so 3.htm falls back to the title of its first record.
    EXPECT_NE(three.find("<TITLE>Vellumtrek - First of orphan</TITLE>"), std::string::npos);
    EXPECT_NE(r.read("mail.htm").find("<td nowrap bgcolor=\"#60998F\">\nHello there</td>"), std::string::npos);
    EXPECT_NE(r.read("mail.htm").find(">me@s.h</a>"), std::string::npos);
    // Three page files: the last icon row holds one cell and is closed.
    const std::string menu = r.read("menu.htm");
    EXPECT_NE(
        menu.find("<a href=\"3.htm\" target=main><img src=\"icon.gif\" border=0 ALT=\"First of orphan\"></a><br>\n"
                  "o1.htm</font></center></td>\n</tr></table>"),
        std::string::npos)
        << menu.substr(menu.size() - 600);
    EXPECT_NE(r.read("menu2.htm").find("&nbsp;<a href=\"2.htm\" target=main>Page A</a><br>\n"), std::string::npos);
}

TEST(Report, FormsBadLinksAndCuts) {
    Report r;
    r.add("Home", kStart, "******", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN);
    LinkRecord* form =
        r.add("Form page", "http://s.h/f.htm", kStart, LINK_PAGE | LINK_HAS_FORM | LINK_RETRIEVED, STATE_TAKEN);
    // Method and action are taken from this raw FORM tag text; the action is linked after
    // resolution against the page URL.
    form->detail = Text("<FORM method=post action=\"/cgi-bin/a-very-long-action-name-for-the-form.cgi\"");
    // This record is both a form page and a bad link, so it is expected on form.htm and on
    // bad.htm.
    LinkRecord* both =
        r.add("Broken form", "http://s.h/g.htm", kStart, LINK_PAGE | LINK_HAS_FORM, STATE_BAD | STATE_TAKEN);
    both->detail = Text("404");
    r.add(std::string(60, 't'), "http://s.h/" + std::string(60, 'u') + ".htm", kStart, LINK_PAGE,
          STATE_BAD | STATE_MOVED);
    ASSERT_EQ(generate_report(r.s), 1);
    const std::string forms = r.read("form.htm"), bad = r.read("bad.htm"), one = r.read("1.htm");
    // The action is resolved against the form's page; its text is as written.
    EXPECT_NE(forms.find(
                  "<td nowrap bgcolor=\"#60998F\">POST</td><td nowrap bgcolor=\"#60998F\"><a href=\"http://s.h/cgi-bin/"
                  "a-very-long-action-name-for-the-form.cgi\">/cgi-bin/a-very-long-action-name-for-the...</a></td>"),
              std::string::npos)
        << forms;
    EXPECT_NE(forms.find("Broken form"), std::string::npos);  // on form.htm and bad.htm both
    EXPECT_NE(bad.find("Broken form"), std::string::npos);
    EXPECT_NE(bad.find("<img src=\"moved.gif\" ALT=\"\">"), std::string::npos);
    EXPECT_NE(bad.find(std::string(47, 't') + "...\n"), std::string::npos);                     // title cut
    EXPECT_NE(bad.find("http://s.h/" + std::string(39, 'u') + "...</td>"), std::string::npos);  // URL cut
    // The page file ends with its forms and its broken links.
    EXPECT_NE(one.find("<img src=\"form.gif\" align=top>&nbsp;<u><i>HTML フォーム"), std::string::npos);
    EXPECT_NE(one.find("<img src=\"broken.gif\" align=top>&nbsp;<u><i>リンク切れ"), std::string::npos);
    // Inside a page file, the forms section comes before the broken links section.
    EXPECT_LT(one.find("HTML フォーム</u></i>"), one.find("リンク切れ</u></i>"));
}

TEST(Report, CrawledTextIsEscaped) {
    Report r;
    r.add("<script>alert(1)</script>", kStart, "******", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN);
    // A double quote inside a URL must become &quot; in the href, so it cannot end the attribute
    // and start a new one.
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
    // Block 0 lands on intro.htm and block 3 on every category page, as the expectations below
    // show.
    r.s.banner_blocks[0] = "intro $COUNT and $COUNT";
    r.s.banner_blocks[3] = "<b>$COUNT</b>";
    // next starts at 95 and rises by one per page. After 99 it wraps to 1, so nine category pages
    // use 95 to 99 and 1 to 4, and intro.htm gets 5.
    r.s.settings.next = 95;
    ASSERT_EQ(generate_report(r.s), 1);
    // Category pages in their banner order: bad 95, external 96, file 97,
    // ftp 98, links 99, pic 1, mail 2, cgi 3, form 4; then intro.htm 5.
    EXPECT_NE(r.read("bad.htm").find("</table><b>95</b>\n</BODY>"), std::string::npos);
    EXPECT_NE(r.read("links.htm").find("<b>99</b>"), std::string::npos);
    EXPECT_NE(r.read("pic.htm").find("<b>1</b>"), std::string::npos);
    // Both $COUNT marks in one block take the same value, 5; the counter advances once per page,
    // not once per mark.
    EXPECT_NE(r.read("intro.htm").find("intro 5 and 5\n"), std::string::npos);
    // The counter is stored back as one past the last value used.
    EXPECT_EQ(r.s.settings.next, 6);
}

// Traced cases: no path or a bare slash gives index.html. A directory gives "dir/", unless last is
// true, which gives index.html. The query is dropped from "b.htm?x=1". The 30-character name keeps
// its last 17 characters behind "...", 20 in all. A padded mailto gives index.html.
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
    r.add("Home", kStart, "******", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN);
    r.add("A", "http://s.h/a.htm", kStart, LINK_PAGE);
    r.add("B", "http://s.h/b.htm", "http://s.h/a.htm", LINK_PAGE);
    ASSERT_EQ(generate_report(r.s), 1);
    ASSERT_TRUE(r.has("2.htm"));
    // 4.htm gets a copy of a report-written page, so it looks like the report's own but lies past
    // the gap at 3.htm.
    std::ofstream(r.folder + "/4.htm") << r.read("1.htm");
    // Deletion walks 1.htm, 2.htm, 3.htm... and stops at the first missing number, so 4.htm
    // survives.
    delete_page_files(r.s);
    EXPECT_FALSE(r.has("1.htm"));
    EXPECT_FALSE(r.has("2.htm"));
    EXPECT_TRUE(r.has("4.htm"));
    // A numbered page the report did not write is the user's: it stays, and
    // the deletion stops there.
    for (const char* name : {"1.htm", "2.htm"}) std::ofstream(r.folder + "/" + name) << "<html>my own page</html>";
    // Now 1.htm is the user's own page, so deletion stops at once; 3.htm stays even though it
    // looks report-written.
    std::ofstream(r.folder + "/3.htm") << r.read("4.htm");
    delete_page_files(r.s);
    EXPECT_EQ(r.read("1.htm"), "<html>my own page</html>");
    EXPECT_TRUE(r.has("3.htm"));
}

// Relative actions resolve against the page URL, and an empty one gives the page itself. A
// scheme-relative action takes the page's scheme, and schemes come out in lower case. Only http,
// https, ftp and mailto targets are linked; the rest come back empty and are shown as text.
TEST(Report, FormActionsAreResolvedAndOnlyWebAddressesLinked) {
    struct Case {
        const char* action;
        const char* target;  // nullptr: shown as text
    } cases[] = {
        {"/cgi-bin/f.cgi", "http://s.h/cgi-bin/f.cgi"},
        {"f.cgi?a=1", "http://s.h/d/f.cgi?a=1"},
        {"../up.cgi", "http://s.h/up.cgi"},
        {"", "http://s.h/d/page.htm"},  // the page itself
        {"//other.h/x", "http://other.h/x"},
        {"HTTPS://s.h/x", "https://s.h/x"},  // in normal form
        {"ftp://f.h/in", "ftp://f.h/in"},
        {"mailto:me@s.h", "mailto:me@s.h"},
        {"javascript:alert(1)", nullptr},
        {" JavaScript:alert(1)", nullptr},
        {"data:text/html,x", nullptr},
        {"file:///etc/passwd", nullptr},
        {"vbscript:x", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> got = form_action_target("http://s.h/d/page.htm", c.action);
        if (!c.target)
            EXPECT_FALSE(got.has_value()) << c.action;
        else
            EXPECT_EQ(got.value_or("(text)"), c.target) << c.action;
    }
    // The same scheme-relative action under an https page takes https.
    EXPECT_EQ(form_action_target("https://s.h/d/page.htm", "//other.h/x").value_or(""), "https://other.h/x");

    Report r;
    r.add("Home", kStart, "******", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN);
    r.add("Evil", "http://s.h/e.htm", kStart, LINK_PAGE | LINK_HAS_FORM | LINK_RETRIEVED, STATE_TAKEN)->detail =
        Text("<FORM action=\"javascript:alert(document.cookie)\"");
    // An action already holding &amp; is kept as written in both href and text, not escaped a
    // second time.
    r.add("Amp", "http://s.h/d/q.htm", kStart, LINK_PAGE | LINK_HAS_FORM | LINK_RETRIEVED, STATE_TAKEN)->detail =
        Text("<FORM action=\"s.cgi?a=1&amp;b=2\"");
    ASSERT_EQ(generate_report(r.s), 1);
    for (const std::string page : {"form.htm", "1.htm"}) {
        const std::string text = r.read(page);
        EXPECT_EQ(text.find("href=\"javascript:"), std::string::npos) << page;
        EXPECT_NE(text.find("<td nowrap bgcolor=\"#60998F\">javascript:alert(document.cookie)</td>"), std::string::npos)
            << page;
        EXPECT_NE(text.find("<a href=\"http://s.h/d/s.cgi?a=1&amp;b=2\">s.cgi?a=1&amp;b=2</a>"), std::string::npos)
            << page;
    }
}

// Writes fail beyond `limit` bytes of a file, as on a full disk.
struct FullDisk {
    // Holds the limits and SIGXFSZ handler in force before, so the destructor can put both back.
    struct rlimit old {};
    void (*previous)(int) = nullptr;
    // RLIMIT_FSIZE makes any write past limit bytes fail. SIGXFSZ is ignored first, so the process
    // is not killed by that signal and the failed write returns an error instead.
    explicit FullDisk(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        small.rlim_cur = limit;
        previous = ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, previous);
    }
};

TEST(Report, EveryPageThatCannotBeWrittenFailsTheReport) {
    struct Case {
        const char* what;
        std::function<void(Report&)> prepare;
        std::string box;
    };
    // Each case stops a different page. A read-only 2.htm names the page in its box, and a
    // read-only intro.htm has its own box. A 9000-byte title on the second record cannot fit
    // within the 8192-byte file limit; its box text is not compared.
    const Case cases[] = {
        {"a page file that may not be replaced",
         [](Report& r) {
             std::ofstream(r.folder + "/2.htm") << "old";
             fs::permissions(r.folder + "/2.htm", fs::perms::owner_read);
         },
         format_text(load_text(TXT_REPORT_PAGE_NOT_WRITTEN).data(), "2.htm")},
        {"intro.htm that may not be replaced",
         [](Report& r) {
             std::ofstream(r.folder + "/intro.htm") << "old";
             fs::permissions(r.folder + "/intro.htm", fs::perms::owner_read);
         },
         std::string(load_text(TXT_CANNOT_OPEN_INTRO_PAGE))},
        {"a page whose writes fail", [](Report& r) { r.s.table.head()->next->title = Text(std::string(9000, 'x')); },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report r;
        r.add("Home", kStart, "******", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN);
        r.add("A", "http://s.h/a.htm", kStart, LINK_PAGE);
        r.add("B", "http://s.h/b.htm", "http://s.h/a.htm", LINK_PAGE);
        c.prepare(r);
        r.s.settings.modrep = 1;
        int written;
        // The limit lives only in this block, so it covers generate_report and nothing the test
        // does afterwards.
        if (c.box.empty()) {
            FullDisk full(8192);
            written = generate_report(r.s);
        } else {
            written = generate_report(r.s);
        }
        EXPECT_EQ(written, 0);
        // Exactly one box is shown, however many pages are affected.
        ASSERT_EQ(r.boxes.size(), 1u);
        if (!c.box.empty()) {
            EXPECT_EQ(r.boxes[0], c.box);
        }
        EXPECT_EQ(r.s.settings.modrep, 1);  // still out of date
        // No temporary file, named with ".tmp-", may be left behind in the working folder after a
        // failure.
        for (const auto& e : fs::directory_iterator(r.folder))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

TEST(Report, TheBrowserIsNotOpenedOnAFailedReport) {
    for (const bool fails : {false, true}) {
        Report r;
        // ProgramFiles is attached to the session, which check_run_complete uses in this test.
        ProgramFiles files(r.s);
        r.s.set_files(&files);
        std::vector<std::string> opened;
        r.ui.on_open_in_browser = [&](std::string_view target) {
            opened.emplace_back(target);
            return 1;
        };
        r.add("Home", kStart, "******", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN);
        if (fails) {
            std::ofstream(r.folder + "/links.htm") << "old";
            // A read-only links.htm makes generation fail in the second round.
            fs::permissions(r.folder + "/links.htm", fs::perms::owner_read);
        }
        r.s.settings.newwin = 2;
        r.s.run.tick_timer = 1;  // a run that has just completed
        // With newwin 2 and a just-completed run, check_run_complete writes the report and opens
        // frame.htm. When the report fails, nothing is opened and one box is shown instead.
        check_run_complete(r.s);
        EXPECT_EQ(opened, fails ? std::vector<std::string>{} : std::vector<std::string>{"frame.htm"});
        EXPECT_EQ(r.boxes.size(), fails ? 1u : 0u);
    }
}

TEST(Report, AFileThatCannotBeCreatedIsReported) {
    Report r;
    // A folder sitting at the page's temporary name, "pic.htm.tmp-" plus this process id, keeps
    // that file from being created, so the report fails at pic.htm.
    fs::create_directory(r.folder + "/pic.htm.tmp-" + std::to_string(::getpid()));
    EXPECT_EQ(generate_report(r.s), 0);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0], "'pic.htm'が開けません。");
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

TEST(Report, MissingAnchorsHaveASectionOfTheirOwn) {
    Report r;
    r.add("Home", kStart, "******", LINK_PAGE | LINK_RETRIEVED);
    r.add("Guide", "http://s.h/guide.htm", kStart, LINK_PAGE | LINK_RETRIEVED);
    // A record flagged STATE_ANCHOR_MISSING is listed under its own heading on bad.htm, together
    // with a link to its source page.
    LinkRecord* finding =
        r.add("#renamed", "http://s.h/guide.htm#renamed", kStart, LINK_PAGE, STATE_ANCHOR_MISSING | STATE_TAKEN);
    finding->detail = Text("missing anchor");
    ASSERT_EQ(generate_report(r.s), 1);
    const std::string bad = r.read("bad.htm");
    const std::size_t heading = bad.find(std::string(load_text(TXT_MISSING_ANCHOR_LINKS)));
    ASSERT_NE(heading, std::string::npos);
    EXPECT_NE(bad.find("http://s.h/guide.htm#renamed", heading), std::string::npos);
    EXPECT_NE(bad.find("href=\"http://s.h/\"", heading), std::string::npos);  // the page that links to it
    // A finding is no page of the map.
    EXPECT_EQ(r.read("links.htm").find("guide.htm#renamed"), std::string::npos);
}

}  // namespace
}  // namespace vt
