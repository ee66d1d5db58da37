/*
 * Parses URLs into parts, brings them to a normal form, joins them back into text, and tests
 * whether a link lies within a run's scope. split_url cuts the text into scheme, userinfo, host,
 * port, path, query and fragment. normalise_url then checks host and port, removes dot segments
 * and percent-encodes. join_url rebuilds the text, always without the fragment. derive_scope_base
 * makes the base that a run compares links against. test_scope and scannable_in_scope read that
 * base and a link through copy-free views, which assume both are already in the form join_url
 * writes.
 */
#include "core/url.h"

#include <arpa/inet.h>

#include <charconv>

#include "text/text.h"

namespace vt {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_special(std::string_view scheme) { return scheme == "http" || scheme == "https" || scheme == "ftp"; }

// An empty view for any other scheme, so normalise_url keeps every explicit port of such a scheme
// and effective_port gives 0 when none is written.
std::string_view default_port(std::string_view scheme) {
    if (scheme == "http") return "80";
    if (scheme == "https") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

// Percent-encodes what may not stand raw in a request line: control bytes,
// blanks, non-ASCII bytes and the extra bytes of the part. Existing escapes
// are kept.
void encode_into(std::string& out, std::string_view in, std::string_view extra) {
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        // '%' is not encoded unless it is in extra, which is how existing escapes survive; a space
        // (0x20) becomes "%20", DEL and byte 0xC3 become "%7F" and "%C3".
        if (c <= 0x20 || c >= 0x7F || extra.find(ch) != npos) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
}

// "." and ".." segments, also written with %2e.
bool is_dot(std::string_view seg) { return seg == "." || equal_ci(seg, "%2e"); }
bool is_dot_dot(std::string_view seg) {
    return seg == ".." || equal_ci(seg, ".%2e") || equal_ci(seg, "%2e.") || equal_ci(seg, "%2e%2e");
}

// Dot segments removed segment by segment; ".." never climbs above the root,
// so the walk can never reach into the authority.
std::string remove_dots(std::string_view path) {
    // Each kept segment is appended as "/" plus the segment. Trace of "/a/b/../c": "/a", "/a/b",
    // then ".." cuts at the last '/' back to "/a", then "/a/c". "/.." cuts to "" and ends as "/".
    // Empty segments are kept, so "/a/" stays "/a/".
    if (path.empty()) return {};
    const bool absolute = path[0] == '/';
    std::string out;
    std::size_t at = absolute ? 1 : 0;
    bool trailing_dir = false;
    for (;;) {
        const std::size_t slash = path.find('/', at);
        const std::string_view seg = path.substr(at, slash == npos ? npos : slash - at);
        const bool last = slash == npos;
        if (is_dot_dot(seg)) {
            const std::size_t cut = out.rfind('/');
            out.resize(cut == npos ? 0 : cut);
            trailing_dir = true;
        } else if (is_dot(seg)) {
            trailing_dir = true;
        } else {
            out += '/';
            out += seg;
            trailing_dir = false;
        }
        if (last) break;
        at = slash + 1;
    }
    if (trailing_dir) out += '/';
    // Every segment was written with a leading '/', so a relative path drops that first slash
    // again: "a/./b" gives "a/b".
    if (!absolute && !out.empty() && out[0] == '/') out.erase(0, 1);
    if (absolute && out.empty()) out = "/";
    return out;
}

// Bytes of 0x80 and above pass unchecked, and so does '%'; a space, '/', '<' or ':' fails the
// host.
bool valid_reg_name(std::string_view host) {
    for (const char ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || is_alpha(ch) || is_digit(ch)) continue;
        if (std::string_view("-._~!$&'()*+,;=%").find(ch) != npos) continue;
        return false;
    }
    return true;
}

bool valid_ipv6_literal(std::string_view host) {
    // Example "[fe80::1%eth0]": the address part before '%' may hold only hex digits, ':' and '.',
    // the zone after it letters, digits and "-_.~", and only the address part reaches inet_pton.
    // Without a '%', i > zone is never true, so every byte is checked as address text.
    if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
    std::string inside(host.substr(1, host.size() - 2));
    const std::size_t zone = inside.find('%');
    // Only what an address and its zone may hold (inet_pton stops at a NUL).
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        const bool ok = i > zone ? (is_alpha(c) || is_digit(c) || c == '-' || c == '_' || c == '.' || c == '~')
                                 : (is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
                                    c == '.' || (i == zone));
        if (!ok) return false;
    }
    if (zone != npos) inside.resize(zone);
    in6_addr addr{};
    return ::inet_pton(AF_INET6, inside.c_str(), &addr) == 1;
}

bool has_prefix(std::string_view text, std::string_view prefix, bool any_case) {
    if (text.size() < prefix.size()) return false;
    return any_case ? equal_ci(text.substr(0, prefix.size()), prefix) : text.substr(0, prefix.size()) == prefix;
}

