#include "html/charset.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>

#include "text/text.h"

namespace vt {

std::optional<std::string> declared_charset(std::string_view page) {
    // The header block comes first in the response, so a header's charset
    // wins over a META element's.
    const std::size_t at = find_ci(page, "charset=");
    if (at == npos) return std::nullopt;
    std::size_t i = at + 8;
    while (i < page.size() && (page[i] == '"' || page[i] == '\'' || page[i] == ' ')) ++i;
    std::size_t end = i;
    while (end < page.size() && end - i < 40) {
        const char c = page[end];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':'))
            break;
        ++end;
    }
    const std::string name = fold_ci(page.substr(i, end - i));
    if (name == "shift_jis" || name == "shift-jis" || name == "sjis" || name == "x-sjis" ||
        name == "windows-31j" || name == "cp932" || name == "ms_kanji")
        return std::string("CP932");  // the superset real pages are written in
    if (name == "euc-jp" || name == "x-euc-jp" || name == "eucjp") return std::string("EUC-JP");
    if (name == "iso-2022-jp") return std::string("ISO-2022-JP");
    if (name.rfind("iso-8859-", 0) == 0 && name.size() > 9) return "ISO-8859-" + name.substr(9);
    if (name.rfind("windows-125", 0) == 0 && name.size() == 12) return "CP125" + name.substr(11);
    return std::nullopt;
}

std::string to_utf8(std::string_view text, const std::string& charset) {
    iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
    std::string out(text.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* dst = out.data();
    std::size_t out_left = out.size();
    while (in_left > 0) {
        if (::iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) break;  // cannot happen with three bytes per input byte
        // An invalid or cut-off sequence: drop one byte and go on.
        ++in;
        --in_left;
    }
    ::iconv(cd, nullptr, nullptr, &dst, &out_left);  // close a shift state
    ::iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

}  // namespace vt
