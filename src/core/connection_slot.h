#pragma once
// The connection slots' state: each carries one link at a time through host
// look-up, connection, request and answer. Used by the socket layer's side
// of the engine and by the run that hands the slots their links.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/link_record.h"

namespace vt {

enum SlotPhase : int {
    SLOT_IDLE = 0,
    SLOT_RESOLVED = 1,
    SLOT_CONNECTED = 2,
    SLOT_RECEIVING = 4,
    SLOT_HANDSHAKE = 5,  // an https link: proxy tunnel and TLS handshake before the request
    SLOT_WAITING = 10,
};

struct ConnectionSlot {
    int phase = SLOT_IDLE;
    int socket = 0;  // 0 when the slot has none
    LinkRecord* link = nullptr;
    int ticks = 0;
    long received = 0;
    long capacity = 0;
    std::vector<char> receive_buffer;
    std::uint16_t peer_port = 0;
    std::string peer_text;  // the numeric address connected to: IPv4 or IPv6
    int lookup_message = 0;
    // Which lookup the slot waits for: a reply to an earlier one is stale.
    std::uint64_t lookup_id = 0;
    long last_read = 0;  // bytes of the last read; -1 when it would have blocked
    // The TLS connection of an https link (owned; freed with the socket) and
    // the state of a proxy tunnel: 0 none, 1 CONNECT sent, 2 established.
    std::shared_ptr<void> tls;
    int tunnel = 0;
    // The redirect chain of the current link: the url now requested when a
    // redirect led away from the link's own (empty: the link's url), the
    // hops followed, the urls met (a second visit is a loop), and whether a
    // hop other than the slash redirect was taken.
    std::string target;
    int hops = 0;
    std::vector<std::string> visited;
    bool moved = false;
    // A HEAD refused with 405 or 501 is asked once more with GET; sent_get
    // says which method the last request used.
    bool force_get = false;
    bool sent_get = false;
    // The persistent connection the socket carries: the origin it was made
    // to ("" until it connects), whether it may take the next request of
    // that origin (set only when an answer ended where its framing said),
    // the requests it has carried, and whether the current link was sent
    // again on a fresh connection after a reused one failed.
    std::string conn_origin;
    std::string conn_site;  // scheme and authority of the url it was made for
    bool conn_reusable = false;
    int conn_requests = 0;
    int request_sends = 0;  // times the current request went out on it
    bool resent = false;
    // What of the request the socket has not taken yet: a short send leaves
    // the rest for the socket's write event.
    std::string unsent;
    // The framing of the answer being read: where its body starts in the
    // buffer (0 until the header is whole), how its end is known, what is
    // left of the body or of the chunk, and the chunk decoder's place.
    long body_start = 0;
    int body_mode = 0;  // a BodyMode of net/framing.h
    long body_left = 0;
    int chunk_state = 0;
    std::string chunk_line;
    bool answer_complete = false;
    bool answer_keeps = false;  // the server lets the connection stay open
};

// The url a slot requests now: its redirect target, else its link's url.
inline std::string_view fetch_url(const ConnectionSlot& slot) {
    if (!slot.target.empty()) return slot.target;
    return slot.link ? slot.link->url.view() : std::string_view();
}

// Which socket events each phase waits for: the connect event (the
// socket can be written), the data event, or none (a look-up reply, or
// nothing at all). The TLS handshake waits for whichever it asks.
enum SlotEvents : int { EVENTS_NONE = 0, EVENTS_CONNECT = 1, EVENTS_DATA = 2, EVENTS_HANDSHAKE = 3 };
inline constexpr int slot_events(int phase) {
    switch (phase) {
    case SLOT_RESOLVED: return EVENTS_CONNECT;
    case SLOT_HANDSHAKE: return EVENTS_HANDSHAKE;
    case SLOT_CONNECTED:
    case SLOT_RECEIVING: return EVENTS_DATA;
    default: return EVENTS_NONE;  // IDLE, WAITING
    }
}

struct Session;
// Every phase change of a slot goes through here: the one place to trace
// it, and where a slot entering a phase that waits for no socket event
// stops its notifications (Qt's notifiers are level-triggered).
void set_slot_phase(Session& s, int slot, int phase);

}  // namespace vt
