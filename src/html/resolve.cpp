#include "html/resolve.h"

#include "core/link_record.h"
#include "text/text.h"

namespace vt {

namespace {
constexpr std::size_t kLimit = 2048;

bool starts_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equal_ci(text.substr(0, prefix.size()), prefix);
}
}  // namespace

void collapse_dot_segments(std::string& text) {
    for (;;) {
        const std::size_t cont = text.find("../");
        if (cont == npos) return;
        text.erase(cont, 3);
        // Walk back from the continuation point (itself included) to the
        // nearest "/"; none before the start ends the whole collapse.
        std::size_t p = cont;
        while (!(p < text.size() && text[p] == '/')) {
            if (p == 0) return;
            --p;
        }
        // From there one step back, then back to the "/" before the segment.
        std::size_t q = p > 0 ? p - 1 : 0;
        while (q > 0 && text[q] != '/') --q;
        if (q + 1 < cont) text.erase(q + 1, cont - (q + 1));
    }
}

void resolve_reference(const std::optional<std::string_view>& page_url, std::string& ref) {
    const bool absolute = starts_ci(ref, "http:") || starts_ci(ref, "https:") || starts_ci(ref, "ftp:") ||
                          starts_ci(ref, "mailto:");
    if (page_url && !absolute) {
        const std::size_t room = ref.size() < kLimit ? kLimit - ref.size() : 0;
        std::string scratch(page_url->substr(0, utf8_cut_length(*page_url, room)));
        replace_first(scratch, "//", "@@");
        if (scratch.find('/') == npos) scratch += '/';
        const std::size_t cut = (!ref.empty() && ref[0] == '/') ? scratch.find('/') : scratch.rfind('/');
        scratch.resize(cut + 1);
        replace_first(scratch, "@@", "//");
        std::string_view tail = ref;
        if (!tail.empty() && tail[0] == '/') tail.remove_prefix(1);
        const std::size_t left = scratch.size() < kLimit ? kLimit - scratch.size() : 0;
        scratch.append(tail.substr(0, utf8_cut_length(tail, left)));
        collapse_dot_segments(scratch);
        ref = std::move(scratch);
    }
    for (std::size_t at; (at = ref.find("./")) != npos;) ref.erase(at, 2);
}

std::int32_t classify_link(std::string_view original) {
    // Every test ignores letter case: fold once, then search plainly.
    char buffer[2048];
    std::string folded;
    std::string_view url;
    if (original.size() <= sizeof buffer) {
        for (std::size_t i = 0; i < original.size(); ++i) buffer[i] = fold_ascii(original[i]);
        url = std::string_view(buffer, original.size());
    } else {
        folded = fold_ci(original);
        url = folded;
    }
    auto contains = [](std::string_view text, std::string_view needle) { return text.find(needle) != npos; };
    if (contains(url, "mailto:")) return LINK_MAIL;
    if (contains(url, "cgi")) {
        const std::size_t dot = url.rfind('.');
        if (dot == npos || !contains(url.substr(dot), "htm")) return LINK_CGI;
    }
    if (contains(url, "ftp:")) return LINK_FTP;
    std::string_view rest = url;
    const std::size_t slashes = rest.find("//");
    if (slashes != npos) rest = rest.substr(slashes + 2);
    const std::size_t path_at = rest.find('/');
    if (path_at == npos) return LINK_PAGE;
    const std::string_view path = rest.substr(path_at);
    if (path.back() == '/') return LINK_PAGE;
    for (const char* ext : {".htm", ".shtm", ".phtm", ".cfm", ".asp"})
        if (contains(path, ext)) return LINK_PAGE;
    for (const char* ext : {".gif", ".jpg", ".tif", ".bmp", ".jpeg"})
        if (contains(path, ext)) return LINK_IMAGE;
    for (const char* ext : {".exe", ".lha", ".arj", ".arc", ".zip", ".rar", ".0", ".txt", ".doc"})
        if (contains(path, ext)) return LINK_FILE;
    const std::string_view last = path.substr(path.rfind('/'));
    return last.find('.') != npos ? LINK_FILE : LINK_PAGE;
}

}  // namespace vt