// "/a/b.html" gives "/a/"; a path without a slash gives "/".
std::string folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == npos ? std::string("/") : std::string(path.substr(0, slash + 1));
}

}  // namespace

std::string scheme_of(std::string_view ref) {
    // The scheme must start with a letter and hold only letters, digits, '+', '-' and '.' up to
    // its colon. "/a:b", "a/b:c" and a text with no colon give an empty scheme, which split_url
    // treats as no URL.
    if (ref.empty() || !is_alpha(ref[0])) return {};
    for (std::size_t i = 1; i < ref.size(); ++i) {
        const char c = ref[i];
        if (c == ':') return fold_ci(ref.substr(0, i));
        if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return {};
    }
    return {};
}

bool is_web_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto";
}

std::optional<UrlParts> split_url(std::string_view url) {
    UrlParts p;
    p.scheme = scheme_of(url);
    if (p.scheme.empty()) return std::nullopt;
    std::string_view rest = url.substr(p.scheme.size() + 1);
    // The fragment is cut first, so a '#' inside the query ends the query.
    if (const std::size_t hash = rest.find('#'); hash != npos) {
        p.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    std::string owned;
    if (is_special(p.scheme)) {
        // Browsers read a backslash as a slash before the query, and take
        // whatever follows the scheme's slashes as the authority.
        const std::size_t q = rest.find('?');
        owned = std::string(rest);
        // With no '?', q is npos and every backslash is replaced.
        for (std::size_t i = 0; i < owned.size() && i < q; ++i)
            if (owned[i] == '\\') owned[i] = '/';
        rest = owned;
        // Any number of slashes, even none, opens the authority: "http:\\h\x" and "http:h/x" both
        // get host "h" and path "/x".
        std::size_t slashes = 0;
        while (slashes < rest.size() && rest[slashes] == '/') ++slashes;
        rest.remove_prefix(slashes);
        p.has_authority = true;
    } else if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        p.has_authority = true;
    }
    if (p.has_authority) {
        const std::size_t end = rest.find_first_of("/?");
        std::string_view authority = rest.substr(0, end);
        rest = end == npos ? std::string_view() : rest.substr(end);
        // The last '@' splits: "u@x@h" gives userinfo "u@x" and host "h".
        if (const std::size_t at = authority.rfind('@'); at != npos) {
            p.userinfo = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::size_t colon = npos;
        if (!authority.empty() && authority[0] == '[') {
            const std::size_t close = authority.find(']');
            // A port is read only from a ':' directly after ']'. "[::1]x" or an unclosed '['
            // leaves the whole authority as host, and valid_ipv6_literal then rejects it.
            const std::size_t host_end = close == npos ? authority.size() : close + 1;
            if (host_end < authority.size() && authority[host_end] == ':') colon = host_end;
            p.host = std::string(authority.substr(0, colon));
        } else {
            colon = authority.find(':');
            p.host = std::string(authority.substr(0, colon));
        }
        if (colon != npos) p.port = std::string(authority.substr(colon + 1));
    }
    const std::size_t q = rest.find('?');
    p.path = std::string(rest.substr(0, q));
    if (q != npos) p.query = std::string(rest.substr(q + 1));
    return p;
}

UrlError normalise_url(UrlParts& p) {
    // Only URLs with an authority are checked. The others, such as mailto, are returned as parsed.
    if (!p.has_authority) return UrlError::none;
    p.host = fold_ci(p.host);
    if (p.host.empty()) return UrlError::no_host;
    if (p.host[0] == '[' ? !valid_ipv6_literal(p.host) : !valid_reg_name(p.host)) return UrlError::bad_host;
    if (!p.port.empty()) {
        // Example on http: "0080" becomes 80, is written back as "80", equals the default and is
        // cleared. "99999" fails at its fifth digit, "0" fails as below 1. An empty port after the
        // colon passes unchanged.
        long value = 0;
        for (const char c : p.port) {
            if (!is_digit(c)) return UrlError::bad_port;
            value = value * 10 + (c - '0');
            if (value > 65535) return UrlError::bad_port;
        }
        if (value < 1) return UrlError::bad_port;
        p.port = int_to_text(value);
        if (p.port == default_port(p.scheme)) p.port.clear();
    }
    std::string userinfo;
    encode_into(userinfo, p.userinfo, "\"<>`{}");
    p.userinfo = std::move(userinfo);
    std::string path;
    // Dots are removed before encoding, so a "%2e" segment is still recognised as a dot segment.
    encode_into(path, remove_dots(p.path), "\"<>`{}");
    p.path = std::move(path);
    if (p.path.empty() && is_special(p.scheme)) p.path = "/";
    if (p.query) {
        std::string query;
        // The query keeps '`', '{' and '}' raw, unlike the path and the userinfo.
        encode_into(query, *p.query, "\"<>");
        p.query = std::move(query);
    }
    return UrlError::none;
}

std::string join_url(const UrlParts& p) {
    // The fragment is never written, and empty userinfo is dropped with its '@'.
    std::string out = p.scheme + ":";
    if (p.has_authority) {
        out += "//";
        if (!p.userinfo.empty()) out += p.userinfo + "@";
        out += p.host;
        if (!p.port.empty()) out += ":" + p.port;
    }
    out += p.path;
    if (p.query) out += "?" + *p.query;
    return out;
}

int effective_port(const UrlParts& p) {
    std::string_view port = p.port.empty() ? default_port(p.scheme) : std::string_view(p.port);
    int value = 0;
    // If from_chars fails, as on an empty port, value stays 0.
    std::from_chars(port.data(), port.data() + port.size(), value);
    return value;
}

std::string derive_scope_base(std::string_view start_url, int scope) {
    std::optional<UrlParts> p = split_url(start_url);
    if (!p || normalise_url(*p) != UrlError::none) return std::string(start_url);
    p->fragment.reset();
    if (scope == 0) return join_url(*p);
    p->query.reset();
    p->path = scope == 3 ? std::string("/") : folder_of(p->path);
    return join_url(*p);
}

namespace {

// The parts of a URL in normal form, as views into its text: what the
// scope test compares, without a copy.
struct UrlView {
    std::string_view scheme, host, port, path, query;
    bool has_query = false;
};

std::optional<UrlView> view_url(std::string_view url) {
    // The scheme is whatever precedes the first colon, unchecked. Userinfo is skipped and the
    // fragment dropped. has_query tells an empty query ("p?") from no query.
    const std::size_t colon = url.find(':');
    if (colon == npos || colon == 0) return std::nullopt;
    UrlView v;
    v.scheme = url.substr(0, colon);
    std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == npos ? std::string_view() : rest.substr(end);
        if (const std::size_t at = authority.rfind('@'); at != npos) authority.remove_prefix(at + 1);
        // close is 0 for an unbracketed host so the port colon is searched from the start. An
        // unclosed bracket also searches from 0.
        const std::size_t close = !authority.empty() && authority[0] == '[' ? authority.find(']') : 0;
        const std::size_t port_colon = authority.find(':', close == npos ? 0 : close);
        v.host = authority.substr(0, port_colon);
        if (port_colon != npos) v.port = authority.substr(port_colon + 1);
    }
    rest = rest.substr(0, rest.find('#'));
    const std::size_t q = rest.find('?');
    v.path = rest.substr(0, q);
    if (q != npos) {
        v.query = rest.substr(q + 1);
        v.has_query = true;
    }
    return v;
}

// Same host and the same connection port; http and https of one host on
// their default ports are one site.
bool same_site_view(const UrlView& a, const UrlView& b) { return equal_ci(a.host, b.host) && a.port == b.port; }

std::string_view folder_view(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == npos ? std::string_view("/") : path.substr(0, slash + 1);
}

}  // namespace

