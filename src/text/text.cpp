/*
 * Byte-string helpers: ASCII-only case folding and comparison, UTF-8-aware length limits, copies
 * up to a delimiter, case-insensitive search and replace, quote-aware scanning, trimming, integer
 * parsing and printf-style formatting. The bounded copies build on utf8_cut_length, and
 * replace_first_ci on find_ci; the others stand alone.
 */
#include "text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vt {

bool equal_ci(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
    return true;
}

std::string fold_ci(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = fold_ascii(c);
    return out;
}

// Counts lead bytes (any byte not 10xxxxxx) and returns the offset of the (n+1)th; e.g. "aé b" (61
// C3 A9 20) with n = 2 gives 3, the bytes of "aé".
std::size_t utf8_char_cut_length(std::string_view s, std::size_t n) noexcept {
    std::size_t i = 0;
    for (std::size_t chars = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // inside a character
        if (chars == n) return i;
        ++chars;
    }
    return i;
}

std::size_t utf8_cut_length(std::string_view s, std::size_t n) noexcept {
    if (s.size() <= n) return s.size();
    // For s = "aé" (61 C3 A9) and n = 2, s[2] is a continuation byte, so the cut backs off to 1
    // and only "a" is kept.
    std::size_t cut = n;
    // Back off over continuation bytes (10xxxxxx) so that the byte at the
    // cut starts a character; at most three steps for valid UTF-8.
    for (int steps = 0; cut > 0 && steps < 3; ++steps) {
        if ((static_cast<unsigned char>(s[cut]) & 0xC0) != 0x80) break;
        --cut;
    }
    // Still on a continuation byte after three steps means no lead byte was found close enough, so
    // the byte limit alone decides.
    if ((static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) return n;  // not UTF-8: plain cut
    return cut;
}

std::string copy_bounded(std::string_view src, std::size_t n) {
    return std::string(src.substr(0, utf8_cut_length(src, n)));
}

std::string copy_until(std::string_view src, char delim) { return std::string(src.substr(0, src.find(delim))); }

std::string copy_until_bounded(std::string_view src, char delim, std::size_t n) {
    return copy_bounded(src.substr(0, src.find(delim)), n);
}

void append_until(std::string& dst, std::string_view src, char delim) { dst.append(src.substr(0, src.find(delim))); }

std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from) noexcept {
    if (from > hay.size()) return npos;
    if (needle.empty()) return from;
    if (needle.size() > hay.size() - from) return npos;
    const char lower = fold_ascii(needle[0]);
    // The other case of the needle's first byte; for a non-letter both are equal and only one
    // memchr stream runs.
    const char upper = (lower >= 'a' && lower <= 'z') ? static_cast<char>(lower - 'a' + 'A') : lower;
    const char* base = hay.data();
    // Last start at which the whole needle still fits in hay.
    const std::size_t last = hay.size() - needle.size();
    // Candidates come from memchr on both spellings of the first byte; each
    // spelling's next hit is kept until passed, so no byte is scanned twice.
    auto next_of = [&](char c, std::size_t at) -> std::size_t {
        if (at > last) return npos;
        const void* hit = std::memchr(base + at, c, last + 1 - at);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : npos;
    };
    std::size_t next_lower = next_of(lower, from);
    std::size_t next_upper = upper == lower ? npos : next_of(upper, from);
    for (;;) {
        const std::size_t i = next_lower < next_upper ? next_lower : next_upper;
        if (i == npos) return npos;
        std::size_t k = 1;
        while (k < needle.size() && fold_ascii(base[i + k]) == fold_ascii(needle[k])) ++k;
        if (k == needle.size()) return i;
        // Only the stream whose hit just failed moves on; the other keeps its pending hit.
        if (i == next_lower)
            next_lower = next_of(lower, i + 1);
        else
            next_upper = next_of(upper, i + 1);
    }
}

std::size_t replace_first(std::string& text, std::string_view find, std::string_view replacement, std::size_t from) {
    if (find.empty() || from > text.size()) return npos;
    std::size_t at = text.find(find, from);
    if (at == npos) return npos;
    text.replace(at, find.size(), replacement);
    // Resuming after the replacement keeps a replacement that contains find, such as "a" by "aa",
    // from being matched again.
    return at + replacement.size();
}

std::size_t replace_first_ci(std::string& text, std::string_view find, std::string_view replacement, std::size_t from) {
    if (find.empty()) return npos;
    std::size_t at = find_ci(text, find, from);
    if (at == npos) return npos;
    text.replace(at, find.size(), replacement);
    return at + replacement.size();
}

std::size_t find_tag_end(std::string_view text, char ch, std::size_t from) noexcept {
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            // A quote not closed by the line's end closes there, so it hides ch only for the rest
            // of that line.
            if (c == quote || c == '\r' || c == '\n') quote = 0;
            continue;
        }
        if (c == ch) return i;
        if (c == '"' || c == '\'') quote = c;
    }
    return npos;
}

namespace {
bool is_trim_byte(char c) { return c == ' ' || c == '\r' || c == '\n'; }
}  // namespace

void trim_trailing(std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && is_trim_byte(text[end - 1])) --end;
    text.resize(end);
}

std::string_view trim_both_view(std::string_view text) noexcept {
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_trim_byte(text[begin])) ++begin;
    while (end > begin && is_trim_byte(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

void trim_both(std::string& text) {
    std::string_view kept = trim_both_view(text);
    // kept points into text's own buffer, so it is copied out before text is overwritten.
    text = std::string(kept);
}

long parse_long(std::string_view t) noexcept {
    std::size_t i = 0;
    while (i < t.size() &&
           (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r' || t[i] == '\v' || t[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    long value = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        // Stops taking digits once one more could overflow long; the digits read so far give the
        // value.
        if (value > (__LONG_MAX__ - 9) / 10) break;  // saturate rather than overflow
        value = value * 10 + (t[i] - '0');
    }
    return negative ? -value : value;
}

std::string int_to_text(long long value) { return std::to_string(value); }

// Measures with a first vsnprintf, then writes into a buffer one byte longer for its NUL and trims
// that byte off; the first pass uses up args, hence the copy for the second. A failed or empty
// result gives an empty string.
std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (needed > 0) {
        out.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<std::size_t>(needed));
    }
    va_end(again);
    return out;
}

}  // namespace vt
