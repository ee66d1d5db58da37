#pragma once
// The project file: the start URL, the switches and the whole link table.

#include <string>
#include <string_view>

#include "core/session.h"

namespace vt {

// The path of the current project ("default.map" when none was chosen).
std::string project_path(const Session& s);
// "Vellumtrek - [path]".
std::string window_title(const Session& s);
void set_window_title(Session& s);

// The URL box's text as the start URL, and its directory part.
void read_start_url(Session& s);

// One record line, without its line feed, and back. parse returns nullptr
// for a line that lacks a marker. empty_text is shared by the empty fields.
std::string format_record_line(const LinkRecord& record);
std::unique_ptr<LinkRecord> parse_record_line(std::string_view line, const Text& empty_text);

// Writes the project to project_path: 1, or 0 (after TXT_PROJECT_NOT_WRITTEN)
// when the file cannot be written, in which case the old file stays as it
// was. A file that is there but is no project file (or could not be read
// when loaded) is refused with TXT_NOT_A_PROJECT_FILE and left as it is.
[[nodiscard]] int write_project(Session& s);
// Replaces the table and the project values with the file's content; an
// unreadable file gives an empty project, and the file is then never
// written over (see unreadable_project).
void read_project(Session& s);
// The project file at path may be written over or deleted: it is absent,
// empty, or starts with the project header "OWNER=", and was not found
// unreadable when loaded.
bool project_file_replaceable(const Session& s, const std::string& path);
// File > Delete may delete the project file: 1, or 0 after TXT_NOT_A_PROJECT_FILE.
int may_delete_project_file(Session& s);
// At start-up, once the settings are read: the temporary files that a
// process killed while saving left in the working folder and beside the
// project file are removed.
void clean_up_after_crashes(const Session& s);

// The chosen path of Save As, with ".map" added when its file name has no
// extension.
std::string with_map_extension(const std::string& path);

// Reads the project inside the loading dialog (when there is one), then
// brings the window up to date: title, URL box, switches, counters.
void load_project(Session& s);

// File > Open (existing) and File > New.
int open_project(Session& s, bool existing);
int save_project_as(Session& s);
int delete_project(Session& s);

}  // namespace vt
