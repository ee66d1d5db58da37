// Saving over files the user has: their mode, owner and links are kept,
// files that may not be written are left as they are, nothing is left
// behind when a save fails or the process is killed, and the project and
// settings files of other programs or other systems are read safely.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "../stub_services.h"
#include "store/file_io.h"
#include "store/project_file.h"
#include "store/settings_file.h"
#include "temp_folder.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const std::string kOldProject =
    "OWNER=Vellumtrek 104\nURL=http://s.h/\nBODY=\nold<1>http://s.h/<2>64<3>0<4>******<5><6><7>\n";

struct Saving {
    TempFolder folder;
    Session s;
    testing::StubServices ui{s};
    std::vector<std::string> boxes;
    Saving() {
        s.project.working_folder = folder.path;
        s.settings.project = "default.map";
        ui.on_url_field = [] { return std::string("http://s.h/new/"); };
        // Each box text is recorded in order so a test can compare the whole list of messages
        // shown; the stub always answers 1.
        ui.on_message_box = [this](std::string_view text, std::string_view, BoxKind) {
            boxes.emplace_back(text);
            return 1;
        };
    }
    // Uses lstat rather than stat, so for a symbolic link this gives the link's own mode (S_ISLNK
    // holds) and not its target's; if the call fails, st stays zeroed and the mode reads as 0.
    mode_t mode(const std::string& name) const {
        struct stat st {};
        ::lstat(folder.file(name).c_str(), &st);
        return st.st_mode;
    }
    // Files whose name holds ".tmp-": what a save leaves behind.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> out;
        // The walk goes into subfolders too, so a leftover next to maps/site.map counts as well as
        // one in the working folder.
        for (const auto& e : fs::recursive_directory_iterator(folder.path))
            if (e.path().filename().string().find(".tmp-") != std::string::npos) out.push_back(e.path().string());
        return out;
    }
};

// Runs write_project with writes failing beyond `limit` bytes of a file, as
// they fail on a full disk.
int write_on_full_disk(Session& s, rlim_t limit) {
    // The previous limit is read first so both the soft limit and the signal handling can be put
    // back after the save.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = limit;
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignoring it makes
    // the write fail with EFBIG instead, so write_project sees an ordinary write error.
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit and handler are restored right after this call, so later tests and the fixture's
    // cleanup write without a size cap.
    const int written = write_project(s);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);
    return written;
}

