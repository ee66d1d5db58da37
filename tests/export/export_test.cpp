// The exports of a table built by hand: formats by extension, HTTP dates as
// sitemap dates, hostile crawled text read back by Python's own parsers,
// and the sitemap split at the protocol's 50,000 URLs.

#include <gtest/gtest.h>

#include <filesystem>

#include "../store/temp_folder.h"
#include "core/session.h"
#include "export/map_export.h"
#include "run_program.h"

namespace vt {
namespace {

using testing::run_program;
using testing::TempFolder;

// Builds a record from the given fields and appends it to the session's table. It returns the
// pointer the table hands back, so a caller can go on to set modified_text, detail or size_text on
// the stored record.
LinkRecord* add(Session& s, const std::string& url, std::int32_t kind, std::int32_t state = 0,
                const std::string& title = "t", const std::string& source = "http://s.test/") {
    auto r = create_record();
    r->url = Text(url);
    r->kind_flags = kind;
    r->state_flags = state;
    r->title = Text(title);
    r->source_url = Text(source);
    return s.table.append_record(std::move(r));
}

// The extension is matched case-insensitively and only in the last path component. "a.b/map.Xml"
// is a sitemap while "dir.csv/links" has no format, and a bare ".csv" with no name before it has
// none either.
TEST(Export, FormatFollowsTheExtension) {
    const std::pair<const char*, std::optional<ExportFormat>> cases[] = {
        {"links.csv", ExportFormat::csv},
        {"out/LINKS.CSV", ExportFormat::csv},
        {"map.json", ExportFormat::json},
        {"sitemap.xml", ExportFormat::sitemap},
        {"a.b/map.Xml", ExportFormat::sitemap},
        {"links.txt", std::nullopt},
        {"links", std::nullopt},
        {"dir.csv/links", std::nullopt},
        {".csv", std::nullopt},
    };
    for (const auto& [path, format] : cases) EXPECT_EQ(export_format_of(path), format) << path;
}

// The three HTTP date forms (RFC 1123, RFC 850 and asctime) all give the same W3C date. A
// two-digit year of 94 becomes 1994 and 69 becomes 2069. Impossible calendar days, hour 24, a
// missing time, a trailing field other than GMT, free text and the empty string all give nullopt.
TEST(Export, HttpDatesBecomeW3cDates) {
    const std::pair<const char*, const char*> cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37+00:00"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37+00:00"},
        {"Sun Nov  6 08:49:37 1994", "1994-11-06T08:49:37+00:00"},
        {"Sunday, 06-Nov-69 08:49:37 GMT", "2069-11-06T08:49:37+00:00"},
        {"Thu, 29 Feb 2024 23:59:59 GMT", "2024-02-29T23:59:59+00:00"},
        {"Wed, 29 Feb 2023 10:00:00 GMT", nullptr},  // not a leap year
        {"Sun, 06 Nov 1994 24:00:00 GMT", nullptr},
        {"Sun, 31 Apr 1994 08:49:37 GMT", nullptr},
        {"Sun, 06 Nov 1994", nullptr},
        {"06 Nov 1994 08:49:37 12", nullptr},
        {"yesterday", nullptr},
        {"", nullptr},
    };
    for (const auto& [http, w3c] : cases) {
        const std::optional<std::string> got = w3c_date(http);
        if (w3c)
            EXPECT_EQ(got, std::optional<std::string>(w3c)) << http;
        else
            EXPECT_EQ(got, std::nullopt) << http;
    }
}

