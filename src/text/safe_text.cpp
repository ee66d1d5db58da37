#include "text/safe_text.h"

#include <iconv.h>

#include <cerrno>

#include <cstdint>
#include <cstring>

namespace vt {

std::size_t utf8_char_length(std::string_view s, std::size_t i) noexcept {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    // Lead byte: how many continuation bytes, and the range of the first.
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 1;
    else if (c == 0xE0)
        n = 2, low = 0xA0;
    else if (c == 0xED)
        n = 2, high = 0x9F;  // no surrogates
    else if (c >= 0xE1 && c <= 0xEF)
        n = 2;
    else if (c == 0xF0)
        n = 3, low = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
        n = 3;
    else if (c == 0xF4)
        n = 3, high = 0x8F;
    else
        return 0;
    if (s.size() - i <= n) return 0;
    for (std::size_t k = 1; k <= n; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (d < low || d > high) : (d & 0xC0) != 0x80) return 0;
    }
    return n + 1;
}

bool valid_utf8(std::string_view s) noexcept {
    for (std::size_t i = 0; i < s.size();) {
        // Plain ASCII eight bytes at a time.
        if (i + 8 <= s.size()) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const std::size_t n = utf8_char_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string terminal_text(std::string_view text, std::size_t limit) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() < limit ? text.size() : limit);
    std::size_t i = 0;
    while (i < text.size()) {
        if (i >= limit) {
            out += "...";
            break;
        }
        const std::size_t n = utf8_char_length(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F are controls too (a lone 0x9B starts a sequence on
        // some terminals, and so does its two-byte form).
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (n == 0 || c < 0x20 || c == 0x7F || c1) {
            for (std::size_t k = 0; k < (n ? n : 1); ++k) {
                const unsigned char b = static_cast<unsigned char>(text[i + k]);
                out += "\\x";
                out += hex[b >> 4];
                out += hex[b & 15];
            }
            i += n ? n : 1;
            continue;
        }
        if (c == '\\') out += '\\';
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

std::optional<std::string> convert_to_utf8(std::string_view text, const char* charset, bool skip_invalid) {
    iconv_t cd = ::iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(text.size() * 3 + 16, '\0');  // room for any character the sets here hold
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* dst = out.data();
    std::size_t out_left = out.size();
    bool failed = false;
    while (in_left > 0) {
        if (::iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG || !skip_invalid) {
            failed = true;
            break;
        }
        // An invalid or cut-off sequence: drop one byte and go on.
        ++in;
        --in_left;
    }
    ::iconv(cd, nullptr, nullptr, &dst, &out_left);  // close a shift state
    ::iconv_close(cd);
    if (failed) return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}

}  // namespace vt
