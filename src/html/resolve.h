#pragma once
// Turning references into absolute URLs, and putting URLs into categories.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// Rewrites the reference in place into an absolute URL against the page's
// url (absent: no current page). At most 2048 bytes.
void resolve_reference(const std::optional<std::string_view>& page_url, std::string& reference);
// Removes "../" segments with the directory before each, in place.
void collapse_dot_segments(std::string& text);
// One category bit: LINK_MAIL, LINK_CGI, LINK_FTP, LINK_PAGE, LINK_IMAGE or LINK_FILE.
std::int32_t classify_link(std::string_view url);

}  // namespace vt
