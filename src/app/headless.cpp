/*
 * Runs a map, a continued or verified map, or an export without a window. One Command object acts
 * as the run's view and its prompts. It reads the settings and the project from the working
 * folder, starts the run, and waits in a local Qt event loop until the run reports that it stopped
 * or a signal cancels it. Progress goes to standard error, and the summary with its lists goes to
 * standard output. The project, the settings and the exports are written afterwards. The exit
 * status is 2 on a usage or file error, 1 when the map has bad, timed-out or missing-anchor links
 * or the start link failed, and 0 otherwise.
 */
#include "app/headless.h"
#include "app/termination.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/link_list.h"
#include "core/run.h"
#include "export/map_export.h"
#include "export/map_summary.h"
#include "net/slots.h"
#include "platform/platform.h"
#include "report/report.h"
#include "store/file_io.h"
#include "store/project_file.h"
#include "store/settings_file.h"
#include "text/safe_text.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {

namespace {

// The terminal is its view and answers its prompts.
class Command final : public RunView, public Prompts {
  public:
    // Members are built in declaration order, so s_ exists before platform_, whose message handler
    // refers to it. The sockets, the view, the prompts and the files are all wired into the
    // session before run() is called.
    explicit Command(const HeadlessOptions& o)
        : options_(o), platform_([this](const Message& m) { handle_message(s_, m); }) {
        platform_.install(s_.sockets);
        // Descriptor 2 is standard error. On a terminal, progress is redrawn in place every 250
        // ms; otherwise a full line is printed every 3000 ms.
        terminal_ = ::isatty(2) != 0;
        wire_services();
    }

    int run() {
        s_.project.working_folder = options_.folder;
        read_settings(s_);
        // A settings file with no project name, or an empty one, falls back to default.map, so the
        // project read and path below always have a name.
        if (!s_.settings.project || s_.settings.project->empty()) s_.settings.project = "default.map";
        clean_up_after_crashes(s_);
        read_project(s_);
        // A file that is no project of ours (or could not be read) is
        // neither cleared nor written over: the run refuses at once.
        const std::string path = in_folder(s_.project.working_folder, project_path(s_));
        if (!project_file_replaceable(s_, path))
            return usage_error(format_text(load_text(TXT_NOT_A_PROJECT_FILE).data(), path.c_str()));
        rebuild_link_list(s_);
        // export_only never starts a run. An empty table is a usage error rather than an empty
        // export.
        if (options_.mode == HeadlessOptions::export_only) {
            if (s_.table.empty())
                return usage_error("the project " + *s_.settings.project + " holds no links to export");
            return write_exports() ? 0 : 2;
        }
        std::string url = options_.url;
        // map uses the URL from the command line. Any other mode takes the project's stored start
        // URL and needs links already in the table.
        if (options_.mode != HeadlessOptions::map) {
            url = s_.run.start_url.value_or("");
            if (url.empty()) return usage_error("the project " + *s_.settings.project + " has no start URL");
            // A project read back offers its map for continuing by the file's
            // own rule; from the command line it is continued whenever it
            // holds links, and pages not yet fetched are fetched.
            if (s_.table.empty())
                return usage_error("the project " + *s_.settings.project + " holds no links to verify");
        }
        const auto started = std::chrono::steady_clock::now();
        // When the run cannot start, the project and settings are still written, but no summary or
        // export follows.
        if (!begin_run(s_, url)) {
            finish_files();
            return 2;
        }
        QEventLoop loop;
        loop_ = &loop;
        // A signal during the run cancels it and marks the summary as interrupted. The loop itself
        // is quit only by update_run_controls.
        on_termination(&loop, [this] {
            if (s_.run.run_active) {
                cancel_run(s_);
                interrupted_ = true;
            }
        });
        QTimer progress;
        QObject::connect(&progress, &QTimer::timeout, &loop, [this, started] { show_progress(started); });
        progress.start(terminal_ ? 250 : 3000);
        // The loop is entered only while the run is active, because a quit sent before exec would
        // be lost and exec would wait.
        if (s_.run.run_active) loop.exec();
        loop_ = nullptr;
        // Erases the last in-place progress line before the summary is printed.
        if (terminal_) std::fprintf(stderr, "\r\033[K");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        finish_files();
        summary(seconds);
        // Exports are written even after an interrupted run. A failed export counts as a file
        // error.
        if (!write_exports()) file_error_ = true;
        if (file_error_) return 2;
        const MapSummary t = summarize_map(s_.table);
        // Example: a map with 40 links, 1 of them timed out and no file error, exits with 1.
        return (t.bad || t.timed_out || t.missing_anchors || start_failed_) ? 1 : 0;
    }