ScopeAnswer test_scope(std::string_view scope_base, int scope, std::string_view url) {
    const std::optional<UrlView> base = view_url(scope_base);
    const std::optional<UrlView> link = view_url(url);
    if (!base || !link) return ScopeAnswer::outside;
    if (equal_ci(link->scheme, "mailto")) {
        // An address at the site's own host belongs to the site.
        const std::size_t at = link->path.rfind('@');
        const std::string_view domain = at == npos ? std::string_view() : link->path.substr(at + 1);
        return equal_ci(domain, base->host) ? ScopeAnswer::inside : ScopeAnswer::outside;
    }
    if (!same_site_view(*base, *link)) return ScopeAnswer::outside;
    if (scope == 3) return ScopeAnswer::inside;
    const std::string_view folder = folder_view(base->path);
    // The link's path must start with the base's folder, compared without regard to case only for
    // scope 0.
    if (!has_prefix(link->path, folder, scope == 0)) return ScopeAnswer::outside;
    // With base folder "/docs/" at scope 1, "/docs/a.html" is inside but "/docs/sub/b.html" is
    // inside_no_scan; scope 2 takes both as inside.
    if (scope == 1 && link->path.find('/', folder.size()) != npos) return ScopeAnswer::inside_no_scan;
    return ScopeAnswer::inside;
}

bool scannable_in_scope(std::string_view scope_base, int scope, std::string_view url) {
    // Any answer but outside counts here, inside_no_scan included.
    if (scope != 0) return test_scope(scope_base, scope, url) != ScopeAnswer::outside;
    const std::optional<UrlView> base = view_url(scope_base);
    const std::optional<UrlView> page = view_url(url);
    if (!base || !page || !same_site_view(*base, *page)) return false;
    // The start page itself (with any query when it has none): a host-only
    // start URL is the root page, not the whole host.
    if (page->path != base->path) return false;
    return !base->has_query || (page->has_query && has_prefix(page->query, base->query, false));
}

}  // namespace vt
