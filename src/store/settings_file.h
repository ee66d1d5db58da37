#pragma once
// The settings file vellum.ini in the working folder.

#include <string>
#include <string_view>

#include "core/session.h"

namespace vt {

// Reads vellum.ini; a missing file leaves the defaults: 1. A file that is
// there but cannot be read, or not to its end, leaves the values read so
// far: 0, and the file is then never written over.
int read_settings(Session& s);
// Writes vellum.ini whole: 1, or 0 (after TXT_CANNOT_OPEN_SETTINGS) when it
// cannot be written, in which case the old file stays as it was.
[[nodiscard]] int write_settings(Session& s);

// A value of "delete=" names a file to remove: only a plain file name in the
// working folder is accepted.
bool is_plain_file_name(const std::string& name);
// A path written on Windows: a drive letter ("C:") or a backslash.
bool is_windows_path(std::string_view path);

}  // namespace vt
