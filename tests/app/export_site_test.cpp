// The headless command maps a scripted site served on 127.0.0.1 and exports
// it; Python's csv, json and xml modules read the exports back.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "../export/run_program.h"
#include "web_server.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::WebServer;

// A fresh folder under the system's temporary directory, removed with all its content when the
// object is destroyed.
struct Folder {
    std::string path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "vt-export-XXXXXX").string();
        path = mkdtemp(pattern.data());
        // The owner may do anything, while group and others may read and enter, so another process
        // can serve or read its files.
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    ~Folder() { fs::remove_all(path); }
    void write(const std::string& name, const std::string& content) const {
        // Parent folders are made first, so a name such as "site/index.htm" works in an empty
        // folder.
        fs::create_directories(fs::path(path + "/" + name).parent_path());
        std::ofstream(path + "/" + name, std::ios::binary) << content;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path + "/" + name, std::ios::binary);
        // A missing file reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST(ExportSite, ExportsOfAMappedSiteParseAndAgree) {
    Folder site, work;
    site.write("site/index.htm",
               "<html><head><title>Fixture home</title></head><body>\n"
               "<a href=\"a.htm\">Link A</a> <a href=\"b.htm\">Page B</a> <a href=\"q.htm?x=1&y=2\">Query</a>\n"
               "<a href=\"missing.htm\">Missing</a> <img src=\"pic.gif\" alt=\"Picture\">\n"
               "<a href=\"mailto:me@s.test\">Mail</a> <a href=\"http://www.example.invalid/x.htm\">Elsewhere</a>\n"
               "</body></html>\n");
    site.write("site/a.htm", "<html><title>A, &quot;quoted&quot; &amp; page</title></html>");
    site.write("site/b.htm", "<html><title>Page B</title><a href=\"a.htm\">A again</a></html>");
    site.write("site/q.htm", "<html><title>Query page</title></html>");
    // The image is 13 bytes, which the expected size below checks.
    site.write("site/pic.gif", std::string("GIF89a\1\0\1\0\0\0\0;", 13));
    // The server sends this as the page's Last-Modified.
    const utimbuf when{981173106, 981173106};  // 2001-02-03 04:05:06 UTC
    ::utime((site.path + "/site/b.htm").c_str(), &when);
    WebServer server(site.path, site.path + "/site");
    ASSERT_TRUE(server.running());
    const std::string base = server.base() + "/";

    // The exports name a subfolder out/ that does not exist yet, so this first run maps the site
    // but cannot write them.
    const auto mapped = run_program({VT_BINARY, "--map", base + "index.htm", "--scope=site", "--export",
                                     "out/links.csv", "--export=out/links.json", "--export", "out/sitemap.xml"},
                                    work.path);
    fs::create_directories(work.path + "/out");  // the first run shows an unwritable export
    // Exit 2 reports the failed export even though the map itself finished, as the "Mapped" line
    // checked below shows.
    EXPECT_EQ(mapped.exit_code, 2) << mapped.err;
    EXPECT_NE(mapped.err.find("cannot write out/links.csv"), std::string::npos) << mapped.err;
    EXPECT_NE(mapped.out.find("Mapped"), std::string::npos) << mapped.out;

    // The map is in the project now: continuing it finds nothing new and
    // exports.
    const auto exported = run_program({VT_BINARY, "--continue", "--export", "out/links.csv", "--export=out/links.json",
                                       "--export", "out/sitemap.xml"},
                                      work.path);
    EXPECT_EQ(exported.exit_code, 1) << exported.err;  // the missing page and the unknown host
    // The continued run writes all three exports now that out/ exists.
    EXPECT_NE(exported.err.find("wrote out/sitemap.xml"), std::string::npos) << exported.err;

    // Triples of field, URL and expected value for the checker. Values are in JSON notation:
    // strings are quoted, while numbers, booleans and null are bare. a.htm counts 2 rows because
    // both index.htm and b.htm link to it, and b.htm's lastmod is the time set with utime above.
    const std::vector<std::string> expect = {
        "title",
        base + "a.htm",
        R"("A, \"quoted\" & page")",
        "rows",
        base + "a.htm",
        "2",
        "duplicate",
        base + "a.htm",
        "false",
        "source",
        base + "index.htm",
        "null",
        "title",
        base + "index.htm",
        R"("Fixture home")",
        "outcome",
        base + "missing.htm",
        R"("not_found")",
        "detail",
        base + "missing.htm",
        R"("404")",
        // No resolver answers in the test's namespace: the look-up times out.
        "outcome",
        "http://www.example.invalid/x.htm",
        R"("timed_out")",
        "external",
        "http://www.example.invalid/x.htm",
        "true",
        "outcome",
        "mailto:me@s.test",
        R"("not_fetched")",
        "kind",
        base + "pic.gif",
        R"("image")",
        "size",
        base + "pic.gif",
        "13",
        "outcome",
        base + "q.htm?x=1&y=2",
        R"("retrieved")",
        "lastmod",
        base + "b.htm",
        "2001-02-03T04:05:06+00:00",
        "rows",
        base + "pic.gif",
        "1",
    };
    // The checker receives its mode, the three export files, the server's base URL and then the
    // triples.
    std::vector<std::string> args = {"python3",
                                     VT_CHECK_EXPORTS,
                                     "map",
                                     work.path + "/out/links.csv",
                                     work.path + "/out/links.json",
                                     work.path + "/out/sitemap.xml",
                                     base};
    args.insert(args.end(), expect.begin(), expect.end());
    const auto checked = run_program(args);
    // On failure the CSV is printed along with the checker's errors.
    EXPECT_EQ(checked.exit_code, 0) << checked.err << work.read("out/links.csv");

    // Alone, --export writes the project in the folder as it is.
    const auto alone = run_program({VT_BINARY, "--export=again.csv"}, work.path);
    EXPECT_EQ(alone.exit_code, 0) << alone.err;
    // Written from the saved project alone, the CSV matches the one the continued run wrote byte
    // for byte.
    EXPECT_EQ(work.read("again.csv"), work.read("out/links.csv"));
    // An export into a folder that does not exist exits with 2.
    EXPECT_EQ(run_program({VT_BINARY, "--export", "no/such/folder.csv"}, work.path).exit_code, 2);
    Folder empty;
    // A folder with no project has nothing to export, which also exits with 2.
    const auto nothing = run_program({VT_BINARY, "--export", "links.csv"}, empty.path);
    EXPECT_EQ(nothing.exit_code, 2);
    EXPECT_NE(nothing.err.find("holds no links to export"), std::string::npos) << nothing.err;
}

}  // namespace
}  // namespace vt
