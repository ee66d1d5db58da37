#pragma once
// HTTP requests (1.1, or 1.0 with http10): the method, the target in direct or proxy form, the
// fixed header lines, and the host and port to contact.

#include <string>
#include <string_view>

#include "core/session.h"

namespace vt {

// The target of a direct request: the path from the first "/" after the
// scheme's "//", or "/"; cut at its first ":".
std::string request_target(std::string_view url);
// The text after the first "//" up to the first "/" or ":"; an IPv6
// literal whole, with its brackets ("[::1]").
std::string url_host(std::string_view url);
// The host as an address or name to connect to: an IPv6 literal without
// its brackets.
std::string connect_host(std::string_view host);
// Which connections may carry a request for url: the scheme, host and port
// of its origin, or the proxy's when the request goes through one.
std::string connection_origin(const Session& s, std::string_view url);
// The port written in the URL, or 0.
int url_port(std::string_view url);
// The port to connect to: the proxy's, or the URL's, or 80.
int slot_port(const Session& s, std::string_view url);
bool proxy_in_use(const Session& s);
bool is_https(std::string_view url);
// The origin's port: the URL's, else 443 for https and 80 for the rest.
int origin_port(std::string_view url);

// GET for pages to be scanned (and service records, and a retry after a
// HEAD was refused); HEAD for everything else.
bool request_uses_get(const Session& s, const LinkRecord& record, bool force_get);
std::string compose_request(const Session& s, const LinkRecord& record);
// The request for the record's link at url (a redirect's target).
std::string compose_request(const Session& s, const LinkRecord& record, std::string_view url, bool force_get);

}  // namespace vt
