#include "app/headless.h"
#include "app/termination.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/link_list.h"
#include "core/run.h"
#include "net/slots.h"
#include "platform/platform.h"
#include "report/report.h"
#include "store/file_io.h"
#include "store/project_file.h"
#include "store/settings_file.h"
#include "text/safe_text.h"
#include "text/text.h"

namespace vt {

namespace {

constexpr const char* kUsage =
    "Usage: vellumtrek --map URL [--scope page|dir|subdirs|site|0|1|2|3] [--verbose]\n"
    "       vellumtrek --continue [--verbose]\n"
    "       vellumtrek --verify [--verbose]\n"
    "       vellumtrek --help | --version\n"
    "\n"
    "Maps a web site from the working folder (the current folder, or --folder DIR) as the\n"
    "desktop program does: reads vellum.ini, loads the project it names (default.map), runs,\n"
    "and writes both files and the report back.\n"
    "  --map URL      a new map from URL (the project is cleared first)\n"
    "  --scope S      single page, directory, directory and subdirectories, or whole site\n"
    "                 (default: the start2 setting)\n"
    "  --continue     go on with the loaded project's interrupted map\n"
    "  --verify       check every link of the loaded project again\n"
    "  --verbose      print every connection's status line as it changes\n"
    "  --folder DIR   work in DIR instead of the current folder\n"
    "Exit status: 0 no link bad or timed out, 1 some were, 2 usage or file errors.\n";

struct Options {
    enum Mode { none, map, resume, verify } mode = none;
    std::string url;
    int scope = -1;
    bool verbose = false;
    std::string folder;  // "" is the current folder
};

int scope_of(const std::string& word) {
    static const std::map<std::string, int> names = {{"page", 0}, {"dir", 1}, {"subdirs", 2}, {"site", 3},
                                                     {"0", 0},    {"1", 1},   {"2", 2},       {"3", 3}};
    auto it = names.find(word);
    return it == names.end() ? -1 : it->second;
}

struct Tally {
    long pages = 0, images = 0, files = 0, cgi = 0, mail = 0, ftp = 0, external = 0;
    long retrieved = 0, bad = 0, not_found = 0, moved = 0, no_host = 0, timed_out = 0, unchecked = 0;
};

Tally tally(const LinkTable& t) {
    Tally c;
    for (const LinkRecord* r = t.link_head; r; r = r->next) {
        const std::int32_t k = r->kind_flags, st = r->state_flags;
        if (k & LINK_EXTERNAL) ++c.external;
        if (k & LINK_PAGE) ++c.pages;
        else if (k & LINK_IMAGE) ++c.images;
        else if (k & LINK_FILE) ++c.files;
        else if (k & LINK_CGI) ++c.cgi;
        else if (k & LINK_MAIL) ++c.mail;
        else if (k & LINK_FTP) ++c.ftp;
        if (st & STATE_BAD) ++c.bad;
        if (st & STATE_NOT_FOUND) ++c.not_found;
        if (st & STATE_MOVED) ++c.moved;
        if (st & STATE_NO_HOST) ++c.no_host;
        if (st & STATE_TIMEOUT) ++c.timed_out;
        if (k & LINK_RETRIEVED) ++c.retrieved;
        else if (!(st & (STATE_BAD | STATE_TIMEOUT)) && !(k & (LINK_MAIL | LINK_FTP))) ++c.unchecked;
    }
    return c;
}

class Command {
public:
    explicit Command(const Options& o) : options_(o), platform_([this](const Message& m) { handle_message(s_, m); }) {
        platform_.install(s_.sockets);
        terminal_ = ::isatty(2) != 0;
        wire_services();
    }

