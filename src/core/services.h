#pragma once
// What the engine tells and asks the program around it, one interface per
// concern. Every function does nothing by default (a question answers no, a
// query has no answer), so a program overrides only what it shows, and the
// session always holds one of each.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace vt {

struct LinkRecord;

// The link list's rows: the engine keeps `listed` and the row numbers, and
// says so before and after each change, as a list view's model must.
class ListRows {
  public:
    virtual ~ListRows() = default;
    // True for a listener that must hear of a row before it appears (a list
    // view's model); for one that hears only afterwards, placement lists a
    // new record in the same pass that places it.
    virtual bool told_before() const { return false; }
    virtual void inserting(std::uint32_t /*row*/) {}
    virtual void inserted(LinkRecord& /*record*/, std::uint32_t /*row*/) {}
    virtual void refreshed(LinkRecord& /*record*/, std::uint32_t /*row*/) {}
    virtual void redrawn(LinkRecord& /*record*/, std::uint32_t /*row*/) {}
    virtual void removing(std::uint32_t /*row*/) {}
    virtual void removed(std::uint32_t /*row*/) {}
    virtual void resetting() {}  // before a rebuild or a clear
    virtual void rebuilt(std::uint32_t /*rows*/) {}
    virtual void cleared() {}
};

// Running totals of a project being loaded, as the loading dialog shows them.
struct LoadTotals {
    std::int32_t links = 0, bad = 0, images = 0, ftp = 0, cgi = 0, forms = 0, mail = 0;
    std::int32_t external = 0, taken = 0, records = 0;
};

// What the user sees of runs and of the project: the window's fields, the
// run's progress, and the long work the user waits for.
class RunView {
  public:
    virtual ~RunView() = default;
    // slot -1: every slot line.
    virtual void status_line(int /*slot*/, std::string_view /*text*/) {}
    virtual void update_counters() {}
    virtual void update_run_controls(bool /*running*/) {}
    virtual void begin_wait_cursor() {}
    virtual void end_wait_cursor() {}
    virtual void set_start_text(std::string_view /*text*/) {}
    virtual void set_window_title(std::string_view /*title*/) {}
    // The URL box's text (the project file re-reads the start URL from it);
    // nothing where there is no box.
    virtual std::optional<std::string> url_field() { return std::nullopt; }
    // The status window's total-bytes field.
    virtual void show_total_bytes(long /*total_bytes*/) {}
    // Every change of a connection slot's phase, for a trace.
    virtual void phase_changed(int /*slot*/, int /*from*/, int /*to*/) {}
    // A new map ended with its start link failed: why, for the user. False
    // when it was not shown here; the engine then shows an error box.
    virtual bool start_link_failed(std::string_view /*text*/) { return false; }
    // Loading a project and writing the report take a while: the desktop
    // runs them inside a dialog that shows their progress.
    virtual void run_loading(const std::function<void()>& load) { load(); }
    virtual void load_progress(const LoadTotals& /*totals*/) {}
    virtual void project_loaded() {}
    virtual void run_report(const std::function<void()>& write) { write(); }
    // Records of the report passed so far.
    virtual void report_progress(long /*records*/) {}
    // Shows a page of the working folder, or a web address, in a browser;
    // 1 when one was started.
    virtual int open_in_browser(std::string_view /*target*/) { return 0; }
};

enum class BoxKind { error, warning, question };

// What the engine asks the user.
class Prompts {
  public:
    virtual ~Prompts() = default;
    // Returns 1 for Yes / OK.
    virtual int message_box(std::string_view /*text*/, std::string_view /*caption*/, BoxKind /*kind*/) { return 0; }
    // The start options dialog: 1 on OK, after it applied the choice with
    // apply_start_options; 0 on Cancel.
    virtual int start_options() { return 0; }
    // A file dialog: the chosen path, or nothing when cancelled. title names
    // its text; save asks before overwriting.
    virtual std::optional<std::string> choose_file(TextId /*title*/, bool /*save*/, bool /*must_exist*/) {
        return std::nullopt;
    }
};

// The project file, the page files and the report: libraries above the
// engine, which the program's wiring hands it.
class FileServices {
  public:
    virtual ~FileServices() = default;
    virtual int write_project() { return 0; }
    virtual void delete_project_file() {}
    virtual void delete_page_files() {}
    // 1 when the report was written.
    virtual int generate_report() { return 0; }
};

}  // namespace vt
