#pragma once
// Text helpers shared by every part of the engine. Texts are bytes
// (std::string / std::string_view); case-insensitive operations fold only
// ASCII letters. Byte limits never split a UTF-8 character.

#include <cstddef>
#include <string>
#include <string_view>

namespace vt {

inline constexpr std::size_t npos = std::string_view::npos;

inline char fold_ascii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The value of a hexadecimal digit, or -1.
inline int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool equal_ci(std::string_view a, std::string_view b) noexcept;
std::string fold_ci(std::string_view s);

// Length of the longest prefix of s of at most n bytes that ends on a
// UTF-8 character boundary.
std::size_t utf8_cut_length(std::string_view s, std::size_t n) noexcept;
// Length in bytes of the first n characters of a UTF-8 text (all of it when
// it has fewer).
std::size_t utf8_char_cut_length(std::string_view s, std::size_t n) noexcept;
// At most n bytes of src, cut back to a character boundary.
std::string copy_bounded(std::string_view src, std::size_t n);
// src up to, not including, the first delim (the whole text without one).
std::string copy_until(std::string_view src, char delim);
std::string copy_until_bounded(std::string_view src, char delim, std::size_t n);
// Appends src up to the first delim to dst.
void append_until(std::string& dst, std::string_view src, char delim);

// Position of the first occurrence of needle at or after from, ASCII case
// folded; npos when absent. An empty needle is found at from.
std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from = 0) noexcept;

// Replaces the first occurrence of find at or after from; returns the position
// just after the inserted replacement, or npos when nothing was replaced.
// Callers repeat from the returned position to replace every occurrence.
std::size_t replace_first(std::string& text, std::string_view find, std::string_view replacement, std::size_t from = 0);
std::size_t replace_first_ci(std::string& text, std::string_view find, std::string_view replacement,
                             std::size_t from = 0);

// Position of the first ch at or after from that is outside a quoted run, or
// npos. A quoted run opens with ' or " and ends at the matching quote or at a
// CR or LF.
std::size_t find_tag_end(std::string_view text, char ch, std::size_t from = 0) noexcept;

// Remove spaces, CR and LF: from the end / from both ends.
void trim_trailing(std::string& text);
void trim_both(std::string& text);
std::string_view trim_both_view(std::string_view text) noexcept;

// Decimal text of a signed integer.
std::string int_to_text(long long value);

// printf-style formatting with one of our own formats; outside text is only
// ever an argument.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A user-interface text's name; the names are in text/text_ids.h, made from
// the string table.
enum TextId : int;

// The named user-interface text; empty for an unknown one. The view stays
// valid for the life of the program, and a NUL follows its bytes, so
// load_text(id).data() serves as a format.
std::string_view load_text(TextId id);

// Decimal conversion as the standard atoi: leading blanks, a sign, digits up
// to the first non-digit; anything else gives 0.
long parse_long(std::string_view text) noexcept;

}  // namespace vt
