#pragma once
// The character set of a page, and texts converted from it.

#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The converter name for a page that is not UTF-8, from the first of: the
// Content-Type header, a META element in the document's head, and the bytes
// themselves (valid UTF-8, else windows-1252). Nothing means UTF-8.
// ISO-8859-1 and US-ASCII are read as windows-1252, as browsers do.
std::optional<std::string> page_charset(std::string_view response);
// The converter name for a charset label; nothing for UTF-8 and for labels
// this program does not know.
std::optional<std::string> charset_for_label(std::string_view label, bool& known);
// The text converted to UTF-8; bytes that do not convert are dropped.
std::string to_utf8(std::string_view text, const std::string& charset);

}  // namespace vt
