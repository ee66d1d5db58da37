#pragma once
// The connection slots: each carries one link at a time through host
// lookup, connect, request and response, driven by socket events and the
// two timers.

#include <string_view>

#include "core/session.h"

namespace vt {

inline constexpr long kChunk = 228;
inline constexpr long kResponseCap = 250000;

// One activation of the slot in its phase.
void drive_slot(Session& s, int slot);
void lookup_host(Session& s, int slot);
// Fetches the slot's link again from the start, at fetch_url: the next hop
// of a redirect, or GET after a refused HEAD.
void restart_slot(Session& s, int slot);
// Every message of a run: socket notifications, lookup replies, the freed
// slot, and the tick and poll timers.
void handle_message(Session& s, const Message& message);
// True when one of the bytes is neither printable 7-bit text nor white
// space, control bytes that binary files start with; bytes of 0x80 and above
// are text (Japanese pages).
bool is_non_text(std::string_view bytes);

}  // namespace vt