// Crawled text of every awkward sort, read back by Python's csv, json and
// xml modules and compared field by field.
TEST(Export, CrawledTextSurvivesEachFormat) {
    Session s;
    s.run.start_url = "http://s.test/";
    // The home record's modified_text is the only date here, and it comes back as its lastmod in
    // the expectations below.
    add(s, "http://s.test/", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN, "Home", "******")->modified_text =
        Text("Sun, 06 Nov 1994 08:49:37 GMT");
    add(s, "http://s.test/q?a=1&b=<2>", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN, "a, \"b\"\r\nc\td");
    // The title holds two bytes that cannot start UTF-8, an embedded NUL and a truncated sequence.
    // The JSON expected below shows each of these as U+FFFD, with the valid characters kept.
    add(s, "http://s.test/bytes", LINK_PAGE | LINK_RETRIEVED, 0,
        std::string("\xff\xfe ok \xe6\x97\xa5\xe6\x9c\xac") + std::string("\0x", 2) + "\xe6\x97");
    add(s, "http://s.test/missing", LINK_PAGE, STATE_BAD | STATE_NOT_FOUND | STATE_TAKEN)->detail = Text("404");
    add(s, "http://s.test/old", LINK_PAGE, STATE_BAD | STATE_MOVED)->detail = Text("移動: http://s.test/new");
    LinkRecord* form = add(s, "http://s.test/form", LINK_PAGE | LINK_RETRIEVED | LINK_HAS_FORM);
    form->detail = Text("<FORM ACTION=\"x\"");
    form->size_text = Text("007");
    // A second record for the same URL, flagged LINK_DUPLICATE. The CSV then shows 2 rows for that
    // URL, and its size_text of 1234 is written as a JSON number.
    add(s, "http://s.test/q?a=1&b=<2>", LINK_PAGE | LINK_RETRIEVED | LINK_DUPLICATE, STATE_TAKEN, "again",
        "http://s.test/form")
        ->size_text = Text("1234");
    add(s, "mailto:me@s.test", LINK_MAIL, 0, "Mail");
    add(s, "http://elsewhere.test/", LINK_PAGE | LINK_EXTERNAL | LINK_RETRIEVED, 0, "Out");
    add(s, "http://s.test/later.gif", LINK_IMAGE);
    add(s, "http://s.test/slow", LINK_PAGE, STATE_TIMEOUT);

    TempFolder t;
    // Each format must succeed and report exactly one written file, the one asked for.
    for (const char* name : {"m.csv", "m.json", "m.xml"}) {
        const ExportOutcome done = export_map(s, t.file(name), *export_format_of(name));
        ASSERT_TRUE(done.ok) << name;
        EXPECT_EQ(done.written, std::vector<std::string>{t.file(name)});
    }
    // Read in threes: a field, the URL whose entry is checked, and the expected value. Values are
    // written as JSON literals, except lastmod, which is plain text, and an empty lastmod means no
    // date is written.
    const std::vector<std::string> expect = {
        "title",
        "http://s.test/q?a=1&b=<2>",
        R"("a, \"b\"\r\nc\td")",
        "rows",
        "http://s.test/q?a=1&b=<2>",
        "2",
        "title",
        "http://s.test/bytes",
        R"("\ufffd\ufffd ok \u65e5\u672c\ufffdx\ufffd")",
        "source",
        "http://s.test/",
        "null",
        "outcome",
        "http://s.test/missing",
        R"("not_found")",
        "detail",
        "http://s.test/missing",
        R"("404")",
        "outcome",
        "http://s.test/old",
        R"("moved")",
        "detail",
        "http://s.test/old",
        R"("移動: http://s.test/new")",
        "detail",
        "http://s.test/form",
        "null",  // a FORM tag is not an answer
        "size",
        "http://s.test/form",
        R"("007")",
        "outcome",
        "mailto:me@s.test",
        R"("not_fetched")",
        "outcome",
        "http://s.test/later.gif",
        R"("unchecked")",
        "outcome",
        "http://s.test/slow",
        R"("timed_out")",
        "kind",
        "http://s.test/later.gif",
        R"("image")",
        "external",
        "http://elsewhere.test/",
        "true",
        "lastmod",
        "http://s.test/",
        "1994-11-06T08:49:37+00:00",
        "lastmod",
        "http://s.test/bytes",
        "",
    };
    // The checker runs in "map" mode with the three files and the start URL, followed by every
    // triple.
    std::vector<std::string> args = {"python3",        VT_CHECK_EXPORTS, "map",           t.file("m.csv"),
                                     t.file("m.json"), t.file("m.xml"),  "http://s.test/"};
    args.insert(args.end(), expect.begin(), expect.end());
    // Exit status 0 means every triple matched, and standard error carries the checker's account
    // of any mismatch.
    const auto checked = run_program(args);
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
    // The duplicate's size is a number in JSON.
    EXPECT_NE(t.read("m.json").find("\"size\": 1234,"), std::string::npos);
}

TEST(Export, SitemapSplitsAboveFiftyThousandUrls) {
    // Exactly kSitemapUrlsPerFile pages fit one file. One page more splits the output into two
    // numbered parts, with the requested name listed last in written.
    for (const std::size_t pages : {kSitemapUrlsPerFile, kSitemapUrlsPerFile + 1}) {
        SCOPED_TRACE(pages);
        Session s;
        for (std::size_t i = 0; i < pages; ++i)
            add(s, "http://s.test/p" + std::to_string(i) + ".htm?a=1&b='x'", LINK_PAGE | LINK_RETRIEVED);
        // Not in a sitemap: duplicates, other hosts, failures, images.
        add(s, "http://s.test/p0.htm?a=1&b='x'", LINK_PAGE | LINK_RETRIEVED | LINK_DUPLICATE);
        add(s, "http://other.test/", LINK_PAGE | LINK_EXTERNAL | LINK_RETRIEVED);
        add(s, "http://s.test/bad.htm", LINK_PAGE, STATE_BAD | STATE_NOT_FOUND);
        add(s, "http://s.test/pic.gif", LINK_IMAGE | LINK_RETRIEVED);
        TempFolder t;
        const ExportOutcome done = export_map(s, t.file("sitemap.xml"), ExportFormat::sitemap);
        ASSERT_TRUE(done.ok);
        const std::vector<std::string> split = {t.file("sitemap-1.xml"), t.file("sitemap-2.xml"),
                                                t.file("sitemap.xml")};
        EXPECT_EQ(done.written, pages > kSitemapUrlsPerFile ? split : std::vector<std::string>{t.file("sitemap.xml")});
        // The checker counts the URLs across all sitemap files against pages, so any of the four
        // excluded records that leaked in would fail it.
        const auto checked = run_program(
            {"python3", VT_CHECK_EXPORTS, "sitemap", t.file("sitemap.xml"), "http://s.test/", std::to_string(pages)});
        EXPECT_EQ(checked.exit_code, 0) << checked.err;
    }
}

TEST(Export, AFileThatCannotBeWrittenIsReported) {
    Session s;
    add(s, "http://s.test/", LINK_PAGE | LINK_RETRIEVED, 0, "Home", "******");
    TempFolder t;
    // A missing parent folder fails the export, and failed names the exact path that could not be
    // written.
    const ExportOutcome missing_folder = export_map(s, t.file("no/such/folder.csv"), ExportFormat::csv);
    EXPECT_FALSE(missing_folder.ok);
    EXPECT_EQ(missing_folder.failed, t.file("no/such/folder.csv"));
    // A folder in the file's place stays as it was.
    std::filesystem::create_directory(t.file("taken.json"));
    t.write("taken.json/inside", "kept");
    EXPECT_FALSE(export_map(s, t.file("taken.json"), ExportFormat::json).ok);
    EXPECT_EQ(t.read("taken.json/inside"), "kept");
}

}  // namespace
}  // namespace vt
