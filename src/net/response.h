#pragma once
// What a finished response does to its link: outcome, redirect, size and
// date, the scan of a page, and the copy of the outcome to the link's twins.

#include <optional>
#include <string>
#include <string_view>

#include "core/session.h"

namespace vt {

// 1 when the fetch counts as successful.
int process_response(Session& s, int slot);
// Marks the slot's link bad and frees the slot; 0 for a service record.
int mark_failed(Session& s, int slot);
// The link got no usable answer: mark_failed with the reason as its detail
// (after where the redirects led, when they led elsewhere) and extra state
// bits. An empty reason leaves the detail of an unredirected link alone.
int fail_link(Session& s, int slot, std::string_view reason, std::int32_t state = 0);
// Nothing came in time: STATE_TIMEOUT, shared with the link's twins.
void mark_timed_out(Session& s, int slot);

// The status code of a status line "HTTP/<digits>.<digits> <three digits>".
std::optional<int> status_code(std::string_view response);
// A header's value: the line starts with the name (any letter case) and a
// colon, inside the header block; the value follows the colon and blanks and
// runs to the end of the line.
std::optional<std::string> header_value(std::string_view response, std::string_view name);
// A reference resolved against a base URL as RFC 3986 says.
std::string resolve_location(std::string_view base, std::string_view reference);

}  // namespace vt
