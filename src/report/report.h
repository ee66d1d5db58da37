#pragma once
// The static HTML report: frameset pages, navigation pages, one page per
// category of link and one page file per page of the site.

#include <optional>
#include <string>
#include <string_view>

#include "core/session.h"

namespace vt {

// Where the logo and the footers of the report link to.
inline constexpr std::string_view report_home_url = "about:blank";

// Writes the report into the working folder: 1, or 0 (after its message)
// when a page cannot be created or written in full.
[[nodiscard]] int generate_report(Session& s);
// Deletes 1.htm, 2.htm, ... up to the first that cannot be deleted or
// was not written by the report.
void delete_page_files(Session& s);
// The file services the program hands the engine: the project file, the
// page files and the report, the report written inside the view's
// run_report (the desktop's progress dialog).
class ProgramFiles final : public FileServices {
  public:
    explicit ProgramFiles(Session& s) : s_(s) {}
    // Clearing a project deletes its file and writes it again: the write
    // alone does that, and keeps the file where the write fails (and a link
    // where the file is one). So delete_project_file deletes nothing.
    int write_project() override;
    void delete_page_files() override;
    int generate_report() override;

  private:
    Session& s_;
};
// Installs the static files the report refers to (frameset, legend,
// pictures) where they are missing; never overwrites one. Returns the first
// file that could not be written, "" when all are in place.
[[nodiscard]] std::string install_report_files(const std::string& folder);
// Installs the manual's pages into folder/manual where they are missing;
// returns the first that could not be written ("manual/name"), or "".
[[nodiscard]] std::string install_manual_files(const std::string& folder);
// Both take the installed copies from data_folder/report and
// data_folder/manual where they are, and the program's own copies otherwise.
[[nodiscard]] std::string install_report_files(const std::string& folder, const std::string& data_folder);
[[nodiscard]] std::string install_manual_files(const std::string& folder, const std::string& data_folder);
// The installed data folder, prefix/share/vellumtrek for a program in
// prefix/bin; "" when there is none (a program run from its build folder).
std::string installed_data_folder();

// Display text of a URL, at most 20 bytes.
std::string short_name(std::string_view url, bool last_segment_only);
// &, <, > and " as character references: text from crawled pages goes into
// the report as text, never as markup.
std::string escape_html(std::string_view text);
// Where a form's action leads, against the url of the form's page: an http,
// https, ftp or mailto address, or a reference without a scheme resolved
// against the page. Nothing for any other scheme (javascript:, data:, ...),
// which the report shows as text.
std::optional<std::string> form_action_target(std::string_view page_url, std::string_view action);

}  // namespace vt
