/*
 * Picks the converter name for a page's bytes and converts text with it. page_charset tries the
 * first Content-Type header, then the META elements in the head, then the bytes themselves. Each
 * label goes through charset_for_label, whose known flag decides whether that source settles the
 * answer; an unknown label passes the decision to the next source.
 */
#include "html/charset.h"

#include <cctype>

#include "text/safe_text.h"
#include "text/text.h"

namespace vt {

namespace {

// The label after "charset=" at text[at].
std::string label_at(std::string_view text, std::size_t at) {
    // at is where "charset=" starts, so adding 8 skips it, and any quotes and spaces after it are
    // skipped too. The label is at most 40 letters, digits, '-', '_', '.' or ':', so a closing
    // quote or ';' ends it.
    std::size_t i = at + 8;
    while (i < text.size() && (text[i] == '"' || text[i] == '\'' || text[i] == ' ')) ++i;
    std::size_t end = i;
    while (end < text.size() && end - i < 40) {
        const char c = text[end];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':')) break;
        ++end;
    }
    return fold_ci(text.substr(i, end - i));
}

// The page's head: where a META element may declare the charset.
std::string_view head_of(std::string_view body) {
    // Only the first 64 KiB are searched. The head ends at "</head" or "<body", whichever comes
    // first, and runs to the cut when neither appears.
    body = body.substr(0, 65536);
    std::size_t end = find_ci(body, "</head");
    const std::size_t body_tag = find_ci(body, "<body");
    if (body_tag < end) end = body_tag;
    return body.substr(0, end);
}

}  // namespace

std::optional<std::string> charset_for_label(std::string_view label, bool& known) {
    const std::string name = fold_ci(label);
    known = true;
    if (name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8") return std::nullopt;
    if (name == "shift_jis" || name == "shift-jis" || name == "sjis" || name == "x-sjis" || name == "windows-31j" ||
        name == "cp932" || name == "ms_kanji" || name == "csshiftjis")
        return std::string("CP932");  // the superset real pages are written in
    if (name == "euc-jp" || name == "x-euc-jp" || name == "eucjp" || name == "cseucpkdfmtjapanese")
        return std::string("EUC-JP");
    if (name == "iso-2022-jp" || name == "csiso2022jp") return std::string("ISO-2022-JP");
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" || name == "l1" || name == "us-ascii" ||
        name == "ascii" || name == "windows-1252" || name == "cp1252" || name == "x-cp1252")
        return std::string("CP1252");
    // Families are matched by prefix: "iso-8859-15" gives "ISO-8859-15", and "windows-1251"
    // (exactly 12 characters) gives "CP1251".
    if (name.rfind("iso-8859-", 0) == 0 && name.size() > 9) return "ISO-8859-" + name.substr(9);
    if (name.rfind("windows-125", 0) == 0 && name.size() == 12) return "CP125" + name.substr(11);
    known = false;
    return std::nullopt;
}

std::optional<std::string> page_charset(std::string_view response) {
    std::string_view body = response;
    // Without a status line, the whole response is the body. With a status line but no blank line,
    // the body is empty and only the headers count.
    if (response.size() >= 5 && equal_ci(response.substr(0, 5), "HTTP/")) {
        const std::size_t blank = response.find("\r\n\r\n");
        const std::string_view headers = blank == npos ? response : response.substr(0, blank);
        body = blank == npos ? std::string_view() : response.substr(blank + 4);
        // Lines are visited after each '\n', so the status line is never taken as a header. Only
        // the first Content-Type line is read; a missing charset or an unknown label there ends
        // the header search.
        for (std::size_t line = headers.find('\n'); line != npos; line = headers.find('\n', line + 1)) {
            const std::string_view rest = headers.substr(line + 1);
            if (rest.size() < 13 || !equal_ci(rest.substr(0, 13), "content-type:")) continue;
            const std::string_view value = rest.substr(0, rest.find('\n'));
            const std::size_t at = find_ci(value, "charset=");
            if (at == npos) break;
            bool known = false;
            std::optional<std::string> set = charset_for_label(label_at(value, at), known);
            if (known) return set;
            break;
        }
    }
    const std::string_view head = head_of(body);
    for (std::size_t meta = find_ci(head, "<meta"); meta != npos; meta = find_ci(head, "<meta", meta + 5)) {
        std::size_t end = head.find('>', meta);
        if (end == npos) end = head.size();
        const std::string_view tag = head.substr(meta, end - meta);
        const std::size_t at = find_ci(tag, "charset=");
        if (at == npos) continue;
        bool known = false;
        std::optional<std::string> set = charset_for_label(label_at(tag, at), known);
        if (known) return set;
    }
    // A character cut by the end of what was received still counts as UTF-8.
    if (valid_utf8(body.substr(0, utf8_cut_length(body, body.size())))) return std::nullopt;
    return std::string("CP1252");
}

// When the conversion yields nothing, the original bytes come back unchanged.
std::string to_utf8(std::string_view text, const std::string& charset) {
    return convert_to_utf8(text, charset.c_str(), true).value_or(std::string(text));
}

}  // namespace vt
