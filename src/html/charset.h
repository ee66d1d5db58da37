#pragma once
// The character set a page declares, and titles converted from it.

#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The converter name for a page whose Content-Type header or META element
// declares Shift_JIS, EUC-JP, ISO-2022-JP, an ISO 8859 or a windows-125x
// code page; nothing for UTF-8, ASCII, anything else or no declaration.
std::optional<std::string> declared_charset(std::string_view page);
// The text converted to UTF-8; bytes that do not convert are dropped.
std::string to_utf8(std::string_view text, const std::string& charset);

}  // namespace vt
