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

std::string temp_folder() {
    std::string pattern = (fs::temp_directory_path() / "vt-site-XXXXXX").string();
    std::string path = mkdtemp(pattern.data());
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
}

void write(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

struct Result {
    int exit_code;
    std::string output;
};

// Runs the command in a working folder; stopped with SIGINT after the delay
// when one is given.
Result run_command(const std::string& folder, const std::vector<std::string>& args, int interrupt_ms = -1) {
    int out[2];
    if (::pipe(out) != 0) return {-1, ""};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(VT_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VT_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (interrupt_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(interrupt_ms));
        ::kill(pid, SIGINT);
    }
    std::string output;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The project the command left behind.
struct Project {
    Session s;
    explicit Project(const std::string& folder) {
        s.project.working_folder = folder;
        s.settings.project = "default.map";
        read_project(s);
    }
    std::map<std::string, const LinkRecord*> by_path(const std::string& base) const {
        std::map<std::string, const LinkRecord*> out;
        for (const LinkRecord* r = s.table.link_head; r; r = r->next) {
            std::string u = r->url.str();
            if (u.rfind(base, 0) == 0) u = u.substr(base.size());
            out.emplace(u, r);  // the first record of each url
        }
        return out;
    }
};

class Site : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new std::string(temp_folder());
        const std::string root = *folder_ + "/site";
        auto link = [](const char* href, const char* text) {
            return std::string("<a href=\"") + href + "\">" + text + "</a>\n";
        };
        write(root + "/docs/index.htm", "<html><head><title>Fixture home</title></head><body>\n" +
                                            link("a.htm", "Link to A") + link("sub/b.htm", "Page B") +
                                            link("../outside.htm", "Outside") + "<img src=\"pic.gif\" alt=\"Picture\">\n" +
                                            link("missing.htm", "Missing") + link("mailto:me@s.h", "Mail") +
                                            link("http://www.example.invalid/x.htm", "Elsewhere") +
                                            link("../slow/page.htm", "Slow") + "</body></html>\n");
        write(root + "/docs/a.htm", "<html><title>Page A</title>" + link("c.htm", "Page C") + link("index.htm", "Home") + "</html>");
        write(root + "/docs/c.htm", "<html><title>Page C</title></html>");
        write(root + "/docs/sub/b.htm", "<html><title>Page B</title>" + link("d.htm", "Page D") + "</html>");
        write(root + "/docs/sub/d.htm", "<html><title>Page D</title></html>");
        write(root + "/docs/pic.gif", std::string("GIF89a\1\0\1\0\0\0\0;", 13));
        write(root + "/outside.htm", "<html><title>Outside</title>" + link("other.htm", "Other") + "</html>");
        write(root + "/other.htm", "<html><title>Other</title></html>");
        write(root + "/slow/page.htm", "<html><title>Slow</title>" + std::string(12000, ' ') + "</html>");
        server_ = new WebServer(*folder_, root, "    location /slow/ { limit_rate 4k; limit_rate_after 1; }\n");
    }
    static void TearDownTestSuite() {
        delete server_;
        fs::remove_all(*folder_);
        delete folder_;
    }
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
std::string* Site::folder_ = nullptr;
WebServer* Site::server_ = nullptr;

std::set<std::string> keys(const std::map<std::string, const LinkRecord*>& m) {
    std::set<std::string> out;
    for (const auto& [k, v] : m) out.insert(k);
    return out;
}

TEST_F(Site, EachScopeMapsWhatItShould) {
    ASSERT_TRUE(server_->running());
    const std::set<std::string> index_links = {"/docs/index.htm", "/docs/a.htm", "/docs/sub/b.htm", "/outside.htm",
                                               "/docs/pic.gif", "/docs/missing.htm", "mailto:me@s.h",
                                               "http://www.example.invalid/x.htm", "/slow/page.htm"};
    struct Case {
        const char* scope;
        std::set<std::string> extra;  // beyond the start page and its links
        std::set<std::string> external;
    } cases[] = {
        {"page", {}, {"/outside.htm", "/slow/page.htm", "mailto:me@s.h", "http://www.example.invalid/x.htm"}},
        {"dir", {"/docs/c.htm"}, {"/outside.htm", "/slow/page.htm", "mailto:me@s.h", "http://www.example.invalid/x.htm"}},
        {"subdirs", {"/docs/c.htm", "/docs/sub/d.htm"},
         {"/outside.htm", "/slow/page.htm", "mailto:me@s.h", "http://www.example.invalid/x.htm"}},
        {"site", {"/docs/c.htm", "/docs/sub/d.htm", "/other.htm"}, {"mailto:me@s.h", "http://www.example.invalid/x.htm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        const std::string w = working();
        const Result r = run_command(w, {"--map", start(), "--scope", c.scope});
        EXPECT_EQ(r.exit_code, 1) << r.output;  // the missing page and the unknown host
        Project p(w);
        const auto found = p.by_path(server_->base());
        std::set<std::string> expected = index_links;
        expected.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(keys(found), expected);
        for (const auto& [path, rec] : found) {
            EXPECT_EQ((rec->kind_flags & LINK_EXTERNAL) != 0, c.external.count(path) == 1) << path;
        }
        const LinkRecord* home = p.s.table.link_head;
        EXPECT_EQ(home->title.view(), "Fixture home");
        EXPECT_EQ(home->source_url.view(), "******");
        EXPECT_EQ(found.at("/docs/missing.htm")->state_flags & (STATE_BAD | STATE_NOT_FOUND), STATE_BAD | STATE_NOT_FOUND);
        // The test's network namespace has no resolver: the look-up gets no
        // answer, which is a time-out, not an unknown host.
        EXPECT_EQ(found.at("http://www.example.invalid/x.htm")->state_flags & (STATE_NO_HOST | STATE_TIMEOUT),
                  STATE_TIMEOUT);
        EXPECT_TRUE(found.at("/docs/pic.gif")->kind_flags & LINK_RETRIEVED);
        EXPECT_TRUE(found.at("/docs/pic.gif")->kind_flags & LINK_IMAGE);
        // A page is titled by its link until a scan reads its own title.
        EXPECT_EQ(found.at("/docs/a.htm")->title.view(), std::string(c.scope) == "page" ? "Link to A" : "Page A");
        EXPECT_TRUE(found.at("/docs/a.htm")->kind_flags & LINK_RETRIEVED);
        EXPECT_NE(r.output.find("missing.htm  [404]  on " + start()), std::string::npos) << r.output;
        // Records follow their pages: the start page's group comes first.
        EXPECT_EQ(home->next->url.str(), server_->base() + "/docs/a.htm");
    }
    // Scope 1: a page of a subdirectory is checked but not scanned.
    const std::string w = working();
    run_command(w, {"--map", start(), "--scope", "dir"});
    Project p(w);
    const auto found = p.by_path(server_->base());
    EXPECT_TRUE(found.at("/docs/sub/b.htm")->state_flags & STATE_NO_SCAN);
    EXPECT_EQ(found.count("/docs/sub/d.htm"), 0u);
}

TEST_F(Site, InterruptedMapsContinue) {
    const std::string w = working();
    const Result first = run_command(w, {"--map", start(), "--scope", "site"}, 700);
    EXPECT_NE(first.output.find("Interrupted"), std::string::npos) << first.output;
    {
        Project p(w);
        EXPECT_EQ(p.s.run.can_continue, 1);
        const auto found = p.by_path(server_->base());
        ASSERT_EQ(found.count("/slow/page.htm"), 1u);
        EXPECT_FALSE(found.at("/slow/page.htm")->kind_flags & LINK_RETRIEVED);
    }
    const Result second = run_command(w, {"--continue"});
    EXPECT_EQ(second.exit_code, 1) << second.output;
    EXPECT_NE(second.output.find("Mapped"), std::string::npos) << second.output;
    Project p(w);
    const auto found = p.by_path(server_->base());
    EXPECT_TRUE(found.at("/slow/page.htm")->kind_flags & LINK_RETRIEVED);
    EXPECT_TRUE(found.at("/other.htm")->kind_flags & LINK_RETRIEVED);
    // Nothing was found twice.
    std::set<std::string> urls;
    for (const LinkRecord* r = p.s.table.link_head; r; r = r->next)
        if (!(r->kind_flags & LINK_DUPLICATE)) {
            EXPECT_TRUE(urls.insert(r->url.str()).second) << r->url.str();
        }
    // The same page-link pairs as a map made in one go.
    auto pairs = [](const Project& q) {
        std::multiset<std::pair<std::string, std::string>> out;
        for (const LinkRecord* r = q.s.table.link_head; r; r = r->next) out.emplace(r->url.str(), r->source_url.str());
        return out;
    };
    const std::string whole = working();
    run_command(whole, {"--map", start(), "--scope", "site"});
    EXPECT_EQ(pairs(p), pairs(Project(whole)));
}

TEST_F(Site, VerificationChecksEveryLinkAgain) {
    const std::string w = working();
    run_command(w, {"--map", start(), "--scope", "subdirs"});
    const std::size_t mapped = Project(w).s.table.size();
    // The missing page appears; verification finds it again, and adds nothing.
    write(*folder_ + "/site/docs/missing.htm", "<html>now here</html>");
    const Result r = run_command(w, {"--verify"});
    fs::remove(*folder_ + "/site/docs/missing.htm");
    Project p(w);
    EXPECT_EQ(p.s.table.size(), mapped);
    const auto found = p.by_path(server_->base());
    EXPECT_TRUE(found.at("/docs/missing.htm")->kind_flags & LINK_RETRIEVED);
    EXPECT_EQ(found.at("/docs/missing.htm")->state_flags & STATE_BAD, 0);
    EXPECT_EQ(r.exit_code, 1);  // the unknown host is still bad
}

TEST_F(Site, UsageErrorsExitWithTwo) {
    const std::string w = working();
    EXPECT_EQ(run_command(w, {"--map"}).exit_code, 2);
    EXPECT_EQ(run_command(w, {"--map", start(), "--scope", "world"}).exit_code, 2);
    EXPECT_EQ(run_command(w, {"--verify"}).exit_code, 2);  // an empty project
    EXPECT_EQ(run_command(w, {"--continue"}).exit_code, 2);
    EXPECT_EQ(run_command(w, {"--map", "   "}).exit_code, 2);
    const Result help = run_command(w, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.output.find("--map URL"), std::string::npos);
    EXPECT_EQ(run_command(w, {"--version"}).output.rfind("Vellumtrek 1.04", 0), 0u);
}

}  // namespace
}  // namespace vt