    int run() {
        s_.project.working_folder = options_.folder;
        read_settings(s_);
        if (!s_.settings.project || s_.settings.project->empty()) s_.settings.project = "default.map";
        clean_up_after_crashes(s_);
        read_project(s_);
        // A file that is no project of ours (or could not be read) is
        // neither cleared nor written over: the run refuses at once.
        const std::string path = in_folder(s_.project.working_folder, project_path(s_));
        if (!project_file_replaceable(s_, path))
            return usage_error(format_text(load_text(1690).data(), path.c_str()));
        rebuild_link_list(s_);
        std::string url = options_.url;
        if (options_.mode != Options::map) {
            url = s_.run.start_url.value_or("");
            if (url.empty()) return usage_error("the project " + *s_.settings.project + " has no start URL");
            // A project read back offers its map for continuing by the file's
            // own rule; from the command line it is continued whenever it
            // holds links, and pages not yet fetched are fetched.
            if (s_.table.empty())
                return usage_error("the project " + *s_.settings.project + " holds no links to verify");
        }
        const auto started = std::chrono::steady_clock::now();
        if (!begin_run(s_, url)) {
            finish_files();
            return 2;
        }
        QEventLoop loop;
        loop_ = &loop;
        on_termination(&loop, [this] {
            if (s_.run.run_active) {
                cancel_run(s_);
                interrupted_ = true;
            }
        });
        QTimer progress;
        QObject::connect(&progress, &QTimer::timeout, &loop, [this, started] { show_progress(started); });
        progress.start(terminal_ ? 250 : 3000);
        if (s_.run.run_active) loop.exec();
        loop_ = nullptr;
        if (terminal_) std::fprintf(stderr, "\r\033[K");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        finish_files();
        summary(seconds);
        if (file_error_) return 2;
        const Tally t = tally(s_.table);
        return (t.bad || t.timed_out) ? 1 : 0;
    }

private:
    int usage_error(const std::string& text) {
        std::fprintf(stderr, "vellumtrek: %s\n", terminal_text(text).c_str());
        return 2;
    }

    void wire_services() {
        s_.ui.status_line = [this](int slot, std::string_view text) {
            if (!options_.verbose) return;
            const int in_use = slots_in_use(s_.settings);
            for (int i = 0; i < in_use; ++i) {
                if (slot != -1 && slot != i) continue;
                std::string& last = lines_[static_cast<std::size_t>(i)];
                if (last == text) continue;
                last = std::string(text);
                if (terminal_) std::fprintf(stderr, "\r\033[K");
                // Status lines carry crawled URLs: shown, never obeyed, by the terminal.
                std::fprintf(stderr, "%2d %s\n", i + 1, terminal_text(last).c_str());
            }
        };
        s_.ui.message_box = [this](std::string_view text, std::string_view caption, BoxKind kind) {
            std::fprintf(stderr, "vellumtrek: %s: %s\n", terminal_text(caption).c_str(), terminal_text(text).c_str());
            if (kind == BoxKind::error) file_error_ = true;
            return 1;
        };
        s_.ui.start_options = [this] {
            if (options_.mode == Options::map)
                apply_start_options(s_, 0, options_.scope >= 0 ? options_.scope : s_.settings.start2);
            else
                apply_start_options(s_, options_.mode == Options::resume ? 1 : 2, s_.settings.start2);
            return 1;
        };
        s_.ui.update_run_controls = [this](bool running) {
            if (!running && loop_) loop_->quit();
        };
        use_file_services(s_);
        s_.ui.url_field = [this] { return s_.run.start_url.value_or(""); };
        s_.ui.open_in_browser = [this](std::string_view target) {
            if (file_exists(in_folder(s_.project.working_folder, std::string(target))))
                std::fprintf(stderr, "vellumtrek: report: %.*s\n", static_cast<int>(target.size()), target.data());
            return 1;
        };
    }