  private:
    // A usage error always gives exit status 2. The text can carry a path or a project name, so it
    // passes through terminal_text like the status lines do.
    int usage_error(const std::string& text) {
        std::fprintf(stderr, "vellumtrek: %s\n", terminal_text(text).c_str());
        return 2;
    }

    void wire_services() {
        s_.set_view(this);
        s_.set_prompts(this);
        s_.set_files(&files_);
    }

    // With slot -1 every slot in use is updated. A slot's line is printed only when its text
    // differs from the last one printed, so slot index 2 with new text prints " 3 text".
    void status_line(int slot, std::string_view text) override {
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
    }
    // Every box is printed and answered with 1. An error box makes the exit status 2 through
    // file_error_.
    int message_box(std::string_view text, std::string_view caption, BoxKind kind) override {
        std::fprintf(stderr, "vellumtrek: %s: %s\n", terminal_text(caption).c_str(), terminal_text(text).c_str());
        if (kind == BoxKind::error) file_error_ = true;
        return 1;
    }
    // The failure is printed, and it makes the final exit status 1 even when no link is bad.
    bool start_link_failed(std::string_view text) override {
        std::fprintf(stderr, "vellumtrek: %s\n", terminal_text(text).c_str());
        start_failed_ = true;
        return true;
    }
    // In map mode, --scope overrides the start2 setting (-1 means it was not given). Resume passes
    // 1 to apply_start_options, and every other mode passes 2.
    int start_options() override {
        if (options_.mode == HeadlessOptions::map)
            apply_start_options(s_, 0, options_.scope >= 0 ? options_.scope : s_.settings.start2);
        else
            apply_start_options(s_, options_.mode == HeadlessOptions::resume ? 1 : 2, s_.settings.start2);
        return 1;
    }
    // The run stopping is the only way out of the event loop in run(); loop_ is null outside it.
    void update_run_controls(bool running) override {
        if (!running && loop_) loop_->quit();
    }
    std::optional<std::string> url_field() override { return s_.run.start_url.value_or(""); }
    // No browser is opened. The report is named on standard error only when the file exists in the
    // working folder.
    int open_in_browser(std::string_view target) override {
        if (file_exists(in_folder(s_.project.working_folder, std::string(target))))
            std::fprintf(stderr, "vellumtrek: report: %.*s\n", static_cast<int>(target.size()), target.data());
        return 1;
    }

    // The rate is checked links over elapsed seconds, with 0 before any time has passed. Example:
    // 80 checked in 20 s shows 4 links/s.
    void show_progress(std::chrono::steady_clock::time_point started) {
        const LinkTable& t = s_.table;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::string line = format_text("links %d  checked %d  pending %d  bad %d  %ld bytes  %.0f links/s",
                                             t.total_links(), t.taken_links(), pending_links(t), t.bad_links(),
                                             s_.run.total_bytes, seconds > 0 ? t.taken_links() / seconds : 0.0);
        if (terminal_)
            std::fprintf(stderr, "\r\033[K%s", line.c_str());
        else
            std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }

    // Each export named on the command line; false when one failed.
    bool write_exports() {
        bool all = true;
        for (const std::string& path : options_.exports) {
            // A path whose extension names no format must not reach here, because the format is
            // dereferenced without a check.
            const ExportOutcome done = export_map(s_, path, *export_format_of(path));
            for (const std::string& file : done.written) std::fprintf(stderr, "vellumtrek: wrote %s\n", file.c_str());
            // A failed export does not stop the loop: every path named is tried, and any failure
            // makes the result false.
            if (!done.ok) {
                std::fprintf(stderr, "vellumtrek: cannot write %s\n", done.failed.c_str());
                all = false;
            }
        }
        return all;
    }

