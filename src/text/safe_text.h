#pragma once
// Text from outside (crawled pages, headers, old files) checked before it
// is shown or converted.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// Bytes of the well-formed UTF-8 character at s[i], or 0 when the bytes
// there are none (a stray continuation byte, an overlong or cut sequence).
std::size_t utf8_char_length(std::string_view s, std::size_t i) noexcept;
bool valid_utf8(std::string_view s) noexcept;

// The text converted to UTF-8 from a character set iconv knows. With
// skip_invalid, bytes that do not convert are dropped (a crawled page); else
// any such byte gives nothing (an old file, kept as it is).
std::optional<std::string> convert_to_utf8(std::string_view text, const char* charset, bool skip_invalid);

// A text as a terminal may show it: control bytes (C0, DEL, the C1 controls)
// and bytes that are not UTF-8 become "\xNN", a backslash "\\"; a text of
// more than `limit` bytes is cut on a character boundary and ends in "...".
std::string terminal_text(std::string_view text, std::size_t limit = 300);

}  // namespace vt
