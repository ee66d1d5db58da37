/*
 * Tests of the project map file and the flows that open, create, save and delete it. The file is a
 * few KEY=value header lines ending at BODY=, followed by one line per record with its fields
 * between the markers <1> to <7>. write_project builds it from the session's table and the URL
 * field, and read_project replaces the table, load totals and can_continue from it. The Project
 * fixture keeps the file in a temporary folder named default.map and logs message boxes and load
 * progress as events. The tests check the exact bytes written, round trips of random and awkward
 * text, header parsing, skipped lines, failed writes and the file-choosing flows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <unistd.h>

#include "../stub_services.h"
#include "core/run.h"
#include "store/file_io.h"
#include "store/project_file.h"
#include "temp_folder.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {
namespace {

using testing::TempFolder;

struct Project {
    TempFolder folder;
    Session s;
    testing::StubServices ui{s};
    // write_project takes the start URL from the URL field stub, so changing url_box changes the
    // URL= line written.
    std::string url_box = "http://s.h/a/index.htm";
    std::vector<std::string> events;
    Project() {
        s.project.working_folder = folder.path;
        s.settings.project = "default.map";
        ui.on_url_field = [this] { return url_box; };
        // Boxes are logged as "box text | caption" so tests can compare both at once, and each
        // answer is 1.
        ui.on_message_box = [this](std::string_view text, std::string_view caption, BoxKind) {
            events.push_back("box " + std::string(text) + " | " + std::string(caption));
            return 1;
        };
        // Each progress report logs the number of records loaded so far.
        ui.on_load_progress = [this](const LoadTotals& t) {
            events.push_back("progress " + std::to_string(t.records));
        };
    }
    LinkRecord* add(std::unique_ptr<LinkRecord> r) { return s.table.append_record(std::move(r)); }
};

std::unique_ptr<LinkRecord> record(const char* title, const char* url, std::int32_t kind, std::int32_t state,
                                   const char* source) {
    auto r = create_record();
    r->title = Text(title);
    r->url = Text(url);
    r->kind_flags = kind;
    r->state_flags = state;
    // A null source leaves source_url absent; such a record is written with "******" in its source
    // field.
    if (source) r->source_url = Text(source);
    return r;
}

TEST(ProjectFile, WritesTheFormatByteForByte) {
    Project p;
    p.s.project.show_duplicates = 1;
    auto start = record("開始のURL", "http://s.h/a/index.htm", LINK_PAGE, STATE_TAKEN, "******");
    start->size_text = Text("3012");
    start->modified_text = Text("Mon, 01 Dec 2026");
    p.add(std::move(start));
    auto form = record("Form page", "http://s.h/a/f.htm", LINK_PAGE | LINK_HAS_FORM | LINK_RETRIEVED, 123456,
                       "http://s.h/a/index.htm");
    form->detail = Text("<FORM action=x");
    p.add(std::move(form));
    p.add(record("orphan", "http://s.h/o.htm", LINK_PAGE, 0, nullptr));
    ASSERT_EQ(write_project(p.s), 1);
    // The title is padded with blanks to 50 bytes, counted in bytes of its UTF-8 text, not in
    // characters.
    const std::string pad50 = std::string(50 - std::string("開始のURL").size(), ' ');
    EXPECT_EQ(p.folder.read("default.map"),
              "OWNER=Vellumtrek 104\nURL=http://s.h/a/index.htm\nPATH=//s.h/a\nEXTERNAL=1\nVERIFY=1\n"
              "VERIFYCGI=0\nFILENAME=0\nDUPLICATE=1\nSTATUS=0\nBODY=\n"
              "開始のURL" +
                  pad50 +
                  "<1>http://s.h/a/index.htm<2>   64<3>    4<4>******<5>3012<6><7>Mon, 01 Dec 2026\n"
                  "Form page" +
                  std::string(41, ' ') +
                  "<1>http://s.h/a/f.htm<2>  100<3>123456<4>http://s.h/a/index.htm<5><6><FORM action=x<7>\n"
                  "orphan" +
                  std::string(44, ' ') + "<1>http://s.h/o.htm<2>   64<3>    0<4>******<5><6><7>\n");
}

TEST(ProjectFile, RandomTablesComeBackAsTheyWere) {
    // Seed 5 makes every run draw the same 20 tables of 200 records. The titles cover empty,
    // blank, long UTF-8 and long ASCII text, and kinds range from -1000 up to 298999.
    std::mt19937 rng(5);
    const char* titles[] = {"", "   ", "Home", "日本語のタイトルがとても長い場合にはどうなるでしょうか本当に",
                            "A title that is much longer than fifty bytes in plain ASCII text"};
    for (int round = 0; round < 20; ++round) {
        Project p;
        std::vector<std::unique_ptr<LinkRecord>> expected;
        for (int i = 0; i < 200; ++i) {
            auto r = create_record();
            if (rng() % 7) r->title = Text(titles[rng() % 5]);
            if (rng() % 9) r->url = Text("http://s.h/" + std::to_string(rng() % 50) + ".htm");
            if (rng() % 9) r->source_url = Text("http://s.h/p" + std::to_string(rng() % 5) + ".htm");
            r->kind_flags = static_cast<std::int32_t>(rng() % 300000) - 1000;
            r->state_flags = static_cast<std::int32_t>(rng() % 0x2000);
            if (rng() % 2) r->size_text = Text(rng() % 3 ? std::to_string(rng()) : "");
            if (rng() % 3 == 0) r->detail = Text("移動: http://s.h/x/");
            if (rng() % 2) r->modified_text = Text("Tue, 02 Dec 2026 10:00:00 GMT");
            // The record itself moves into the table, so a field-by-field copy is kept to compare
            // against after the reload.
            auto copy = std::make_unique<LinkRecord>();
            copy->title = r->title;
            copy->url = r->url;
            copy->source_url = r->source_url;
            copy->size_text = r->size_text;
            copy->detail = r->detail;
            copy->modified_text = r->modified_text;
            copy->kind_flags = r->kind_flags;
            copy->state_flags = r->state_flags;
            expected.push_back(std::move(copy));
            p.add(std::move(r));
        }
        // Writing and reading back in the same session replaces the table with what the file
        // holds.
        ASSERT_EQ(write_project(p.s), 1);
        read_project(p.s);
        ASSERT_EQ(p.s.table.size(), expected.size());
        std::size_t i = 0;
        for (const LinkRecord* r = p.s.table.head(); r; r = r->next, ++i) {
            const LinkRecord& e = *expected[i];
            // The title: its first 50 characters, its own blanks kept and
            // no padding added.
            std::string title(e.title.view().substr(0, utf8_char_cut_length(e.title.view(), 50)));
            EXPECT_EQ(r->title.view(), title) << i;
            EXPECT_EQ(r->url.view(), e.url.view()) << i;
            // An absent source comes back as "******", the text written in its place.
            EXPECT_EQ(r->source_url.view(), e.source_url.present() ? e.source_url.view() : "******");
            EXPECT_EQ(r->kind_flags, e.kind_flags);
            EXPECT_EQ(r->state_flags, e.state_flags);
            // Absent texts come back empty: the file does not tell them apart.
            for (auto field : {&LinkRecord::size_text, &LinkRecord::detail, &LinkRecord::modified_text}) {
                EXPECT_TRUE((r->*field).present());
                EXPECT_EQ((r->*field).view(), (e.*field).view());
            }
        }
    }
}

TEST(ProjectFile, AnyTextInAnyFieldComesBack) {
    // Marker texts, line ends, the escape byte itself and blanks at the ends.
    const std::string texts[] = {"&lt;1&gt; decoded: <1>",
                                 "a<2>b<3>c<4>d",
                                 "<5><6><7>",
                                 "<7>",
                                 "<",
                                 "<1",
                                 "1>",
                                 "<8>",
                                 "line\nfeed\r",
                                 std::string("nul\0byte", 8),
                                 "\x10",
                                 "\x10l\x10s\x10",
                                 "  both ends  ",
                                 " ",
                                 "tail<",
                                 "日本語<2>"};
    Project p;
    for (const std::string& t : texts) {
        auto r = create_record();
        r->title = Text(t);
        r->url = Text("http://s.h/" + t);
        r->source_url = Text(t);
        r->size_text = Text(t);
        r->detail = Text(t);
        r->modified_text = Text(t);
        r->kind_flags = LINK_PAGE;
        p.add(std::move(r));
    }
    ASSERT_EQ(write_project(p.s), 1);
    // Every record is one line.
    const std::string file = p.folder.read("default.map");
    // Ten header lines (OWNER to BODY) plus one per record: line ends inside fields must have been
    // escaped.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 10 + static_cast<long>(std::size(texts)));
    read_project(p.s);
    ASSERT_EQ(p.s.table.size(), std::size(texts));
    const LinkRecord* r = p.s.table.head();
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(r->title.view(), t);
        EXPECT_EQ(r->url.view(), "http://s.h/" + t);
        EXPECT_EQ(r->source_url.view(), t);
        EXPECT_EQ(r->size_text.view(), t);
        EXPECT_EQ(r->detail.view(), t);
        EXPECT_EQ(r->modified_text.view(), t);
        EXPECT_EQ(r->kind_flags, LINK_PAGE);
        r = r->next;
    }
    // An older line with a DLE before any other byte reads as it stands,
    // and a line without escapes is written as before.
    std::string line = "t\x10x<1>http://s.h/\x10<2>64<3>0<4>******<5><6><7>";
    std::unique_ptr<LinkRecord> old = parse_record_line(line, Text(""));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->title.view(), "t\x10x");
    EXPECT_EQ(old->url.view(), "http://s.h/\x10");
    // A line without escapes is formatted as before: title padded to 50 bytes, kind and state
    // right-aligned in five columns.
    EXPECT_EQ(format_record_line(*parse_record_line("t<1>u<2>1<3>2<4>s<5>z<6>d<7>m", Text(""))),
              "t" + std::string(49, ' ') + "<1>u<2>    1<3>    2<4>s<5>z<6>d<7>m");
}

TEST(ProjectFile, HeaderRecognition) {
    Project p;
    p.s.project.show_duplicates = 7;
    // Keys are matched as whole keys at the line start: VERIFYCGI= is not VERIFY=, and the URL=
    // and BODY= inside values stay text. FILENAME reads 1 from "  1x", as atoi would. A line with
    // no key at its start falls back to finding a key anywhere in it.
    p.folder.write("default.map",
                   "OWNER=Vellumtrek 104\n"
                   "KEYWORDS=ignored\n"
                   "VERIFYCGI=1\n"                  // not read as VERIFY=
                   "FILENAME=  1x\n"                // blanks, digits, then the rest is ignored
                   "PATH=//s.h/a?URL=x\n"           // a whole key: PATH, though it holds "URL="
                   "URL=http://s.h/cgi?BODY=1/x\n"  // a whole key: its BODY= is text of the URL
                   "old STATUS=1\n"                 // no key at its start: a key anywhere, as older files were read
                   "VERIFY=0\n"
                   "BODY=\n"
                   "t<1>http://s.h/<2>64<3>0<4>******<5><6><7>\n");
    // A URL= line replaces this start URL.
    p.s.run.start_url = "kept";
    read_project(p.s);
    EXPECT_EQ(p.s.settings.verifycgi, 1);
    EXPECT_EQ(p.s.settings.verify, 0);
    EXPECT_EQ(p.s.project.show_duplicates, 7);  // a missing key keeps its value
    EXPECT_EQ(p.s.project.show_file_names, 1);
    EXPECT_EQ(p.s.project.show_status_icons, 1);
    EXPECT_EQ(*p.s.run.start_path, "//s.h/a?URL=x");
    EXPECT_EQ(*p.s.run.start_url, "http://s.h/cgi?BODY=1/x");
    ASSERT_EQ(p.s.table.size(), 1u);

    // A line with no key at its start that holds BODY= ends an older file's header.
    p.s.settings.verify = 7;
    // Here "old BODY= here" ends the header, so VERIFY=0 is read as a record line. It lacks the
    // markers and is skipped, which leaves verify at 7.
    p.folder.write("default.map", "OWNER=x\nold BODY= here\nVERIFY=0\nt<1>http://s.h/<2>64<3>0<4>******<5><6><7>\n");
    read_project(p.s);
    EXPECT_EQ(p.s.settings.verify, 7);  // VERIFY=0 is a malformed record line, skipped
    EXPECT_EQ(p.s.table.size(), 1u);

    // The start URL written is read back as it was, BODY= and all.
    p.url_box = "http://s.h/q?BODY=1&URL=2";
    ASSERT_EQ(write_project(p.s), 1);
    p.s.run.start_url.reset();
    read_project(p.s);
    EXPECT_EQ(*p.s.run.start_url, "http://s.h/q?BODY=1&URL=2");
    EXPECT_EQ(p.s.table.size(), 1u);
}

TEST(ProjectFile, RecordLinesWithMissingMarkersAreSkipped) {
    Project p;
    std::string body = "OWNER=x\nBODY=\n";
    // Any line missing a marker, and the empty line, is skipped, so two records remain. "abc"
    // reads as 0 and "  12" as 12, as atoi gives, and the trailing blanks after "date" are
    // dropped.
    const char* lines[] = {
        "a<1>http://s.h/a<2>64<3>0<4>******<5><6><7>",             // kept, empty fields
        "b<1>http://s.h/b<2>64<3>0<4>******<5><6>",                // no <7>
        "c<1>http://s.h/c<2>64<3>0<4>******<6><7>",                // no <5>
        "d http://s.h/d<2>64<3>0<4>******<5><6><7>",               // no <1>
        "e<1>http://s.h/e<2>abc<3>  12<4>src<5>9<6>404<7>date  ",  // odd numbers read as atoi does
        "",
    };
    for (const char* l : lines) body += std::string(l) + "\n";
    p.folder.write("default.map", body);
    read_project(p.s);
    ASSERT_EQ(p.s.table.size(), 2u);
    const LinkRecord* a = p.s.table.head();
    EXPECT_EQ(a->title.view(), "a");
    EXPECT_TRUE(a->size_text.present());
    EXPECT_TRUE(a->size_text.empty());
    const LinkRecord* e = a->next;
    EXPECT_EQ(e->kind_flags, 0);
    EXPECT_EQ(e->state_flags, 12);
    EXPECT_EQ(e->source_url.view(), "src");
    EXPECT_EQ(e->size_text.view(), "9");
    EXPECT_EQ(e->detail.view(), "404");
    EXPECT_EQ(e->modified_text.view(), "date");
}

TEST(ProjectFile, LoadTotalsAndContinuation) {
    Project p;
    std::string body = "BODY=\n";
    auto line = [](std::int32_t kind, std::int32_t state) {
        return "t<1>http://s.h/x<2>" + std::to_string(kind) + "<3>" + std::to_string(state) + "<4>******<5><6><7>\n";
    };
    body += line(LINK_PAGE, STATE_TAKEN);
    body += line(LINK_PAGE | LINK_RETRIEVED, 0);
    // A bad image counts only as bad. The total leaves bad links out: 2 pages, 1 image, 1 mail, 1
    // external and 100 ftp links give 105. Three records carry STATE_TAKEN.
    body += line(LINK_IMAGE, STATE_BAD | STATE_TAKEN);  // bad counts before image
    body += line(LINK_IMAGE, 0);
    body += line(LINK_MAIL, 0);
    body += line(LINK_PAGE | LINK_EXTERNAL, STATE_TAKEN);
    for (int i = 0; i < 100; ++i) body += line(LINK_FTP, 0);
    p.folder.write("default.map", body);
    read_project(p.s);
    const LinkTable& t = p.s.table;
    EXPECT_EQ(t.bad_links(), 1);
    EXPECT_EQ(t.image_links(), 1);
    EXPECT_EQ(t.ftp_links(), 100);
    EXPECT_EQ(t.external_links(), 1);
    EXPECT_EQ(t.taken_links(), 3);
    EXPECT_EQ(t.total_links(), 2 + 1 + 1 + 1 + 100);  // bad links are not added
    EXPECT_EQ(p.s.run.can_continue, 1);
    // Progress is reported every 51 records, so the 106 lines give reports at 51 and 102.
    EXPECT_EQ(p.events, (std::vector<std::string>{"progress 51", "progress 102"}));

    p.folder.write("default.map", "BODY=\n" + line(LINK_PAGE, 0));
    read_project(p.s);
    // A page not yet retrieved lets the map continue; once every page is retrieved, can_continue
    // is 0.
    EXPECT_EQ(p.s.run.can_continue, 1);  // an unfetched page: the map goes on
    p.folder.write("default.map", "BODY=\n" + line(LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN) + line(LINK_IMAGE, 0));
    read_project(p.s);
    EXPECT_EQ(p.s.run.can_continue, 0);  // every page fetched: a finished map
    // An empty file and a header with no records both give an empty table and a map that cannot
    // continue.
    for (const char* content : {"", "OWNER=x\nURL=http://s.h/\nBODY=\n"}) {
        p.folder.write("default.map", content);
        read_project(p.s);
        EXPECT_TRUE(p.s.table.empty());
        EXPECT_EQ(p.s.run.can_continue, 0);
    }
    std::filesystem::remove(p.folder.file("default.map"));
    read_project(p.s);  // a missing file is an empty project
    EXPECT_TRUE(p.s.table.empty());
}

TEST(ProjectFile, LongLinesAndLoadedTreeState) {
    Project p;
    auto r = record("form", "http://s.h/f.htm", LINK_PAGE | LINK_HAS_FORM, STATE_TAKEN, "******");
    // The record line runs far past 2048 bytes; the detail must come back whole, 6 bytes of "<FORM
    // " plus 3000.
    r->detail = Text("<FORM " + std::string(3000, 'x'));  // a record line far beyond 2048 bytes
    p.add(std::move(r));
    ASSERT_EQ(write_project(p.s), 1);
    read_project(p.s);
    ASSERT_EQ(p.s.table.size(), 1u);
    EXPECT_EQ(p.s.table.head()->detail.size(), 3006u);
    // The tree is rebuilt from the records: known, not fetched yet.
    EXPECT_EQ(p.s.table.url_tree_lookup("http://s.h/f.htm"), -1);
}

TEST(ProjectFile, AFailedWriteLeavesTheOldFile) {
    Project p;
    p.add(record("a", "http://s.h/a", LINK_PAGE, 0, "******"));
    ASSERT_EQ(write_project(p.s), 1);
    const std::string before = p.folder.read("default.map");
    p.add(record("b", "http://s.h/b", LINK_PAGE, 0, "******"));
    // The temporary file's place is taken, so the new file cannot be written.
    std::filesystem::create_directory(p.folder.file("default.map.tmp-" + std::to_string(::getpid())));
    EXPECT_EQ(write_project(p.s), 0);
    EXPECT_EQ(p.folder.read("default.map"), before);
    EXPECT_EQ(p.events.back(), "box プロジェクトファイルが書き込めません。 | エラー");
}

TEST(ProjectFlows, SaveAsAddsMapToANameWithoutExtension) {
    struct Case {
        const char* chosen;
        const char* saved;
    } cases[] = {
        {"site", "site.map"},
        {"/home/j.doe/maps/site", "/home/j.doe/maps/site.map"},  // a dot in a folder is no extension
        {"/home/j.doe/maps/site.old", "/home/j.doe/maps/site.old"},
        {"site.map", "site.map"},
        {".hidden", ".hidden.map"},
    };
    // ".map" is added only when the last path part has no dot after its first character. A dot in
    // a folder name does not count, and ".hidden" gets ".hidden.map".
    for (const Case& c : cases) EXPECT_EQ(with_map_extension(c.chosen), c.saved) << c.chosen;
}

TEST(ProjectFlows, OpenNewSaveAsAndDelete) {
    Project p;
    std::optional<std::string> answer;
    std::vector<TextId> titles;
    // The stub logs which dialog title was asked for and returns the answer set at that point;
    // nullopt stands for a cancelled dialog.
    p.ui.on_choose_file = [&](TextId title, bool, bool) {
        titles.push_back(title);
        return answer;
    };
    std::string window;
    p.ui.on_set_window_title = [&](std::string_view t) { window = t; };
    p.add(record("a", "http://s.h/a", LINK_PAGE, 0, "******"));

    answer = std::nullopt;  // cancelled: nothing changes
    EXPECT_EQ(open_project(p.s, true), 1);
    EXPECT_EQ(p.s.table.size(), 1u);

    // New with an unused name saves the current table to default.map first. It then empties the
    // table, forgets the start URL, marks the report out of date and puts the new name in the
    // window title.
    answer = "second.map";  // New with a name that does not exist: the old one is saved first
    p.s.settings.modrep = 0;
    EXPECT_EQ(open_project(p.s, false), 1);
    EXPECT_TRUE(p.s.table.empty());
    EXPECT_FALSE(p.s.run.start_url.has_value());
    EXPECT_EQ(p.s.settings.modrep, 1);
    EXPECT_EQ(window, "Vellumtrek - [second.map]");
    EXPECT_TRUE(file_exists(p.folder.file("default.map")));

    answer = "default.map";  // Open loads it back
    EXPECT_EQ(open_project(p.s, true), 1);
    EXPECT_EQ(p.s.table.size(), 1u);
    EXPECT_EQ(titles, (std::vector<TextId>{TXT_OPEN_PROJECT, TXT_NEW_PROJECT, TXT_OPEN_PROJECT}));

    answer = "copy";  // Save As: a name without an extension gets ".map"
    EXPECT_EQ(save_project_as(p.s), 1);
    EXPECT_EQ(*p.s.settings.project, "copy.map");
    EXPECT_EQ(p.folder.read("copy.map"), p.folder.read("default.map"));
    // A name in a folder that does not exist cannot be saved. A box is shown, and the project
    // keeps its previous name.
    answer = "no such folder/copy";  // not written: said, and the project stays
    EXPECT_EQ(save_project_as(p.s), 0);
    EXPECT_EQ(*p.s.settings.project, "copy.map");
    EXPECT_EQ(p.events.back().rfind("box ", 0), 0u);

    // Delete: the next project is default.map as it is on disk, and the
    // next save keeps what it holds.
    EXPECT_EQ(delete_project(p.s), 1);
    EXPECT_FALSE(file_exists(p.folder.file("copy.map")));
    EXPECT_EQ(*p.s.settings.project, "default.map");
    EXPECT_EQ(p.s.table.size(), 1u);
    EXPECT_EQ(window, "Vellumtrek - [default.map]");
    EXPECT_EQ(p.events.back(), "box プロジェクトを削除してよろしいですか? | 確認");
}

}  // namespace
}  // namespace vt
