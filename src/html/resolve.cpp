/*
 * Resolves references found on pages into absolute URLs, and sorts URLs into link categories.
 * resolve_reference splits the base URL on each call and hands it to resolve_against.
 * resolve_against cleans the reference, then decides whether it carries its own scheme, only a
 * fragment, or a path to merge into a copy of the base. finish then normalises and joins the
 * result. classify_link looks only at the scheme and at the extension of the path's last segment,
 * using a table built on first use. is_html_content_type judges by the media type alone and
 * ignores any parameters.
 */
#include "html/resolve.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/link_record.h"
#include "core/url.h"
#include "text/text.h"

namespace vt {

namespace {

// Byte cap on the text kept as the url of a reference that cannot be normalised.
constexpr std::size_t kLimit = 2048;

// Every byte from 0x00 to 0x20 counts, so space and all C0 controls are blanks; bytes of 0x80 and
// above never are, because the byte is read unsigned.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// What browsers do with an attribute's URL before parsing it.
std::string cleaned(std::string_view ref) {
    while (!ref.empty() && is_c0_or_space(ref.front())) ref.remove_prefix(1);
    while (!ref.empty() && is_c0_or_space(ref.back())) ref.remove_suffix(1);
    // Only tab, line feed and carriage return are dropped from inside the reference; other
    // controls in the middle stay. For example, " a\tb.html " becomes "ab.html".
    std::string out;
    out.reserve(ref.size());
    for (const char c : ref)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

// The fragment is moved out before normalising, so normalise_url and join_url work on parts
// without one, and the fragment travels separately in the result. When normalising fails, url is
// the reference as written up to its first '#', cut to kLimit bytes on a character boundary.
ResolvedReference finish(UrlParts parts, std::string_view as_written) {
    ResolvedReference r;
    r.fragment = std::move(parts.fragment);
    // A moved-from optional still holds a value, so it is reset to leave the parts with no
    // fragment at all.
    parts.fragment.reset();
    if (normalise_url(parts) != UrlError::none) {
        r.kind = ResolvedReference::invalid;
        std::string text(as_written.substr(0, as_written.find('#')));
        r.url = text.substr(0, utf8_cut_length(text, kLimit));
        return r;
    }
    r.url = join_url(parts);
    return r;
}

// The extension of a path's last segment, lower case; empty when none.
std::string_view extension_of(std::string_view path, std::array<char, 16>& buffer) {
    // An extension longer than the 16-byte buffer gives an empty view, and classify_link then
    // treats the URL as LINK_PAGE. A trailing dot also gives an empty view. For example,
    // "/a.b/file.PDF" takes the last segment "file.PDF" and yields "pdf".
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == npos ? path : path.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == npos || last.size() - dot - 1 > buffer.size()) return {};
    std::size_t n = 0;
    for (const char c : last.substr(dot + 1)) buffer[n++] = fold_ascii(c);
    return std::string_view(buffer.data(), n);
}

// Images, and the downloads and resources that are checked, never scanned.
const std::unordered_map<std::string_view, std::int32_t>& extension_kinds() {
    // The table is built once, on the first call, as a function-local static; its string_view keys
    // point at string literals, which live for the whole program.
    static const std::unordered_map<std::string_view, std::int32_t> kinds = [] {
        std::unordered_map<std::string_view, std::int32_t> m;
        for (const std::string_view e : {"gif", "jpg", "jpeg", "jpe", "png", "svg", "svgz", "webp", "ico", "avif",
                                         "bmp", "tif", "tiff", "apng", "jxl", "heic", "heif", "cur"})
            m.emplace(e, LINK_IMAGE);
        for (const std::string_view e :
             {"pdf", "zip",  "gz",   "tgz",  "bz2", "xz",   "7z",      "rar",        "lha",  "lzh",   "arj",  "arc",
              "tar", "exe",  "msi",  "dmg",  "iso", "deb",  "rpm",     "apk",        "jar",  "bin",   "doc",  "docx",
              "xls", "xlsx", "ppt",  "pptx", "odt", "ods",  "odp",     "rtf",        "txt",  "csv",   "epub", "ps",
              "eps", "mp3",  "mp4",  "m4a",  "m4v", "ogg",  "oga",     "ogv",        "opus", "webm",  "wav",  "flac",
              "aac", "avi",  "mov",  "mkv",  "wmv", "mpg",  "mpeg",    "flv",        "swf",  "mid",   "midi", "css",
              "js",  "mjs",  "json", "xml",  "rss", "atom", "map",     "wasm",       "woff", "woff2", "ttf",  "otf",
              "eot", "vtt",  "srt",  "md",   "sig", "asc",  "torrent", "webmanifest"})
            m.emplace(e, LINK_FILE);
        return m;
    }();
    return kinds;
}

// An exact, case-sensitive comparison; callers pass extensions that extension_of has already
// folded to lower case.
bool one_of(std::string_view ext, std::initializer_list<std::string_view> list) {
    for (const std::string_view e : list)
        if (ext == e) return true;
    return false;
}

}  // namespace

// The base is split again on every call; code that resolves many references against one base calls
// resolve_against with parts it split once.
ResolvedReference resolve_reference(const std::optional<std::string_view>& base_url, std::string_view raw) {
    std::optional<UrlParts> base;
    if (base_url) base = split_url(*base_url);
    return resolve_against(base ? &*base : nullptr, raw);
}

ResolvedReference resolve_against(const UrlParts* base, std::string_view raw) {
    std::string ref = cleaned(raw);
    ResolvedReference r;
    std::string scheme = scheme_of(ref);
    // "http:page.html" on an http page is relative, as browsers read it.
    if (!scheme.empty() && base && base->has_authority && scheme == base->scheme &&
        (scheme == "http" || scheme == "https" || scheme == "ftp")) {
        const std::string_view rest = std::string_view(ref).substr(scheme.size() + 1);
        const auto slash = [](char c) { return c == '/' || c == '\\'; };
        if (!(rest.size() >= 2 && slash(rest[0]) && slash(rest[1]))) {
            ref.erase(0, scheme.size() + 1);
            scheme.clear();
        }
    }
    if (!scheme.empty()) {
        if (!is_web_scheme(scheme)) {
            r.kind = ResolvedReference::not_web;
            return r;
        }
        if (scheme == "mailto") {
            // ref[6] is the colon, so "mailto:x@y#z" gives url "mailto:x@y" and fragment "z". The
            // address itself is neither normalised nor passed through finish.
            const std::size_t hash = ref.find('#');
            r.url = "mailto" + ref.substr(6, hash == npos ? npos : hash - 6);
            if (hash != npos) r.fragment = ref.substr(hash + 1);
            return r;
        }
        // An absolute web reference is split and normalised on its own; the base plays no part.
        return finish(*split_url(ref), ref);
    }
    if (base && base->has_authority && !is_web_scheme(base->scheme)) {
        // A page of no web scheme gives its references nothing to stand on.
        r.kind = ResolvedReference::invalid;
        // The url is cut at the first '#' or at kLimit bytes, whichever comes first, and no
        // fragment is kept.
        r.url = ref.substr(0, std::min(ref.find('#'), kLimit));
        return r;
    }
    if (!base || !base->has_authority) {
        // Nothing to resolve against: the reference as written.
        const std::size_t hash = ref.find('#');
        r.url = ref.substr(0, hash);
        if (hash != npos) r.fragment = ref.substr(hash + 1);
        // An empty url here means the reference was blank or only a fragment; for example, "#top"
        // gives same_page with fragment "top".
        if (r.url.empty()) r.kind = ResolvedReference::same_page;
        return r;
    }
    // A reference that begins with two slashes names a host: the base's scheme.
    if (ref.size() >= 2 && (ref[0] == '/' || ref[0] == '\\') && (ref[1] == '/' || ref[1] == '\\'))
        return finish(*split_url(base->scheme + ":" + ref), ref);

    // The reference's path, query and fragment.
    std::string_view rest = ref;
    // The fragment is split off first, so a '?' after the '#' belongs to it: "p?x#a?b" gives query
    // "x" and fragment "a?b".
    std::optional<std::string> fragment, query;
    if (const std::size_t hash = rest.find('#'); hash != npos) {
        fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t q = rest.find('?'); q != npos) {
        query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    // The result starts as a copy of the base; scheme, authority, path and query stay unless they
    // are replaced below.
    UrlParts out = *base;
    out.fragment = fragment;
    // With no path, the base's path stays. A query alone, such as "?q=1", replaces the base's
    // query; a bare fragment or an empty reference keeps the base's query as well.
    if (rest.empty()) {
        if (query) {
            out.query = std::move(query);
            return finish(std::move(out), ref);
        }
        // Only a fragment, or nothing: the page itself.
        out.fragment.reset();
        // The page URL still goes through finish, so a base that fails to normalise yields invalid
        // rather than same_page. The fragment is put back afterwards, since finish was given none.
        ResolvedReference same = finish(std::move(out), ref);
        if (same.kind == ResolvedReference::link) same.kind = ResolvedReference::same_page;
        same.fragment = std::move(fragment);
        return same;
    }
    std::string path(rest);
    // Backslashes become slashes only for these schemes, and before the path is merged.
    if (base->scheme == "http" || base->scheme == "https" || base->scheme == "ftp")
        for (char& c : path)
            if (c == '\\') c = '/';
    // A relative path is prefixed with the base path up to and including its last '/'. For
    // example, base path "/docs/a.html" with "b/c.html" gives "/docs/b/c.html"; a base path with
    // no slash gives a leading "/". Dot segments are not handled here.
    if (path[0] != '/') {
        const std::size_t slash = base->path.rfind('/');
        path.insert(0, slash == npos ? std::string_view("/") : std::string_view(base->path).substr(0, slash + 1));
    }
    out.path = std::move(path);
    out.query = std::move(query);
    return finish(std::move(out), ref);
}

// The path is taken from the first '/' after "//", or from the first '/' when there is no "//",
// and its query and fragment are cut off. The tests then run in order: mailto, CGI by path, ftp,
// directory or extensionless paths as LINK_PAGE, and finally the extension table.
std::int32_t classify_link(std::string_view url) {
    const std::string scheme = scheme_of(url);
    if (scheme == "mailto") return LINK_MAIL;
    std::string_view rest = url;
    std::size_t path_at = npos;
    if (const std::size_t slashes = rest.find("//"); slashes != npos)
        path_at = rest.find('/', slashes + 2);
    else
        path_at = rest.find('/');
    std::string_view path = path_at == npos ? std::string_view() : rest.substr(path_at);
    path = path.substr(0, path.find_first_of("?#"));
    std::array<char, 16> buffer{};
    const std::string_view ext = extension_of(path, buffer);
    // CGI by path: a cgi-bin folder, or a script's own extension.
    const bool cgi_folder = find_ci(path, "/cgi-bin/") != npos;
    // "/cgi-bin/x.pl" and "/run.cgi" are LINK_CGI under any scheme, ftp included.
    // "/cgi-bin/index.html" is not, and falls through to the tests below.
    if (one_of(ext, {"cgi", "pl"}) || (cgi_folder && !one_of(ext, {"htm", "html", "shtml", "xhtml"}))) return LINK_CGI;
    if (scheme == "ftp") return LINK_FTP;
    // A path ending in '/', a path with no extension and a URL with no path at all are all pages.
    if (path.empty() || path.back() == '/' || ext.empty()) return LINK_PAGE;
    const auto& kinds = extension_kinds();
    const auto it = kinds.find(ext);
    // Page extensions (htm, php, asp, jsp ...) and unknown ones are fetched
    // as pages, and scanned only when the answer says it is HTML.
    return it == kinds.end() ? LINK_PAGE : it->second;
}

bool is_html_content_type(std::string_view content_type) {
    // Parameters after ';' are dropped and blanks trimmed before a case-blind compare, so
    // "Text/HTML; charset=utf-8" matches.
    std::string_view type = trim_both_view(content_type.substr(0, content_type.find(';')));
    return equal_ci(type, "text/html") || equal_ci(type, "application/xhtml+xml");
}

}  // namespace vt