TEST(SafeSave, TheFileSavedOverKeepsWhatItWas) {
    enum Box { none, cannot_write, not_a_project };
    // One save scenario: how the old file is prepared, how many records read_project should load
    // from it, what write_project returns, which message box appears, and what must hold
    // afterwards.
    struct Case {
        const char* what;
        std::function<void(Saving&)> prepare;
        std::size_t loaded;  // records read from it
        int result;
        Box box;
        std::function<void(Saving&)> check;
        bool full_disk = false;
    };
    // Builds a prepare step that writes the one-record old project and then sets its mode
    // explicitly; chmod is not masked by the umask, so the starting mode is exact.
    auto old_file = [](mode_t mode) {
        return [mode](Saving& t) {
            t.folder.write("default.map", kOldProject);
            ::chmod(t.folder.file("default.map").c_str(), mode);
        };
    };
    // Builds a check that the permission bits (07777 masks off the file-type bits) are still
    // `mode`, and that the content changed exactly when `replaced` is true.
    auto keeps = [](mode_t mode, bool replaced) {
        return [mode, replaced](Saving& t) {
            EXPECT_EQ(t.mode("default.map") & 07777, mode);
            EXPECT_EQ(t.folder.read("default.map") == kOldProject, !replaced);
        };
    };
    const Case cases[] = {
        {"a private file stays private", old_file(0600), 1, 1, none, keeps(0600, true)},
        {"a group-writable file keeps its mode against the umask", old_file(0664), 1, 1, none, keeps(0664, true)},
        {"a read-only file is refused and left", old_file(0444), 1, 0, cannot_write, keeps(0444, false)},
        {"a symbolic link is written through",
         [](Saving& t) {
             fs::create_directory(t.folder.file("maps"));
             t.folder.write("maps/site.map", kOldProject);
             ::chmod(t.folder.file("maps/site.map").c_str(), 0640);
             // The link target is relative, so it resolves against the folder holding default.map,
             // that is maps/site.map.
             fs::create_symlink("maps/site.map", t.folder.file("default.map"));
         },
         1, 1, none,
         [](Saving& t) {
             EXPECT_TRUE(S_ISLNK(t.mode("default.map")));
             EXPECT_NE(t.folder.read("maps/site.map").find("<1>http://s.h/0.htm<2>"), std::string::npos);
             EXPECT_EQ(t.mode("maps/site.map") & 07777, 0640u);
         }},
        {"a link to a file not made yet makes it",
         [](Saving& t) { fs::create_symlink("later.map", t.folder.file("default.map")); }, 0, 1, none,
         [](Saving& t) {
             EXPECT_TRUE(S_ISLNK(t.mode("default.map")));
             EXPECT_NE(t.folder.read("later.map").find("<1>http://s.h/0.htm<2>"), std::string::npos);
         }},
        {"a file of another program is not replaced",
         [](Saving& t) { t.folder.write("default.map", "127.0.0.1 localhost\n"); }, 0, 0, not_a_project,
         [](Saving& t) { EXPECT_EQ(t.folder.read("default.map"), "127.0.0.1 localhost\n"); }},
        {"a folder in the file's place", [](Saving& t) { fs::create_directory(t.folder.file("default.map")); }, 0, 0,
         not_a_project, [](Saving& t) { EXPECT_TRUE(fs::is_directory(t.folder.file("default.map"))); }},
        {"a pipe in the file's place does not block the load",
         [](Saving& t) { ::mkfifo(t.folder.file("default.map").c_str(), 0644); }, 0, 0, not_a_project,
         [](Saving& t) { EXPECT_TRUE(fs::is_fifo(t.folder.file("default.map"))); }},
        {"an empty file is a new project", [](Saving& t) { t.folder.write("default.map", ""); }, 0, 1, none,
         [](Saving& t) { EXPECT_NE(t.folder.read("default.map").find("<1>http://s.h/0.htm<2>"), std::string::npos); }},
        {"a full disk leaves the old file", old_file(0644), 1, 0, cannot_write, keeps(0644, false), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture per case, so every scenario starts from an empty temporary folder and an
        // empty boxes list.
        Saving t;
        c.prepare(t);
        read_project(t.s);  // as the program does first
        EXPECT_EQ(t.s.table.size(), c.loaded);
        // The full-disk case appends 2000 records instead of one, so the project written is far
        // longer than the 4096-byte limit and the write must fail partway through.
        for (int i = 0; i < (c.full_disk ? 2000 : 1); ++i) {
            auto r = create_record();
            r->title = Text("new");
            r->url = Text("http://s.h/" + std::to_string(i) + ".htm");
            t.s.table.append_record(std::move(r));
        }
        EXPECT_EQ(c.full_disk ? write_on_full_disk(t.s, 4096) : write_project(t.s), c.result);
        const std::string path = t.folder.file("default.map");
        // Indexed by the Box enum, so the order here must match none, cannot_write, not_a_project;
        // the not-a-project text is formatted with the full path of default.map.
        const std::vector<std::string> boxes[] = {
            {},
            {std::string(load_text(TXT_PROJECT_NOT_WRITTEN))},
            {format_text(load_text(TXT_NOT_A_PROJECT_FILE).data(), path.c_str())}};
        EXPECT_EQ(t.boxes, boxes[c.box]);
        c.check(t);
        // Checked in every case, failed saves included: no ".tmp-" file may be left anywhere under
        // the folder.
        EXPECT_TRUE(t.temporaries().empty());
    }
}

// Runs a check as a user that cannot read a file of mode 0200: the
// superuser reads every file, so it then runs as nobody in a child process.
// The check's answer: "" when all held.
std::string as_plain_user(std::string (*check)()) {
    // Without superuser rights the current user already cannot read a 0200 file, so the check runs
    // in this process.
    if (::geteuid() != 0) return check();
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    // The child does the check and reports through the pipe, so the parent keeps its own user and
    // group ids.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::string result = "no user change";
        // The group is dropped before the user: once setuid has given up the superuser, setgid
        // would no longer be allowed.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) result = check();
        // _exit follows so the child leaves without running the test framework's exit handlers or
        // flushing the parent's copied buffers.
        [[maybe_unused]] ssize_t n = ::write(pipe_fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string result;
    char buf[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    ::waitpid(child, nullptr, 0);
    return result;
}

TEST(SafeSave, AnUnreadableProjectIsNeverReplacedByAnEmptyOne) {
    auto run = []() -> std::string {
        Saving t;
        t.folder.write("default.map", kOldProject);
        ::chmod(t.folder.file("default.map").c_str(), 0200);  // writable, not readable
        // Guards the premise: if the file is still readable (for example the user change did not
        // take), the rest would prove nothing.
        if (::access(t.folder.file("default.map").c_str(), R_OK) == 0) return "readable";
        read_project(t.s);
        // An unreadable file must load no records, so the table starts empty and the append below
        // makes a project with one record.
        if (!t.s.table.empty()) return "loaded";
        auto r = create_record();
        r->url = Text("http://s.h/");
        t.s.table.append_record(std::move(r));
        // Both writing and deleting the file must be refused; the two refusals together are
        // expected to show the not-a-project message twice.
        if (write_project(t.s) != 0) return "written";
        if (may_delete_project_file(t.s) != 0) return "deletable";
        const std::string box =
            format_text(load_text(TXT_NOT_A_PROJECT_FILE).data(), t.folder.file("default.map").c_str());
        if (t.boxes != std::vector<std::string>{box, box}) return "messages";
        ::chmod(t.folder.file("default.map").c_str(), 0600);
        // The mode is reopened to 0600 only so the test can read the content back and compare it
        // byte for byte.
        if (t.folder.read("default.map") != kOldProject) return "changed";
        return "";
    };
    EXPECT_EQ(as_plain_user(run), "");
}

// Settings that could not be read are not replaced by the defaults.
TEST(SafeSave, UnreadableSettingsAreNeverReplacedByDefaults) {
    auto run = []() -> std::string {
        Saving t;
        t.folder.write("vellum.ini", "packcount=3\nproject=mine.map\n");
        ::chmod(t.folder.file("vellum.ini").c_str(), 0200);  // writable, not readable
        if (::access(t.folder.file("vellum.ini").c_str(), R_OK) == 0) return "readable";
        // read_settings reports failure here instead of taking the defaults, and write_settings
        // then refuses to put those defaults over the file.
        if (read_settings(t.s) != 0) return "read";
        if (write_settings(t.s) != 0) return "written";
        if (t.boxes != std::vector<std::string>{std::string(load_text(TXT_CANNOT_OPEN_SETTINGS))}) return "messages";
        ::chmod(t.folder.file("vellum.ini").c_str(), 0600);
        if (t.folder.read("vellum.ini") != "packcount=3\nproject=mine.map\n") return "changed";
        return "";
    };
    EXPECT_EQ(as_plain_user(run), "");
}

TEST(SafeSave, TheOwnerIsKeptWhereTheProcessMaySetIt) {
    // Only the superuser may give a file to another owner, so without it there is nothing to test.
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser gives files to others";
    Saving t;
    t.folder.write("default.map", kOldProject);
    ASSERT_EQ(::chown(t.folder.file("default.map").c_str(), 65534, 65534), 0);
    ::chmod(t.folder.file("default.map").c_str(), 0640);
    // After the save the file must still carry the uid, gid and mode given above, not those of the
    // process that wrote it; stat follows links, though none is made here.
    ASSERT_EQ(write_project(t.s), 1);
    struct stat st {};
    ::stat(t.folder.file("default.map").c_str(), &st);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SafeSave, SettingsThatMayNotBeWrittenAreLeft) {
    Saving t;
    t.folder.write("vellum.ini", "packcount=3\n");
    ::chmod(t.folder.file("vellum.ini").c_str(), 0444);
    t.s.settings.packcount = 9;
    EXPECT_EQ(write_settings(t.s), 0);
    EXPECT_EQ(t.boxes, (std::vector<std::string>{std::string(load_text(TXT_CANNOT_OPEN_SETTINGS))}));
    EXPECT_EQ(t.folder.read("vellum.ini"), "packcount=3\n");
    EXPECT_TRUE(t.temporaries().empty());
}

// A process killed between writing and renaming leaves its temporary file;
// the next start removes it, and only it.
TEST(SafeSave, TemporaryFilesOfKilledProcessesAreRemovedAtStart) {
    Saving t;
    t.folder.write("default.map", kOldProject);
    fs::create_directory(t.folder.file("maps"));
    t.folder.write("maps/site.map", kOldProject);
    pid_t killed[2];
    for (int i = 0; i < 2; ++i) {
        const std::string target = t.folder.file(i == 0 ? "default.map" : "maps/site.map");
        // Each child stands for a process killed mid-save: it starts a FileWriter on the target,
        // writes half a line, and dies by SIGKILL, so no destructor or cleanup of its own runs.
        killed[i] = ::fork();
        if (killed[i] == 0) {
            FileWriter out(target);
            out.write("OWNER=half written\n");
            ::raise(SIGKILL);
        }
        ::waitpid(killed[i], nullptr, 0);
    }
    // The leftover is named after the target plus ".tmp-" and the killed child's pid; the old
    // project beside it must be untouched.
    const std::string left = "default.map.tmp-" + std::to_string(killed[0]);
    ASSERT_TRUE(file_exists(t.folder.file(left)));
    EXPECT_EQ(t.folder.read("default.map"), kOldProject);
    // Kept: a live process's file, and files that are not ours.
    const std::string live = "vellum.ini.tmp-" + std::to_string(::getppid());
    const std::string users = "notes.txt.tmp-" + std::to_string(killed[0]);
    const std::string beside = "maps/other.map.tmp-" + std::to_string(killed[0]);
    for (const std::string& name : {live, users, beside}) t.folder.write(name, "x");

    // Pointing the project at maps/site.map makes the cleanup look beside it as well as in the
    // working folder; both killed children's leftovers are expected to go.
    t.s.settings.project = t.folder.file("maps/site.map");
    clean_up_after_crashes(t.s);
    EXPECT_FALSE(file_exists(t.folder.file(left)));
    EXPECT_FALSE(file_exists(t.folder.file("maps/site.map.tmp-" + std::to_string(killed[1]))));
    for (const std::string& name : {live, users, beside}) EXPECT_TRUE(file_exists(t.folder.file(name))) << name;
    EXPECT_EQ(t.folder.read("default.map"), kOldProject);
}

TEST(WorkingFolder, TheDesktopProgramWorksInAFolderOfItsOwn) {
    TempFolder t;
    const fs::path before = fs::current_path();
    fs::create_directory(t.file("started-here"));
    // The current folder is moved to started-here so the last check below can put a settings file
    // where the program was started.
    fs::current_path(t.file("started-here"));
    std::string error;
    // XDG_DATA_HOME first; made with the folders on the way.
    EXPECT_EQ(desktop_working_folder(t.file("xdg/data").c_str(), t.file("home").c_str(), error),
              t.file("xdg/data/vellumtrek"));
    EXPECT_TRUE(is_folder(t.file("xdg/data/vellumtrek")));
    // The new folder is made with only owner permissions, 0700.
    EXPECT_EQ(fs::status(t.file("xdg/data/vellumtrek")).permissions(), fs::perms::owner_all);
    // A relative XDG_DATA_HOME is ignored; then the home's .local/share.
    EXPECT_EQ(desktop_working_folder("relative", t.file("home").c_str(), error),
              t.file("home/.local/share/vellumtrek"));
    // A trailing slash on the home path gives the same result as without it.
    EXPECT_EQ(desktop_working_folder(nullptr, t.file("home/").c_str(), error), t.file("home/.local/share/vellumtrek"));
    // With neither variable set there is no folder, and the error text is filled in.
    EXPECT_FALSE(desktop_working_folder(nullptr, nullptr, error).has_value());
    EXPECT_FALSE(error.empty());
    // A file where the folder should be.
    t.write("blocked", "x");
    // A plain file at the XDG_DATA_HOME path blocks making the folder, and with no home to fall
    // back on there is no result.
    EXPECT_FALSE(desktop_working_folder(t.file("blocked").c_str(), nullptr, error).has_value());
    // A folder that already holds settings is the working folder.
    t.write("started-here/vellum.ini", "packcount=3\n");
    // A vellum.ini in the current folder makes the answer an empty string, even though
    // XDG_DATA_HOME is given.
    EXPECT_EQ(desktop_working_folder(t.file("xdg/data").c_str(), nullptr, error), "");
    // The earlier checks use EXPECT, which does not stop the test, so this line always runs and
    // the current folder is restored for later tests.
    fs::current_path(before);
}

TEST(LegacyText, WindowsJapaneseProjectsAndSettingsComeAsUtf8) {
    Saving t;
    // "日本語" and "検索" in the Windows Japanese code page; "表" ends in a
    // backslash byte.
    const std::string nihongo = "\x93\xfa\x96\x7b\x8c\xea", kensaku = "\x8c\x9f\x8d\xf5", hyou = "\x95\x5c";
    // Line ends mix CRLF and LF; the hyou bytes appear in the URL and in the detail field, and at
    // the end of a field just before "<7>".
    t.folder.write("default.map", "OWNER=Vellumtrek 104\r\nURL=http://s.h/" + hyou + "/\r\nBODY=\r\n" + nihongo +
                                      "<1>http://s.h/a<2>64<3>0<4>******<5><6>" + hyou +
                                      "<7>\r\n"
                                      "\xff\xfe<1>http://s.h/b<2>64<3>0<4>******<5><6><7>\n");
    read_project(t.s);
    ASSERT_EQ(t.s.table.size(), 2u);
    // The start URL is converted the same way as record fields, so the bytes inside it come out as
    // UTF-8.
    EXPECT_EQ(*t.s.run.start_url, "http://s.h/表/");
    EXPECT_EQ(t.s.table.head()->title.view(), "日本語");
    EXPECT_EQ(t.s.table.head()->detail.view(), "表");
    // Neither UTF-8 nor CP932: kept as it is.
    EXPECT_EQ(t.s.table.head()->next->title.view(), "\xff\xfe");

    t.folder.write("vellum.ini", "lastfind=" + kensaku +
                                     "\r\nproject=C:\\Maps\\site.map\r\n"
                                     "browser=C:\\Program Files\\Browser\\browser.exe\ncafile=\\\\server\\ca.pem\n");
    Session fresh;
    fresh.project.working_folder = t.folder.path;
    // A separate Session reads the settings so nothing carried over from the project read above
    // can hide a failure.
    read_settings(fresh);
    EXPECT_EQ(*fresh.settings.lastfind, "検索");
    // Windows paths name nothing here: the defaults stay.
    EXPECT_FALSE(fresh.settings.project.has_value());
    EXPECT_FALSE(fresh.settings.browser.has_value());
    EXPECT_FALSE(fresh.settings.cafile.has_value());
    // Text that is already plain ASCII passes through unchanged.
    EXPECT_EQ(legacy_to_utf8("plain"), "plain");
}

}  // namespace
}  // namespace vt
