// The headless command against a real web server: each scope, an
// interrupted and continued map, and a verification run, checked through
// the project file the command wrote.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "core/session.h"
#include "store/project_file.h"
#include "web_server.h"

namespace vt {
namespace {

using testing::WebServer;
namespace fs = std::filesystem;

// Makes a unique folder under the system's temporary directory; mkdtemp replaces the XXXXXX, and
// the folder is opened for reading and entering by group and others.
std::string temp_folder() {
    std::string pattern = (fs::temp_directory_path() / "vt-site-XXXXXX").string();
    std::string path = mkdtemp(pattern.data());
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
}

// Creates any missing parent folders, then writes the content as raw bytes.
void write(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// exit_code is -1 when the command did not exit normally.
struct Result {
    int exit_code;
    std::string output;
};

// Runs the command in a working folder; stopped with SIGINT after the delay
// when one is given. with_errors: standard error is in the output too.
Result run_command(const std::string& folder, const std::vector<std::string>& args, int interrupt_ms = -1,
                   bool with_errors = false) {
    // One pipe carries the child's output: the child writes into one end and the parent reads from
    // the other.
    int out[2];
    if (::pipe(out) != 0) return {-1, ""};
    const pid_t pid = ::fork();
    // In the child, standard output and, with with_errors, standard error are redirected to the
    // pipe before the program starts.
    if (pid == 0) {
        ::dup2(out[1], 1);
        if (with_errors) ::dup2(out[1], 2);
        ::close(out[0]);
        // A failed chdir exits with 126 and a failed execv with 127, so either failure shows as an
        // exit code that no test expects from the program.
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        // argv[0] is the binary's path, followed by the arguments and a closing null.
        std::vector<char*> argv{const_cast<char*>(VT_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VT_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The signal is sent once the delay has passed, whether or not the program has finished, and
    // before any output is read.
    if (interrupt_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(interrupt_ms));
        ::kill(pid, SIGINT);
    }
    // read returns 0 only once every write end is closed; the parent closed its copy above, so the
    // loop ends when the child exits.
    std::string output;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal gives -1, so an interrupted run reports an exit code only if it
    // handles SIGINT and exits.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The project the command left behind.
struct Project {
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Session s;
    // Reads default.map, the project name a working folder without settings ends up with, from the
    // given folder.
    explicit Project(const std::string& folder) {
        s.project.working_folder = folder;
        s.settings.project = "default.map";
        read_project(s);
    }
    std::map<std::string, const LinkRecord*> by_path(const std::string& base) const {
        std::map<std::string, const LinkRecord*> out;
        for (const LinkRecord* r = s.table.head(); r; r = r->next) {
            std::string u = r->url.str();
            if (u.rfind(base, 0) == 0) u = u.substr(base.size());
            out.emplace(u, r);  // the first record of each url
        }
        return out;
    }
};

// The site and its server are built once for the suite and shared by every test; each test's
// working folders are its own and are removed after it.
class Site : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new std::string(temp_folder());
        const std::string root = *folder_ + "/site";
        auto link = [](const char* href, const char* text) {
            return std::string("<a href=\"") + href + "\">" + text + "</a>\n";
        };
        // The start page links one level up, into a subfolder, to a missing page, to a mail
        // address, to another host and to a slow page, so each scope reaches a different part of
        // the site.
        write(root + "/docs/index.htm",
              "<html><head><title>Fixture home</title></head><body>\n" + link("a.htm", "Link to A") +
                  link("sub/b.htm", "Page B") + link("../outside.htm", "Outside") +
                  "<img src=\"pic.gif\" alt=\"Picture\">\n" + link("missing.htm", "Missing") +
                  link("mailto:me@s.h", "Mail") + link("http://www.example.invalid/x.htm", "Elsewhere") +
                  link("../slow/page.htm", "Slow") + "</body></html>\n");
        write(root + "/docs/a.htm",
              "<html><title>Page A</title>" + link("c.htm", "Page C") + link("index.htm", "Home") + "</html>");
        write(root + "/docs/c.htm", "<html><title>Page C</title></html>");
        write(root + "/docs/sub/b.htm", "<html><title>Page B</title>" + link("d.htm", "Page D") + "</html>");
        write(root + "/docs/sub/d.htm", "<html><title>Page D</title></html>");
        write(root + "/docs/pic.gif", std::string("GIF89a\1\0\1\0\0\0\0;", 13));
        write(root + "/outside.htm", "<html><title>Outside</title>" + link("other.htm", "Other") + "</html>");
        write(root + "/other.htm", "<html><title>Other</title></html>");
        // The extra location block throttles /slow/, so this padded page is still being fetched
        // when a run is interrupted 700 ms in.
        write(root + "/slow/page.htm", "<html><title>Slow</title>" + std::string(12000, ' ') + "</html>");
        server_ = new WebServer(*folder_, root, "    location /slow/ { limit_rate 4k; limit_rate_after 1; }\n");
    }
    static void TearDownTestSuite() {
        delete server_;
        fs::remove_all(*folder_);
        delete folder_;
    }
    // Each folder is recorded so that TearDown removes it even when the test fails.
    std::string working() {
        const std::string w = temp_folder();
        made_.push_back(w);
        return w;
    }
    void TearDown() override {
        for (const std::string& w : made_) fs::remove_all(w);
    }
    std::string start() const { return server_->base() + "/docs/index.htm"; }

    static std::string* folder_;
    static WebServer* server_;
    std::vector<std::string> made_;
};
// The static members are defined here; SetUpTestSuite fills them and TearDownTestSuite deletes
// them.
std::string* Site::folder_ = nullptr;
WebServer* Site::server_ = nullptr;

// Only the keys are kept, so sets of paths can be compared directly.
std::set<std::string> keys(const std::map<std::string, const LinkRecord*>& m) {
    std::set<std::string> out;
    for (const auto& [k, v] : m) out.insert(k);
    return out;
}

TEST_F(Site, EachScopeMapsWhatItShould) {
    ASSERT_TRUE(server_->running());
    // Every scope records the start page and everything it links to; only what lies beyond them
    // depends on the scope.
    const std::set<std::string> index_links = {
        "/docs/index.htm", "/docs/a.htm",       "/docs/sub/b.htm", "/outside.htm",
        "/docs/pic.gif",   "/docs/missing.htm", "mailto:me@s.h",   "http://www.example.invalid/x.htm",
        "/slow/page.htm"};
    struct Case {
        const char* scope;
        std::set<std::string> extra;  // beyond the start page and its links
        std::set<std::string> external;
    } cases[] = {
        {"page", {}, {"/outside.htm", "/slow/page.htm", "mailto:me@s.h", "http://www.example.invalid/x.htm"}},
        {"dir",
         {"/docs/c.htm"},
         {"/outside.htm", "/slow/page.htm", "mailto:me@s.h", "http://www.example.invalid/x.htm"}},
        {"subdirs",
         {"/docs/c.htm", "/docs/sub/d.htm"},
         {"/outside.htm", "/slow/page.htm", "mailto:me@s.h", "http://www.example.invalid/x.htm"}},
        {"site",
         {"/docs/c.htm", "/docs/sub/d.htm", "/other.htm"},
         {"mailto:me@s.h", "http://www.example.invalid/x.htm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        const std::string w = working();
        const Result r = run_command(w, {"--map", start(), "--scope", c.scope});
        EXPECT_EQ(r.exit_code, 1) << r.output;  // the missing page and the unknown host
        Project p(w);
        const auto found = p.by_path(server_->base());
        std::set<std::string> expected = index_links;
        // For "subdirs" the expected set is the nine index links plus c.htm and sub/d.htm, eleven
        // paths in all.
        expected.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(keys(found), expected);
        for (const auto& [path, rec] : found) {
            // LINK_EXTERNAL must be set for exactly the case's external paths and clear for all
            // others.
            EXPECT_EQ((rec->kind_flags & LINK_EXTERNAL) != 0, c.external.count(path) == 1) << path;
        }
        const LinkRecord* home = p.s.table.head();
        EXPECT_EQ(home->title.view(), "Fixture home");
        EXPECT_EQ(home->source_url.view(), "******");
        // The missing page carries both the bad flag and the not-found flag.
        EXPECT_EQ(found.at("/docs/missing.htm")->state_flags & (STATE_BAD | STATE_NOT_FOUND),
                  STATE_BAD | STATE_NOT_FOUND);
        // The test's network namespace has no resolver: the look-up gets no
        // answer, which is a time-out, not an unknown host.
        EXPECT_EQ(found.at("http://www.example.invalid/x.htm")->state_flags & (STATE_NO_HOST | STATE_TIMEOUT),
                  STATE_TIMEOUT);
        EXPECT_TRUE(found.at("/docs/pic.gif")->kind_flags & LINK_RETRIEVED);
        EXPECT_TRUE(found.at("/docs/pic.gif")->kind_flags & LINK_IMAGE);
        // A page is titled by its link until a scan reads its own title.
        EXPECT_EQ(found.at("/docs/a.htm")->title.view(), std::string(c.scope) == "page" ? "Link to A" : "Page A");
        EXPECT_TRUE(found.at("/docs/a.htm")->kind_flags & LINK_RETRIEVED);
        // The report line gives the failed path, its status in brackets and the page that links to
        // it.
        EXPECT_NE(r.output.find("missing.htm  [404]  on " + start()), std::string::npos) << r.output;
        // Records follow their pages: the start page's group comes first.
        EXPECT_EQ(home->next->url.str(), server_->base() + "/docs/a.htm");
    }
    // Scope 1: a page of a subdirectory is checked but not scanned.
    const std::string w = working();
    // With "dir", sub/b.htm lies below the start page's directory: it is fetched but flagged not
    // scanned, so d.htm, reachable only through it, is never seen.
    run_command(w, {"--map", start(), "--scope", "dir"});
    Project p(w);
    const auto found = p.by_path(server_->base());
    EXPECT_TRUE(found.at("/docs/sub/b.htm")->state_flags & STATE_NO_SCAN);
    EXPECT_EQ(found.count("/docs/sub/d.htm"), 0u);
}

TEST_F(Site, InterruptedMapsContinue) {
    const std::string w = working();
    // Interrupted 700 ms in, while the slow page is still downloading under the throttle.
    const Result first = run_command(w, {"--map", start(), "--scope", "site"}, 700);
    EXPECT_NE(first.output.find("Interrupted"), std::string::npos) << first.output;
    {
        Project p(w);
        // A can_continue of 1 is what allows --continue on the saved project.
        EXPECT_EQ(p.s.run.can_continue, 1);
        const auto found = p.by_path(server_->base());
        ASSERT_EQ(found.count("/slow/page.htm"), 1u);
        // The slow page is recorded but not retrieved, so the continued run still has work left.
        EXPECT_FALSE(found.at("/slow/page.htm")->kind_flags & LINK_RETRIEVED);
    }
    const Result second = run_command(w, {"--continue"});
    // Exit 1 again, because the missing page and the unreachable host are still bad.
    EXPECT_EQ(second.exit_code, 1) << second.output;
    EXPECT_NE(second.output.find("Mapped"), std::string::npos) << second.output;
    Project p(w);
    const auto found = p.by_path(server_->base());
    EXPECT_TRUE(found.at("/slow/page.htm")->kind_flags & LINK_RETRIEVED);
    EXPECT_TRUE(found.at("/other.htm")->kind_flags & LINK_RETRIEVED);
    // Nothing was found twice.
    std::set<std::string> urls;
    // Every URL outside the duplicate records appears only once, so the continued run added no
    // second copy.
    for (const LinkRecord* r = p.s.table.head(); r; r = r->next)
        if (!(r->kind_flags & LINK_DUPLICATE)) {
            EXPECT_TRUE(urls.insert(r->url.str()).second) << r->url.str();
        }
    // The same page-link pairs as a map made in one go.
    auto pairs = [](const Project& q) {
        std::multiset<std::pair<std::string, std::string>> out;
        for (const LinkRecord* r = q.s.table.head(); r; r = r->next) out.emplace(r->url.str(), r->source_url.str());
        return out;
    };
    const std::string whole = working();
    run_command(whole, {"--map", start(), "--scope", "site"});
    // The interrupted and continued map must hold the same pairs as a single run over the whole
    // site.
    EXPECT_EQ(pairs(p), pairs(Project(whole)));
}

TEST_F(Site, VerificationChecksEveryLinkAgain) {
    const std::string w = working();
    run_command(w, {"--map", start(), "--scope", "subdirs"});
    // The record count before verification, compared with the count after it.
    const std::size_t mapped = Project(w).s.table.size();
    // The missing page appears; verification finds it again, and adds nothing.
    write(*folder_ + "/site/docs/missing.htm", "<html>now here</html>");
    const Result r = run_command(w, {"--verify"});
    fs::remove(*folder_ + "/site/docs/missing.htm");
    Project p(w);
    // Verification checks the links again without adding records.
    EXPECT_EQ(p.s.table.size(), mapped);
    const auto found = p.by_path(server_->base());
    EXPECT_TRUE(found.at("/docs/missing.htm")->kind_flags & LINK_RETRIEVED);
    EXPECT_EQ(found.at("/docs/missing.htm")->state_flags & STATE_BAD, 0);
    // Exit 1 now comes from the external host alone, since the missing page has been found.
    EXPECT_EQ(r.exit_code, 1);  // the unknown host is still bad
}

TEST_F(Site, CrawledControlBytesReachTheTerminalEscaped) {
    // The title and the href carry ESC and BEL bytes that a terminal would act on.
    write(*folder_ + "/site/term/index.htm",
          "<html><title>T\x1b]0;owned\x07</title><a href=\"x\x1b[2J\x07y.htm\">clear</a></html>");
    const std::string w = working();
    const Result r =
        run_command(w, {"--map", server_->base() + "/term/index.htm", "--scope", "page", "--verbose"}, -1, true);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    // Neither raw byte reaches either stream.
    for (const char raw : {'\x1b', '\x07'}) EXPECT_EQ(r.output.find(raw), std::string::npos);
    // A URL holds no control byte: it is stored, requested and shown encoded.
    EXPECT_NE(r.output.find("/term/x%1B[2J%07y.htm  [404]"), std::string::npos) << r.output;
    Project p(w);
    EXPECT_NE(p.by_path(server_->base()).count("/term/x%1B[2J%07y.htm"), 0u);
    // A very long URL is cut.
    const std::string long_url = server_->base() + "/term/" + std::string(1000, 'L') + ".htm";
    const Result cut = run_command(working(), {"--map", long_url, "--scope", "page", "--verbose"}, -1, true);
    EXPECT_EQ(cut.output.find(std::string(400, 'L')), std::string::npos);
    // The shown URL ends in 200 L characters followed by "...", while no run of 400 appears
    // anywhere.
    EXPECT_NE(cut.output.find(std::string(200, 'L') + "...  [404]"), std::string::npos) << cut.output;
}

TEST_F(Site, FilesThatMayNotBeReplacedAreLeftAndTheCommandSaysSo) {
    // A copied vellum.ini naming a file that is no project.
    const std::string w = working();
    // The settings name notes.txt as the project, and notes.txt is not a project.
    write(w + "/vellum.ini", "project=notes.txt\n");
    write(w + "/notes.txt", "my notes\n");
    // The run is refused with exit 2 before any mapping, and the file keeps its content.
    const Result refused = run_command(w, {"--map", start(), "--scope", "page"}, -1, true);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.output.find("notes.txt"), std::string::npos) << refused.output;
    EXPECT_EQ(Project::read_file(w + "/notes.txt"), "my notes\n");
    EXPECT_FALSE(fs::exists(w + "/links.htm"));  // nothing ran

    // A read-only project: the run's map cannot be saved, which exit 2 says;
    // the file stays as it was, and the settings are still written.
    const std::string v = working();
    // A minimal project: the owner line, the URL and an empty body.
    const std::string old = "OWNER=Vellumtrek 104\nURL=" + start() + "\nBODY=\n";
    write(v + "/default.map", old);
    // The file is read-only for owner and group, so saving the map fails.
    fs::permissions(v + "/default.map", fs::perms::owner_read | fs::perms::group_read);
    const Result failed = run_command(v, {"--map", start(), "--scope", "page"}, -1, true);
    EXPECT_EQ(failed.exit_code, 2) << failed.output;
    // The expected text is the message that the project file cannot be written.
    EXPECT_NE(failed.output.find("プロジェクトファイルが書き込めません。"), std::string::npos) << failed.output;
    EXPECT_EQ(Project::read_file(v + "/default.map"), old);
    EXPECT_TRUE(fs::exists(v + "/vellum.ini"));

    // A report page that may not be replaced: the report failed, and is not
    // announced as written.
    const std::string u = working();
    write(u + "/links.htm", "my links\n");
    // links.htm may only be read by its owner, so the report cannot replace it.
    fs::permissions(u + "/links.htm", fs::perms::owner_read);
    const Result report = run_command(u, {"--map", start(), "--scope", "page"}, -1, true);
    EXPECT_EQ(report.exit_code, 2) << report.output;
    // The error names links.htm.
    EXPECT_NE(report.output.find("'links.htm'が開けません。"), std::string::npos) << report.output;
    EXPECT_EQ(report.output.find("report: frame.htm"), std::string::npos) << report.output;
    EXPECT_EQ(Project::read_file(u + "/links.htm"), "my links\n");
    EXPECT_TRUE(fs::exists(u + "/default.map"));  // the map itself is kept
}

TEST_F(Site, TheFolderOptionChoosesTheWorkingFolder) {
    const std::string here = working(), there = working();
    // Started in one folder with --folder naming another: every file goes to the other folder, and
    // the starting folder stays empty.
    const Result r = run_command(here, {"--folder", there, "--map", start(), "--scope", "page"});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    for (const char* name : {"default.map", "vellum.ini", "frame.htm", "links.htm", "1.htm"})
        EXPECT_TRUE(fs::exists(there + "/" + name)) << name;
    EXPECT_TRUE(fs::is_empty(here));
    // A --folder that does not exist exits with 2.
    EXPECT_EQ(run_command(here, {"--folder", here + "/missing", "--map", start()}).exit_code, 2);
}

// The desktop program, started with no window system but the offscreen one,
// and closed by SIGTERM as a session's end closes it.
TEST_F(Site, TheDesktopProgramKeepsItsFilesInAFolderOfItsOwn) {
    struct Case {
        bool settings_here;  // the current folder holds a vellum.ini
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        const std::string cwd = working(), data = working();
        // A project with one record titled Home, written only when the settings are in the current
        // folder.
        const std::string map =
            "OWNER=Vellumtrek 104\nURL=http://s.h/\nBODY=\nHome<1>http://s.h/<2>64<3>0<4>******<5><6><7>\n";
        if (c.settings_here) {
            write(cwd + "/vellum.ini", "state=0\n");
            write(cwd + "/default.map", map);
        }
        // With a vellum.ini in the current folder, the program works there; otherwise it works in
        // a folder of its own under XDG_DATA_HOME.
        const std::string folder = c.settings_here ? cwd : data + "/vellumtrek";
        const pid_t pid = ::fork();
        // The child starts the desktop program in cwd, with its data folder and the offscreen
        // platform set.
        if (pid == 0) {
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::setenv("XDG_DATA_HOME", data.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(VT_BINARY, VT_BINARY, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Signals are caught before the manual is installed; the window
        // saves the project and the settings when it closes.
        for (int waited = 0; waited < 20000 && !fs::exists(folder + "/manual/index.htm"); waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(pid, SIGTERM);
        // Before SIGTERM is sent, the wait above polls every 20 ms, for up to 20 s, for the manual
        // file.
        int status = 0;
        ::waitpid(pid, &status, 0);
        // SIGTERM must end the program normally with status 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(fs::exists(folder + "/vellum.ini"));
        if (c.settings_here) {
            // Closed at once, loaded or not: the map is still there.
            Project p(cwd);
            ASSERT_EQ(p.s.table.size(), 1u);
            EXPECT_EQ(p.s.table.head()->title.view(), "Home");
        } else {
            EXPECT_TRUE(fs::is_empty(cwd));
            // A folder the program creates for itself is owner-only: read, write and enter for the
            // owner, nothing for anyone else.
            EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
        }
    }
}

TEST_F(Site, UsageErrorsExitWithTwo) {
    const std::string w = working();
    // --map without a value.
    EXPECT_EQ(run_command(w, {"--map"}).exit_code, 2);
    EXPECT_EQ(run_command(w, {"--map", start(), "--scope", "world"}).exit_code, 2);
    EXPECT_EQ(run_command(w, {"--verify"}).exit_code, 2);  // an empty project
    // --continue with no project to continue.
    EXPECT_EQ(run_command(w, {"--continue"}).exit_code, 2);
    // A URL made only of spaces is blank.
    EXPECT_EQ(run_command(w, {"--map", "   "}).exit_code, 2);
    const Result help = run_command(w, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.output.find("--map URL"), std::string::npos);
    // The version line starts with the program's name and number.
    EXPECT_EQ(run_command(w, {"--version"}).output.rfind("Vellumtrek 1.04", 0), 0u);
}

}  // namespace
}  // namespace vt
