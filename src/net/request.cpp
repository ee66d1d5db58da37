#include "net/request.h"

#include "core/url.h"
#include "text/text.h"
#include "version.h"

namespace vt {

namespace {
std::string_view after_slashes(std::string_view url) {
    const std::size_t at = url.find("//");
    return at == npos ? url : url.substr(at + 2);
}
}  // namespace

bool proxy_in_use(const Session& s) { return s.settings.proxy && !s.settings.proxy->empty(); }

std::string request_target(std::string_view url) {
    const std::size_t first = url.find('/');
    if (first == npos || first + 2 > url.size()) return "/";
    const std::size_t slash = url.find('/', first + 2);
    if (slash == npos) return "/";
    // A colon is part of a path ("/wiki/Special:Search") or a query.
    return std::string(url.substr(slash));
}

namespace {
// An IPv6 literal host ("[::1]"): its parts as the URL reader splits them.
std::optional<UrlParts> bracketed(std::string_view url) {
    const std::string_view rest = after_slashes(url);
    if (rest.empty() || rest[0] != '[') return std::nullopt;
    std::optional<UrlParts> parts = split_url(url);
    if (!parts || parts->host.empty() || parts->host[0] != '[') return std::nullopt;
    return parts;
}
}  // namespace

namespace {
// The host and port as written after the scheme's slashes, without a
// user's name and password.
std::string_view host_and_port(std::string_view url) {
    std::string_view rest = after_slashes(url);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != npos) rest.remove_prefix(at + 1);
    return rest;
}
}  // namespace

std::string url_host(std::string_view url) {
    if (const std::optional<UrlParts> parts = bracketed(url)) return parts->host;
    const std::string_view rest = host_and_port(url);
    return std::string(rest.substr(0, rest.find(':')));
}

std::string connect_host(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return std::string(host.substr(1, host.size() - 2));
    return std::string(host);
}

int url_port(std::string_view url) {
    if (const std::optional<UrlParts> parts = bracketed(url)) {
        long port = 0;
        for (std::size_t i = 0; i < parts->port.size() && port < 1000000; ++i)
            port = port * 10 + (parts->port[i] - '0');
        return static_cast<int>(port);
    }
    const std::string_view rest = host_and_port(url);
    const std::size_t stop = rest.find(':');
    if (stop == npos) return 0;
    long port = 0;
    for (std::size_t i = stop + 1; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && port < 1000000; ++i)
        port = port * 10 + (rest[i] - '0');
    return static_cast<int>(port);
}

bool is_https(std::string_view url) { return url.size() >= 6 && equal_ci(url.substr(0, 6), "https:"); }

int origin_port(std::string_view url) {
    const int port = url_port(url);
    return port >= 1 ? port : (is_https(url) ? 443 : 80);
}

int slot_port(const Session& s, std::string_view url) {
    if (proxy_in_use(s)) return s.settings.port;
    return origin_port(url);
}

std::string connection_origin(const Session& s, std::string_view url) {
    std::string key = is_https(url) ? "https://" : "http://";
    if (proxy_in_use(s)) {
        // Plain links all share the proxy's connections; an https link's
        // tunnel leads to one origin only.
        if (!is_https(url)) return "proxy://" + *s.settings.proxy + ":" + std::to_string(s.settings.port);
        key = "tunnel:" + *s.settings.proxy + ":" + std::to_string(s.settings.port) + "/";
    }
    return key + url_host(url) + ":" + std::to_string(origin_port(url));
}

namespace {
// Blanks and control bytes would break the request line or start a header
// line of their own: they go out percent-encoded.
void append_target(std::string& out, std::string_view target) {
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : target) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
}
}  // namespace

bool request_uses_get(const Session& s, const LinkRecord& r, bool force_get) {
    if ((r.kind_flags & LINK_SERVICE) || force_get) return true;
    // Only pages to be scanned are fetched whole; every other link,
    // external pages included, is checked with HEAD.
    if (s.run.verify_mode != VerifyMode::mapping || (r.state_flags & STATE_NO_SCAN) || (r.kind_flags & LINK_EXTERNAL))
        return false;
    return (r.kind_flags & LINK_PAGE) != 0;
}

std::string compose_request(const Session& s, const LinkRecord& r) {
    return compose_request(s, r, r.url.view(), false);
}

std::string compose_request(const Session& s, const LinkRecord& r, std::string_view url, bool force_get) {
    const std::string target = request_target(url);
    const char* method = request_uses_get(s, r, force_get) ? "GET " : "HEAD ";
    // Through a proxy a plain link is asked for in absolute form; an https
    // link travels inside its tunnel and is asked for as from the origin.
    const std::string_view line_target = proxy_in_use(s) && !is_https(url) ? url : std::string_view(target);
    std::string out = method;
    append_target(out, line_target.substr(0, line_target.find('#')));
    // HTTP/1.1 keeps the connection for the next link; HTTP/1.0, for old
    // servers and proxies, closes it after every answer.
    out += s.settings.http10 ? " HTTP/1.0\r\nConnection: close\r\n" : " HTTP/1.1\r\n";
    out += "User-Agent: Vellumtrek " VT_VERSION_TEXT "\r\n";
    if (url.find("//") != npos) {
        out += "Host: ";
        out += host_and_port(url);
        out += "\r\n";
    }
    if (s.settings.cache) out += "Pragma: no-cache\r\n";
    out += "Accept: */*\r\nAccept-Charset: iso-8859-1,*,utf-8\r\n\r\n";
    return out;
}

}  // namespace vt