    // Both files are written even when the first fails; either failure sets file_error_.
    void finish_files() {
        if (!write_project(s_)) file_error_ = true;
        if (!write_settings(s_)) file_error_ = true;
    }

    // Timed-out links are listed with the bad ones. Each reason is chosen in this order: timeout,
    // then no host, then the record's detail, then plain "bad".
    void summary(double seconds) {
        // The JSON export carries the same counts.
        const MapSummary c = summarize_map(s_.table);
        std::fprintf(stdout, "%s in %.1f s: %ld links\n", interrupted_ ? "Interrupted" : "Mapped", seconds, c.links);
        std::fprintf(stdout, "  pages %ld, images %ld, files %ld, CGI %ld, e-mail %ld, FTP %ld; external %ld\n",
                     c.pages, c.images, c.files, c.cgi, c.mail, c.ftp, c.external);
        std::fprintf(stdout,
                     "  retrieved %ld, moved %ld, bad %ld (not found %ld, host not found %ld), timed out %ld, "
                     "unchecked %ld\n",
                     c.retrieved, c.moved, c.bad, c.not_found, c.host_not_found, c.timed_out, c.unchecked);
        if (c.missing_anchors) std::fprintf(stdout, "  missing anchors %ld\n", c.missing_anchors);
        if (interrupted_) std::fprintf(stdout, "  the map can be continued with --continue\n");
        bool heading = false;
        for (const LinkRecord* r = s_.table.head(); r; r = r->next) {
            if (!(r->state_flags & (STATE_BAD | STATE_TIMEOUT))) continue;
            if (!heading) {
                std::fprintf(stdout, "Bad links:\n");
                heading = true;
            }
            // Example: a record with STATE_BAD and STATE_NO_HOST reads [host not found] even when
            // it carries a detail.
            std::string why = (r->state_flags & STATE_TIMEOUT)   ? "timed out"
                              : (r->state_flags & STATE_NO_HOST) ? "host not found"
                              : r->detail.present()              ? r->detail.str()
                                                                 : "bad";
            std::fprintf(stdout, "  %s  [%s]  on %s\n", terminal_text(r->url.view()).c_str(),
                         terminal_text(why).c_str(), terminal_text(r->source_url.view()).c_str());
        }
        heading = false;
        for (const LinkRecord* r = s_.table.head(); r; r = r->next) {
            if (!(r->state_flags & STATE_ANCHOR_MISSING)) continue;
            if (!heading) {
                std::fprintf(stdout, "Missing anchors:\n");
                heading = true;
            }
            const std::string_view url = r->url.view();
            // A missing-anchor url is split at its first '#': the fragment is after it and the
            // page before it.
            const std::size_t hash = url.find('#');
            std::fprintf(stdout, "  #%s  missing anchor in %s  on %s\n", terminal_text(url.substr(hash + 1)).c_str(),
                         terminal_text(url.substr(0, hash)).c_str(), terminal_text(r->source_url.view()).c_str());
        }
    }

    HeadlessOptions options_;
    // Declared before platform_ and files_, which take it at construction.
    Session s_;
    Platform platform_;
    ProgramFiles files_{s_};
    QEventLoop* loop_ = nullptr;
    bool terminal_ = false;
    bool interrupted_ = false;
    bool file_error_ = false;
    bool start_failed_ = false;
    // The last text printed for each slot, so an unchanged status line is not repeated.
    std::vector<std::string> lines_ = std::vector<std::string>(kSlotCount);
};

}  // namespace

// Signals are caught before the application and the Command exist. If the pipe cannot be made, the
// command ends with 2 before anything is read.
int run_headless(const HeadlessOptions& o, int argc, char** argv) {
    if (!catch_termination()) return 2;
    QCoreApplication app(argc, argv);
    Command command(o);
    return command.run();
}

}  // namespace vt
