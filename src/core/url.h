#pragma once
// URLs as the crawl stores and compares them: split into parts, resolved
// against a base, written back in one normal form, and tested against the
// run's scope.
//
// The normal form makes one resource one stored text: the scheme and host in
// lower case, the scheme's default port dropped, an empty http(s) path
// written as "/", dot segments removed (never past the root of the path),
// and blanks, control bytes, non-ASCII bytes and < > " percent-encoded.
// Existing %XX escapes are kept as they are.

#include <optional>
#include <string>
#include <string_view>

namespace vt {

struct UrlParts {
    std::string scheme;  // lower case, without ":"
    bool has_authority = false;
    std::string userinfo;  // without "@"; empty when absent
    std::string host;      // lower case; an IPv6 literal keeps its brackets
    std::string port;      // digits as written; empty when absent or default
    std::string path;
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"
};

enum class UrlError { none, no_host, bad_host, bad_port };

// Splits a URL that has a scheme. Nothing when the text has no scheme.
std::optional<UrlParts> split_url(std::string_view url);
// Checks and normalises the parts of an http, https or ftp URL in place.
UrlError normalise_url(UrlParts& parts);
// The parts written back, without the fragment.
std::string join_url(const UrlParts& parts);

// The scheme of a reference ("http", "javascript"...), lower case; empty
// when the reference is relative.
std::string scheme_of(std::string_view reference);
// True for the schemes a crawl follows or records: http, https, ftp, mailto.
bool is_web_scheme(std::string_view scheme);

// The port a URL's connection goes to: the explicit one or the scheme's.
int effective_port(const UrlParts& parts);

// The scope of a mapping run, from its start URL and scope number (0 single
// page, 1 directory, 2 directory and subdirectories, 3 whole site), written
// as a URL: the start URL itself for 0, its folder for 1 and 2, its root
// for 3. The query never moves the folder.
std::string derive_scope_base(std::string_view start_url, int scope);

enum class ScopeAnswer { inside, inside_no_scan, outside };

// Whether a link lies inside the scope: same host, same port (a default
// port of http or https counts as one site), and a path below the scope's
// folder. In scope 1, links into subfolders are inside but not scanned.
ScopeAnswer test_scope(std::string_view scope_base, int scope, std::string_view url);
// Whether a fetched page may be scanned: inside the scope, and in scope 0
// the start page itself (or a URL that extends its text).
bool scannable_in_scope(std::string_view scope_base, int scope, std::string_view url);

}  // namespace vt
