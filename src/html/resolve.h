#pragma once
// Turning references into absolute URLs, and putting URLs into categories.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/url.h"

namespace vt {

struct ResolvedReference {
    enum Kind {
        link,       // url is an absolute URL in normal form
        same_page,  // only a fragment (or nothing): the page itself
        not_web,    // a scheme that is never requested (javascript:, tel:, data: ...)
        invalid,    // a web URL with no, or a malformed, host or port; url as written
    } kind = link;
    std::string url;                      // without the fragment
    std::optional<std::string> fragment;  // without "#", as written
};

// Resolves a reference against a base URL (the page's, or its BASE element's)
// as browsers do: blanks around it stripped, tabs and line breaks inside it
// dropped, dot segments removed, the result in normal form. Without a base a
// relative reference stays as written.
ResolvedReference resolve_reference(const std::optional<std::string_view>& base, std::string_view reference);
// The same against a base already split (a page resolves many references
// against one base).
ResolvedReference resolve_against(const UrlParts* base, std::string_view reference);

// One category bit: LINK_MAIL, LINK_CGI, LINK_FTP, LINK_PAGE, LINK_IMAGE or LINK_FILE.
std::int32_t classify_link(std::string_view url);

// Whether a response of this Content-Type is a page the scanner reads.
bool is_html_content_type(std::string_view content_type);

}  // namespace vt
