#pragma once
// Admission: whether a reference a page offers becomes a new link record.

#include <cstdint>
#include <optional>
#include <string>

#include "core/session.h"

namespace vt {

// Offers a resolved, classified reference of the page the slot is scanning.
// Returns 1 when a record was placed, 0 when the reference was refused.
// title_clean: the title's tags and references were dealt with already (a
// second decoding would turn "&amp;lt;" into "<").
int admit_link(Session& s, int slot, std::string& url, const std::optional<std::string>& title, std::int32_t kind_flags,
               std::int32_t state_flags, bool title_clean = false);
// Offers where the page link of the slot was redirected to, as a page link
// found on the redirecting url. Returns the first record that has the url
// afterwards, or nullptr.
LinkRecord* admit_redirect(Session& s, int slot, const std::string& destination);

// A reference whose URL cannot be requested (no host, a malformed host or
// port): listed as a bad link that is never fetched, with the detail
// "invalid URL". Returns 1 when a record was placed.
int admit_invalid_link(Session& s, int slot, const std::string& url, const std::optional<std::string>& title,
                       bool title_clean = false);

inline constexpr std::string_view kInvalidUrl = "invalid URL";

}  // namespace vt