    void show_progress(std::chrono::steady_clock::time_point started) {
        const LinkTable& t = s_.table;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        long bad = 0;
        for (const LinkRecord* r = t.link_head; r; r = r->next) bad += (r->state_flags & STATE_BAD) != 0;
        const std::string line = format_text(
            "links %d  checked %d  pending %d  bad %ld  %ld bytes  %.0f links/s", t.total_links, t.taken_links,
            pending_links(t), bad, s_.run.total_bytes, seconds > 0 ? t.taken_links / seconds : 0.0);
        if (terminal_)
            std::fprintf(stderr, "\r\033[K%s", line.c_str());
        else
            std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }

    void finish_files() {
        if (!write_project(s_)) file_error_ = true;
        if (!write_settings(s_)) file_error_ = true;
    }

    void summary(double seconds) {
        const Tally c = tally(s_.table);
        std::fprintf(stdout, "%s in %.1f s: %zu links\n",
                     interrupted_ ? "Interrupted" : "Mapped", seconds, s_.table.size());
        std::fprintf(stdout, "  pages %ld, images %ld, files %ld, CGI %ld, e-mail %ld, FTP %ld; external %ld\n",
                     c.pages, c.images, c.files, c.cgi, c.mail, c.ftp, c.external);
        std::fprintf(stdout,
                     "  retrieved %ld, bad %ld (not found %ld, moved %ld, host not found %ld), timed out %ld, "
                     "unchecked %ld\n",
                     c.retrieved, c.bad, c.not_found, c.moved, c.no_host, c.timed_out, c.unchecked);
        if (interrupted_) std::fprintf(stdout, "  the map can be continued with --continue\n");
        bool heading = false;
        for (const LinkRecord* r = s_.table.link_head; r; r = r->next) {
            if (!(r->state_flags & (STATE_BAD | STATE_TIMEOUT))) continue;
            if (!heading) {
                std::fprintf(stdout, "Bad links:\n");
                heading = true;
            }
            std::string why = (r->state_flags & STATE_TIMEOUT) ? "timed out"
                              : (r->state_flags & STATE_NO_HOST) ? "host not found"
                              : r->detail.present() ? r->detail.str() : "bad";
            std::fprintf(stdout, "  %s  [%s]  on %s\n", terminal_text(r->url.view()).c_str(),
                         terminal_text(why).c_str(), terminal_text(r->source_url.view()).c_str());
        }
    }

    Options options_;
    Session s_;
    Platform platform_;
    QEventLoop* loop_ = nullptr;
    bool terminal_ = false;
    bool interrupted_ = false;
    bool file_error_ = false;
    std::vector<std::string> lines_ = std::vector<std::string>(kSlotCount);
};

}  // namespace

int run_headless(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("Vellumtrek 1.04 (build %s)\n", VT_BUILD_ID);
            return 0;
        }
        if (a == "--map" && i + 1 < argc) {
            o.mode = Options::map;
            o.url = argv[++i];
        } else if (a == "--scope" && i + 1 < argc) {
            o.scope = scope_of(argv[++i]);
            if (o.scope < 0) {
                std::fprintf(stderr, "vellumtrek: unknown scope '%s'\n%s", argv[i], kUsage);
                return 2;
            }
        } else if (a == "--continue") {
            o.mode = Options::resume;
        } else if (a == "--verify") {
            o.mode = Options::verify;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--folder" && i + 1 < argc) {
            o.folder = argv[++i];
            if (!is_folder(o.folder)) {
                std::fprintf(stderr, "vellumtrek: no folder '%s'\n", terminal_text(o.folder).c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "vellumtrek: unknown argument '%s'\n%s", terminal_text(a).c_str(), kUsage);
            return 2;
        }
    }
    if (o.mode == Options::none) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (o.mode == Options::map && trim_both_view(o.url).empty()) {
        std::fprintf(stderr, "vellumtrek: %s\n", std::string(load_text(1435)).c_str());
        return 2;
    }
    if (!catch_termination()) return 2;
    QCoreApplication app(argc, argv);
    Command command(o);
    return command.run();
}

}  // namespace vt
