#pragma once
// Key=value lines of the settings file and the project file's header.

#include <string_view>

namespace vt {

// The key a line starts with, with its "=" ("packcount="), after leading
// blanks; empty when the line has no "=". A whole key is this text alone:
// "verify=" is not the key of "verifycgi=1", nor "port=" of "cafile=/a/port=1".
inline std::string_view key_at_start(std::string_view line) {
    std::size_t from = 0;
    while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
    const std::size_t eq = line.find('=', from);
    if (eq == std::string_view::npos) return {};
    return line.substr(from, eq + 1 - from);
}

}  // namespace vt
