/*
 * Tests reading and writing vellum.ini in the working folder. The Folder fixture gives each case a
 * fresh temporary folder, a Session pointed at it, and stub services for the message boxes.
 * Reading finds each line's key and holds numbers to their ranges. Text values keep everything
 * after the first "=". A delete key removes only plain file names in the folder. A write that
 * cannot make its temporary file leaves the old settings as they were.
 */
#include <gtest/gtest.h>

#include "../stub_services.h"
#include "store/file_io.h"
#include "store/settings_file.h"
#include "temp_folder.h"

#include <filesystem>
#include <map>
#include <unistd.h>

namespace vt {
namespace {

using testing::TempFolder;

struct Folder {
    TempFolder folder;
    Session s;
    testing::StubServices ui{s};
    Folder() { s.project.working_folder = folder.path; }
};

TEST(SettingsFile, DefaultsAreWrittenInOrder) {
    Folder f;
    // With no file, read_settings still returns 1 and leaves the defaults in place.
    ASSERT_EQ(read_settings(f.s), 1);  // no file: defaults
    f.s.settings.project = "default.map";
    // Browser is set to empty so its line appears; text settings left without a value, such as
    // proxy, lastfind and cafile, give no line at all.
    f.s.settings.browser = "";
    ASSERT_EQ(write_settings(f.s), 1);
    EXPECT_EQ(f.folder.read("vellum.ini"),
              "packcount=10\nbrowser=\nproject=default.map\nstate=1\nsort=1\ntimeout=4000\nport=8080\n"
              "external=1\nverify=1\nverifycgi=0\nversion=0\nupgrade=0\nupgradenew=0\nnews=0\nnext=1\n"
              "newwin=2\ncache=0\nmodrep=1\nhelp=0\nstart=0\nstart2=2\ntlsverify=1\nmaxpage=10485760\nanchors="
              "1\nhttp10=0\nhostconns=4\n");
}

TEST(SettingsFile, LinesAreRecognisedByTheirWholeKey) {
    struct Case {
        const char* line;
        const char* what;
        long expect;
    } cases[] = {
        {"packcount=7", "packcount", 7},
        {"  packcount=  12abc  ", "packcount", 12},
        {"packcount=99", "packcount", 20},  // more than 20 counts as 20
        {"packcount=0", "packcount", 1},    // no slot would ever be driven
        {"upgradenew=5", "upgradenew", 5},
        {"upgradenew=5", "upgrade", 0},  // "upgrade=" does not occur in it
        {"start2=3", "start2", 3},
        {"start2=3", "start", 0},
        {"verifycgi=1", "verifycgi", 1},
        {"verifycgi=1", "verify", 1},  // verify keeps its default
        {"timeout=-5", "timeout", 10},
        {"timeout=250000", "timeout", 250000},
        {"port=abc", "port", 0},
        {"xx newwin=3", "newwin", 3},     // no key at its start: a key anywhere, as older files were read
        {"xx next=4 sort=2", "sort", 4},  // ...the first in the older order, its value after the first "="
        {"xx next=4 sort=2", "next", 1},
        {"sort=1 next=5", "sort", 1},  // a whole key at the start wins
        {"sort=1 next=5", "next", 1},
        {"proxy=p.s.h:export=1", "port", 8080},  // "port=" inside a value is no key
        {"\tport=81", "port", 81},
        {"next=-3", "next", 1},  // numbers are held to their ranges
        {"next=120", "next", 99},
        {"port=70000", "port", 65535},
        {"timeout=3000000000", "timeout", 3600000},  // no negative timer from a wrapped number
        {"timeout=99999999999999999999999", "timeout", 3600000},
        {"packcount=99999999999999999999999", "packcount", 20},
        {"packcount=-99999999999999999999999", "packcount", 1},
        {"start2=9", "start2", 3},
        {"newwin=-1", "newwin", 0},
        {"maxpage=1048576", "maxpage", 1048576},
        {"maxpage=10", "maxpage", 65536},
        {"anchors=0", "anchors", 0},
        {"anchors=7", "anchors", 1},
    };
    // Each case gets its own folder holding a single line, so a field no line sets keeps its
    // default, as in "upgrade" staying 0.
    for (const Case& c : cases) {
        Folder f;
        f.folder.write("vellum.ini", std::string(c.line) + "\n");
        read_settings(f.s);
        const Settings& v = f.s.settings;
        // Every numeric field is collected under its key so each case can name the one field it
        // checks.
        const std::map<std::string, long> got = {
            {"packcount", v.packcount}, {"upgradenew", v.upgradenew}, {"upgrade", v.upgrade}, {"start2", v.start2},
            {"start", v.start},         {"verifycgi", v.verifycgi},   {"verify", v.verify},   {"timeout", v.timeout},
            {"port", v.port},           {"newwin", v.newwin},         {"sort", v.sort},       {"next", v.next},
            {"maxpage", v.maxpage},     {"anchors", v.anchors}};
        EXPECT_EQ(got.at(c.what), c.expect) << c.line << " -> " << c.what;
    }
}

TEST(SettingsFile, TextValuesAndTheDeleteKey) {
    Folder f;
    f.folder.write("victim.txt", "x");
    f.folder.write("vellum.ini",
                   "browser=/usr/bin/firefox --new=1\r\n"  // the value is everything after the first "="
                   "proxy=\n"
                   "cafile=/etc/ssl/export=1.pem\n"  // holds "port=": still the certificate file
                   "lastfind=a project=b\n"
                   "delete=victim.txt\n"
                   "delete=../outside.txt\n"
                   "delete=C:\\victim.txt\n"
                   "delete=/etc/passwd\n");
    // Names the file the ../outside.txt delete line would reach, one level above the temporary
    // folder.
    const std::string outside = f.folder.path + "/../outside.txt";
    read_settings(f.s);
    EXPECT_EQ(*f.s.settings.browser, "/usr/bin/firefox --new=1");
    EXPECT_EQ(*f.s.settings.cafile, "/etc/ssl/export=1.pem");
    EXPECT_EQ(f.s.settings.port, 8080);
    EXPECT_EQ(*f.s.settings.lastfind, "a project=b");
    EXPECT_FALSE(f.s.settings.project.has_value());
    // An empty proxy value is kept as present but empty, unlike a missing key, which leaves no
    // value.
    EXPECT_TRUE(f.s.settings.proxy.has_value());
    EXPECT_TRUE(f.s.settings.proxy->empty());
    // Only the plain name in the working folder is deleted; the path with "..", the Windows path
    // and /etc/passwd are refused.
    EXPECT_FALSE(file_exists(f.folder.file("victim.txt")));
    EXPECT_FALSE(f.s.settings.delete_file.has_value());  // nothing is stored
    EXPECT_TRUE(file_exists("/etc/passwd"));
    EXPECT_FALSE(is_plain_file_name("../outside.txt"));
    EXPECT_FALSE(is_plain_file_name("a/b"));
    EXPECT_TRUE(is_plain_file_name("old.dll"));
    EXPECT_FALSE(is_plain_file_name("C:\\old.dll"));
}

TEST(SettingsFile, RoundTripAndFailedWrite) {
    Folder f;
    Settings& v = f.s.settings;
    v.packcount = 3;
    v.browser = "/usr/bin/chromium";
    v.proxy = "proxy.s.h";
    v.timeout = 64000;
    v.newwin = 3;
    v.start2 = 1;
    v.lastfind = "検索";
    v.cafile = "/etc/company-ca.pem";
    v.tlsverify = 0;
    ASSERT_EQ(write_settings(f.s), 1);
    // The text just written is copied into a second, fresh folder, so the read side sees only what
    // the write put in the file.
    const std::string written = f.folder.read("vellum.ini");
    Folder g;
    g.folder.write("vellum.ini", written);
    read_settings(g.s);
    EXPECT_EQ(g.s.settings.packcount, 3);
    EXPECT_EQ(*g.s.settings.browser, "/usr/bin/chromium");
    EXPECT_EQ(*g.s.settings.proxy, "proxy.s.h");
    EXPECT_EQ(g.s.settings.timeout, 64000);
    EXPECT_EQ(g.s.settings.newwin, 3);
    EXPECT_EQ(g.s.settings.start2, 1);
    EXPECT_EQ(*g.s.settings.lastfind, "検索");
    // Directory was never set, so no line was written for it and the read back leaves it without a
    // value.
    EXPECT_FALSE(g.s.settings.directory.has_value());
    EXPECT_EQ(*g.s.settings.cafile, "/etc/company-ca.pem");
    EXPECT_EQ(g.s.settings.tlsverify, 0);

    std::string box;
    f.ui.on_message_box = [&](std::string_view text, std::string_view, BoxKind) {
        box = text;
        return 1;
    };
    // A folder sits where this process's temporary settings file would be made, so the write must
    // fail before the old file is touched.
    std::filesystem::create_directory(f.folder.file("vellum.ini.tmp-" + std::to_string(::getpid())));
    v.packcount = 9;
    EXPECT_EQ(write_settings(f.s), 0);
    // The failure shows the cannot-open message naming vellum.ini, and the file keeps the text
    // written earlier.
    EXPECT_EQ(box, " 'vellum.ini'が開けません。");
    EXPECT_EQ(f.folder.read("vellum.ini"), written);
}

}  // namespace
}  // namespace vt
