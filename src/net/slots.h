#pragma once
// The connection slots: each carries one link at a time through host
// lookup, connect, request and response, driven by socket events and the
// two timers.

#include <string_view>

#include "core/session.h"

namespace vt {

inline constexpr long kChunk = 228;
inline constexpr long kResponseCap = 250000;
// A link a busy server answers 429 or 503 with Retry-After is fetched at
// most this many times, waiting at most this long in all.
inline constexpr int kBusyTries = 3;
inline constexpr long long kBusyWaitMs = 120000;

// One activation of the slot in its phase.
void drive_slot(Session& s, int slot);
void lookup_host(Session& s, int slot);
// Fetches the slot's link again from the start, at fetch_url: the next hop
// of a redirect, or GET after a refused HEAD.
void restart_slot(Session& s, int slot);
// The slot's answer is done with: a connection fit for the next request of
// its origin stays open with the idle slot, any other is closed.
void release_connection(Session& s, int slot);
// A 429 or 503 answer with this Retry-After: the link goes back to be
// fetched after the wait, unless it has had its tries or its time. True
// when it was put back (the slot is free then).
bool put_back_busy(Session& s, int slot, std::string_view retry_after);
// Every message of a run: socket notifications, lookup replies, the freed
// slot, and the tick and poll timers.
void handle_message(Session& s, const Message& message);
// True when one of the bytes is neither printable 7-bit text nor white
// space, control bytes that binary files start with; bytes of 0x80 and above
// are text (Japanese pages).
bool is_non_text(std::string_view bytes);

}  // namespace vt
