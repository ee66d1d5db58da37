// The generated report opened in headless Chromium: both frames load, every
// picture and every page the report links to exists, and a title holding a
// script tag stays text. A screenshot of the report is kept as an artifact.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/run.h"
#include "report/report.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// Runs Chromium headless with the given arguments; returns what it printed.
std::string chromium(const std::vector<std::string>& args, const std::string& profile) {
    int out[2];
    if (::pipe(out) != 0) return "";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        std::vector<std::string> all = {"chromium",
                                        "--headless",
                                        "--no-sandbox",
                                        "--disable-gpu",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--no-first-run",
                                        "--allow-file-access-from-files",
                                        "--user-data-dir=" + profile};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv("/usr/bin/chromium", argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

// Loads the frameset, then every page the report links to, one by one, and
// lists their frames, pictures and links.
const char* kHarness = R"(<!DOCTYPE html><html><body>
<iframe id="f" src="frame.htm" width="1000" height="700"></iframe>
<iframe id="g" width="1000" height="700"></iframe>
<pre id="out"></pre>
<script>
const out = [];
const wait = ms => new Promise(r => setTimeout(r, ms));
function survey(doc, where) {
  doc.querySelectorAll('img').forEach(img => out.push('img ' + where + ' ' + img.getAttribute('src') + ' ' +
      (img.complete && img.naturalWidth > 0 ? 'shown' : 'BROKEN')));
  doc.querySelectorAll('a[href]').forEach(a => out.push('href ' + where + ' ' + a.getAttribute('href')));
  out.push('scripts ' + where + ' ' + doc.querySelectorAll('script').length);
  out.push('text ' + where + ' ' + JSON.stringify(doc.body ? doc.body.textContent.slice(0, 400) : ''));
}
async function run() {
  await wait(1500);
  const top = document.getElementById('f').contentWindow;
  out.push('frames ' + top.frames.length);
  const pages = new Set();
  for (let i = 0; i < top.frames.length; i++) {
    const w = top.frames[i];
    out.push('frame ' + w.name + ' ' + w.location.pathname.split('/').pop());
    survey(w.document, w.location.pathname.split('/').pop());
    w.document.querySelectorAll('a[href]').forEach(a => {
      const h = a.getAttribute('href');
      if (/^[^:\/]+\.htm$/.test(h)) pages.add(h);
    });
  }
  const g = document.getElementById('g');
  for (const p of pages) {
    g.src = p;
    await new Promise(r => { g.onload = r; });
    await wait(50);
    survey(g.contentWindow.document, p);
  }
  out.push('pwned ' + (window.pwned ? 'yes' : 'no'));
  document.getElementById('out').textContent = out.join('\n');
}
run();
</script></body></html>
)";

TEST(ReportInABrowser, FramesPicturesAndLinksResolve) {
    if (!fs::exists("/usr/bin/chromium")) GTEST_FAIL() << "chromium is not installed (./test.sh installs it)";
    std::string pattern = (fs::temp_directory_path() / "vt-browser-XXXXXX").string();
    const std::string folder = mkdtemp(pattern.data());
    Session s;
    s.project.working_folder = folder;
    auto add = [&s](const char* title, const char* url, const char* source, std::int32_t kind, std::int32_t state) {
        auto r = create_record();
        r->title = Text(title);
        r->url = Text(url);
        r->source_url = Text(source);
        r->kind_flags = kind;
        r->state_flags = state;
        s.table.append_record(std::move(r));
    };
    add("<script>parent.parent.parent.pwned=1</script>", "http://s.h/", "******", LINK_PAGE | LINK_RETRIEVED,
        STATE_TAKEN);
    add("ページ A", "http://s.h/a.htm", "http://s.h/", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN);
    add("Missing", "http://s.h/m.htm", "http://s.h/", LINK_PAGE, STATE_TAKEN | STATE_BAD | STATE_NOT_FOUND);
    add("Picture", "http://s.h/p.gif", "http://s.h/", LINK_IMAGE | LINK_RETRIEVED, STATE_TAKEN);
    add("Form", "http://s.h/f.htm", "http://s.h/a.htm", LINK_PAGE | LINK_HAS_FORM | LINK_RETRIEVED, STATE_TAKEN);
    add("Mail", "mailto:me@s.h", "http://s.h/a.htm", LINK_MAIL, 0);
    ASSERT_EQ(generate_report(s), 1);
    std::ofstream(folder + "/harness.htm") << kHarness;

    const std::string page = chromium(
        {"--virtual-time-budget=20000", "--dump-dom", "file://" + folder + "/harness.htm"}, folder + "/profile");
    // What the harness found, without its own script text.
    const std::size_t from = page.find("<pre id=\"out\">");
    ASSERT_NE(from, std::string::npos) << page.substr(0, 2000);
    const std::string dom = page.substr(from, page.find("</pre>", from) - from);
    ASSERT_NE(dom.find("frames 2"), std::string::npos) << dom.substr(0, 2000);
    EXPECT_NE(dom.find("frame menu menu.htm"), std::string::npos);
    EXPECT_NE(dom.find("frame main intro.htm"), std::string::npos);
    EXPECT_EQ(dom.find("BROKEN"), std::string::npos) << dom;
    EXPECT_NE(dom.find("img intro.htm vellum.jpg shown"), std::string::npos);
    EXPECT_NE(dom.find("img 1.htm tick.gif shown"), std::string::npos);
    EXPECT_NE(dom.find("pwned no"), std::string::npos);
    EXPECT_NE(dom.find("&lt;script&gt;parent.parent.parent.pwned=1&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(dom.find("ページ A"), std::string::npos);
    // Every page and picture the report refers to is a file in the folder.
    std::set<std::string> referred;
    const std::regex ref(R"((?:href|img) \S+ (\S+))");
    std::regex_iterator<std::string::const_iterator> it(dom.begin(), dom.end(), ref);
    for (; it != std::regex_iterator<std::string::const_iterator>(); ++it) {
        const std::string target = (*it)[1];
        if (target.find(':') == std::string::npos) referred.insert(target);
    }
    EXPECT_GT(referred.size(), 20u);
    for (const std::string& target : referred) EXPECT_TRUE(fs::exists(folder + "/" + target)) << target;

    fs::create_directories(VT_ARTIFACTS);
    chromium({"--window-size=1100,700", "--screenshot=" + std::string(VT_ARTIFACTS) + "/report.png",
              "file://" + folder + "/frame.htm"},
             folder + "/profile");
    EXPECT_TRUE(fs::exists(std::string(VT_ARTIFACTS) + "/report.png"));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vt
