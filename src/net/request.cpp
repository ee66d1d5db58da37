#include "net/request.h"

#include "text/text.h"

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
    std::string target(url.substr(slash));
    if (target.compare(0, 5, "/POST") != 0) target = target.substr(0, target.find(':'));
    return target;
}

std::string url_host(std::string_view url) {
    const std::string_view rest = after_slashes(url);
    return std::string(rest.substr(0, rest.find_first_of("/:")));
}

int url_port(std::string_view url) {
    const std::string_view rest = after_slashes(url);
    const std::size_t stop = rest.find_first_of("/:");
    if (stop == npos || rest[stop] == '/') return 0;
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

std::string compose_request(const Session& s, const LinkRecord& r) {
    const std::string_view url = r.url.view();
    const std::string target = request_target(url);
    if (target.compare(0, 5, "/POST") == 0) {
        // The URL carries its own request text.
        std::string raw = target.substr(1);
        if (proxy_in_use(s)) {
            const std::string_view origin = url.substr(0, url.find("/POST"));
            replace_first(raw, "POST ", "POST " + std::string(origin));
        }
        return raw;
    }
    const char* method = "HEAD ";
    if (r.kind_flags & LINK_SERVICE)
        method = "GET ";
    else if (s.run.verify_mode != 0 || (r.state_flags & STATE_NO_SCAN))
        method = "HEAD ";
    else if (r.kind_flags & LINK_PAGE)
        method = "GET ";
    // Through a proxy a plain link is asked for in absolute form; an https
    // link travels inside its tunnel and is asked for as from the origin.
    const std::string_view line_target = proxy_in_use(s) && !is_https(url) ? url : std::string_view(target);
    std::string out = method;
    out += line_target.substr(0, line_target.find('#'));
    out += " HTTP/1.0\r\nConnection: close\r\nUser-Agent: Vellumtrek 1.04\r\n";
    if (url.find("//") != npos) {
        const std::string_view rest = after_slashes(url);
        out += "Host: ";
        out += rest.substr(0, rest.find('/'));
        out += "\r\n";
    }
    if (s.settings.cache) out += "Pragma: no-cache\r\n";
    out += "Accept: */*\r\nAccept-Charset: iso-8859-1,*,utf-8\r\n\r\n";
    return out;
}

void final_touch(std::string& request) {
    for (std::size_t at = 0; (at = request.find("/POST  ", at)) != npos;) request.erase(at + 5, 1);
}

}  // namespace vt
