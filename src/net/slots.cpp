#include "net/slots.h"

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "core/link_list.h"
#include "core/run.h"
#include "html/resolve.h"
#include "net/framing.h"
#include "net/request.h"
#include "net/response.h"
#include "net/tls.h"
#include "text/text.h"
#include "text/text_ids.h"
#include "version.h"

namespace vt {

namespace {

// Reads that one data notification may take in a row before it yields.
constexpr int kReadsPerNotification = 32;

ConnectionSlot& slot_of(Session& s, int i) { return s.connections[static_cast<std::size_t>(i)]; }

long long steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void show(Session& s, int slot, std::string_view text) { s.view().status_line(slot, text); }

int error_code(Session& s) { return s.sockets.last_error ? s.sockets.last_error() : 0; }

// What a failed connection tells the user about the link.
const char* connection_failure(int error) {
    if (error == ECONNREFUSED) return "connection refused";
    if (error == ECONNRESET || error == EPIPE) return "connection reset";
    return "connection failed";
}

// The link got no answer: it is bad, with the reason; the slot goes on
// with the next link (its socket is closed at its next activation).
void connection_failed(Session& s, int i, std::string_view reason) {
    ConnectionSlot& sl = slot_of(s, i);
    sl.conn_reusable = false;
    fail_link(s, i, reason);
    if (sl.socket && s.sockets.cancel_events) s.sockets.cancel_events(sl.socket);
}

// A slot that goes idle after a failure keeps its socket until its next
// activation; its notifications stop now.
void idle_keeping_socket(Session& s, int i) {
    slot_of(s, i).conn_reusable = false;
    set_slot_phase(s, i, SLOT_IDLE);
}

void close_socket_only(Session& s, ConnectionSlot& sl) {
    sl.tls.reset();
    sl.tunnel = 0;
    sl.conn_reusable = false;
    sl.conn_origin.clear();
    sl.conn_site.clear();
    sl.conn_requests = 0;
    sl.unsent.clear();
    if (sl.socket && s.sockets.close_socket) s.sockets.close_socket(sl.socket);
    sl.socket = 0;
}

// The slot's record was deleted while it was being fetched: the slot lets
// its socket go and is free again.
bool link_gone(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    if (sl.link) return false;
    close_socket_only(s, sl);
    set_slot_phase(s, i, SLOT_IDLE);
    return true;
}

// The framing state of a new answer.
void reset_answer(ConnectionSlot& sl) {
    std::vector<char>().swap(sl.receive_buffer);
    sl.received = sl.capacity = 0;
    sl.last_read = 0;
    sl.ticks = 0;
    sl.body_start = 0;
    sl.body_mode = BODY_TO_CLOSE;
    sl.body_left = 0;
    sl.chunk_state = 0;
    sl.chunk_line.clear();
    sl.answer_complete = false;
    sl.answer_keeps = false;
    sl.request_sends = 0;
}

// Whether the current request went out on a connection that had carried an
// earlier one.
bool on_reused_connection(const ConnectionSlot& sl) {
    return sl.request_sends > 0 ? sl.conn_requests > 1 : sl.conn_requests > 0;
}

// An idle connection the server has not closed, and that holds no stray
// bytes: it can carry the next request.
bool still_open(Session& s, ConnectionSlot& sl) {
    if (!sl.socket || !s.sockets.receive) return false;
    char byte;
    const long n = s.sockets.receive(sl.socket, &byte, 1, true);
    if (n >= 0) return false;  // closed, or bytes nobody asked for
    const int error = s.sockets.last_error ? s.sockets.last_error() : 0;
    return error == EWOULDBLOCK || error == EAGAIN;
}

void open_for_fetch(Session& s, int i, bool fresh);

// A request on a reused connection that failed before any byte of its
// answer came (the server closed the idle connection as the request went
// out) is sent once more on a new connection.
bool resend_on_fresh(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    if (sl.resent || !sl.link || !on_reused_connection(sl) || sl.received > 0) return false;
    sl.resent = true;
    close_socket_only(s, sl);
    if (sl.link) sl.link->kind_flags &= ~LINK_CONTENT_TESTED;
    open_for_fetch(s, i, true);
    return true;
}

// What became of handing bytes to the socket. Would-block is no failure:
// the rest waits in unsent for the socket's write event.
enum class SendResult { sent, waiting, failed };

// Hands the slot's unsent bytes to the socket, as many as it takes. On a
// failure error holds the socket's error code.
[[nodiscard]] SendResult send_unsent(Session& s, int i, int& error) {
    ConnectionSlot& sl = slot_of(s, i);
    while (!sl.unsent.empty()) {
        int tls_error = 0;
        // TLS retries must offer the same bytes at the same address: unsent
        // changes only after a write that took them.
        const long n = sl.tls ? tls_send(s, i, sl.unsent, &tls_error) : s.sockets.send(sl.socket, sl.unsent);
        if (n > 0) {
            sl.unsent.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        error = n == 0 ? EIO : sl.tls ? tls_error : error_code(s);
        if (n < 0 && (error == EWOULDBLOCK || error == EAGAIN)) {
            error = s.sockets.select_events(sl.socket, true);
            return error ? SendResult::failed : SendResult::waiting;
        }
        return SendResult::failed;
    }
    return SendResult::sent;
}

// A failed handshake or tunnel is the link's failure: it is marked bad with
// the reason, and the slot goes on with the next link.
void secure_link_failed(Session& s, int i, TextId message, const std::string& reason, const std::string& detail) {
    show(s, i, format_text(load_text(message).data(), reason.c_str()));
    connection_failed(s, i, detail);
}

void drive_handshake(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    if (link_gone(s, i)) return;
    const std::string url(fetch_url(sl));
    if (proxy_in_use(s) && sl.tunnel != 2) {
        const std::string target = url_host(url) + ":" + std::to_string(origin_port(url));
        if (sl.tunnel == 0 || !sl.unsent.empty()) {
            const bool first = sl.tunnel == 0;
            if (first) {
                sl.unsent = "CONNECT " + target + " HTTP/1.0\r\nHost: " + target +
                            "\r\nUser-Agent: Vellumtrek " VT_VERSION_TEXT "\r\n\r\n";
                sl.tunnel = 1;
            }
            int error = 0;
            const SendResult sent = send_unsent(s, i, error);
            if (sent == SendResult::sent) error = s.sockets.select_events(sl.socket, false);
            if (error) {
                show(s, i, format_text(load_text(TXT_REQUEST_FAILED).data(), error));
                connection_failed(s, i, connection_failure(error));
            } else if (first) {
                show(s, i, format_text(load_text(TXT_CONTACTING_PROXY).data(), target.c_str()));
            }
            return;
        }
        // The proxy's answer to CONNECT, read plainly up to its blank line.
        if (sl.received + 300 > sl.capacity) {
            sl.capacity += 2048;
            sl.receive_buffer.resize(static_cast<std::size_t>(sl.capacity), '\0');
        }
        const long n = s.sockets.receive(sl.socket, sl.receive_buffer.data() + sl.received, kChunk, false);
        if (n < 0 && (error_code(s) == EWOULDBLOCK || error_code(s) == EAGAIN)) return;
        if (n <= 0) {
            secure_link_failed(s, i, TXT_PROXY_TUNNEL_FAILED, target, "CONNECT: " + target);
            return;
        }
        sl.received += n;
        const std::string_view answer(sl.receive_buffer.data(), static_cast<std::size_t>(sl.received));
        const std::size_t end = answer.find("\r\n\r\n");
        if (end == npos) {
            if (sl.received > 8192) secure_link_failed(s, i, TXT_PROXY_TUNNEL_FAILED, target, "CONNECT: " + target);
            return;
        }
        const std::optional<int> code = status_code(answer);
        if (!code || *code < 200 || *code > 299) {
            const std::string line(answer.substr(0, answer.find("\r\n")));
            secure_link_failed(s, i, TXT_PROXY_TUNNEL_FAILED, line, "CONNECT: " + line);
            return;
        }
        sl.tunnel = 2;
        std::vector<char>().swap(sl.receive_buffer);
        sl.received = sl.capacity = 0;
    }
    if (!sl.tls) show(s, i, format_text(load_text(TXT_TLS_HANDSHAKE).data(), url_host(url).c_str()));
    std::string reason;
    switch (tls_handshake(s, i, reason)) {
    case TlsStep::done:
        set_slot_phase(s, i, SLOT_CONNECTED);
        drive_slot(s, i);
        break;
    case TlsStep::waiting: break;
    case TlsStep::failed: secure_link_failed(s, i, TXT_TLS_ERROR, reason, "TLS: " + reason); break;
    }
}

int slot_by_socket(Session& s, int socket) {
    const int in_use = slots_in_use(s.settings);
    for (int i = 0; i < in_use; ++i)
        if (socket && slot_of(s, i).socket == socket) return i;
    return -1;
}

// At most hostconns connections to one site: a slot about to open one
// more closes idle ones other slots keep.
void make_room_for(Session& s, int i, std::string_view site) {
    const long limit = s.settings.hostconns < 1 ? 1 : s.settings.hostconns;
    const int in_use = slots_in_use(s.settings);
    long open = 1;  // the one about to be opened
    for (int k = 0; k < kSlotCount; ++k) {
        const ConnectionSlot& other = slot_of(s, k);
        if (k != i && other.phase != SLOT_IDLE && other.socket && other.link && url_site(fetch_url(other)) == site)
            ++open;
    }
    for (int k = 0; k < kSlotCount && open > limit; ++k) {
        ConnectionSlot& other = slot_of(s, k);
        if (k == i || other.phase != SLOT_IDLE || !other.conn_reusable || other.conn_site != site) continue;
        close_socket_only(s, other);
        --open;
    }
    // Slots beyond the count in use keep nothing open.
    for (int k = in_use; k < kSlotCount; ++k)
        if (slot_of(s, k).phase == SLOT_IDLE && slot_of(s, k).conn_reusable) close_socket_only(s, slot_of(s, k));
}

// Sends the slot's request at fetch_url: on the connection it keeps for
// that origin when there is one and fresh is false, else on a new one.
void open_for_fetch(Session& s, int i, bool fresh) {
    ConnectionSlot& sl = slot_of(s, i);
    const std::string url(fetch_url(sl));
    const std::string origin = connection_origin(s, url);
    reset_answer(sl);
    if (!fresh && !s.settings.http10 && sl.conn_reusable && sl.conn_origin == origin && still_open(s, sl)) {
        sl.conn_reusable = false;  // until this answer ends well too
        set_slot_phase(s, i, SLOT_CONNECTED);
        drive_slot(s, i);
        return;
    }
    close_socket_only(s, sl);
    const int socket = s.sockets.open_socket ? s.sockets.open_socket() : 0;
    if (!socket) {
        show(s, i, load_text(TXT_NO_SOCKET_WAITING));
        fail_link(s, i, "connection failed");
        return;
    }
    make_room_for(s, i, url_site(url));
    sl.socket = socket;
    sl.conn_origin = origin;
    sl.conn_site = std::string(url_site(url));
    set_slot_phase(s, i, SLOT_WAITING);
    lookup_host(s, i);
}

// The slot takes its new link from the start.
void begin_link(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    sl.target.clear();
    sl.hops = 0;
    sl.visited.clear();
    sl.moved = false;
    sl.force_get = false;
    sl.resent = false;
    open_for_fetch(s, i, false);
}

void drive_idle(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    if (!sl.receive_buffer.empty()) {
        std::vector<char>().swap(sl.receive_buffer);
        sl.received = sl.capacity = 0;
    }
    // A socket left by a failure is let go; a connection kept after a good
    // answer waits for the next link of its origin.
    if (sl.socket && !sl.conn_reusable) close_socket_only(s, sl);
    if (!next_pending_link(s, i)) {
        check_run_complete(s);
        return;
    }
    begin_link(s, i);
}

// Links a busy server asked to come back for go out again when their wait
// is over, each on a free slot.
void dispatch_deferred(Session& s) {
    if (s.deferred.empty() || !s.run.run_active || s.run.stop_requested) return;
    const long long now = steady_ms();
    const int in_use = slots_in_use(s.settings);
    for (std::size_t k = 0; k < s.deferred.size();) {
        if (s.deferred[k].due_ms > now) {
            ++k;
            continue;
        }
        int free_slot = -1;
        for (int i = 0; i < in_use && free_slot < 0; ++i)
            if (slot_of(s, i).phase == SLOT_IDLE) free_slot = i;
        if (free_slot < 0) return;
        LinkRecord* link = s.deferred[k].link;
        s.deferred.erase(s.deferred.begin() + static_cast<std::ptrdiff_t>(k));
        ConnectionSlot& sl = slot_of(s, free_slot);
        if (sl.socket && !sl.conn_reusable) close_socket_only(s, sl);
        sl.link = link;
        begin_link(s, free_slot);
    }
}

void drive_resolved(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    const std::string url(fetch_url(sl));
    sl.peer_port = static_cast<std::uint16_t>(slot_port(s, url));
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, sl.peer_text.c_str(), &v4) != 1 && inet_pton(AF_INET6, sl.peer_text.c_str(), &v6) != 1) {
        show(s, i, load_text(TXT_ADDRESS_ERROR));
        idle_keeping_socket(s, i);
        return;
    }
    if (const int error = s.sockets.select_events(sl.socket, slot_events(SLOT_RESOLVED) == EVENTS_CONNECT)) {
        show(s, i, format_text(load_text(TXT_SOCKET_ERROR_IN_STEP).data(), error, sl.socket));
        return;
    }
    const int error = s.sockets.connect(sl.socket, sl.peer_text, sl.peer_port);
    // The tenth tick's retry of a connect still under way: it goes on, and
    // the time-out decides.
    if (error == 0 || error == EALREADY) return;
    show(s, i, format_text(load_text(TXT_CONNECT_FAILED).data(), url.c_str()));
    if (sl.link) sl.link->state_flags &= ~STATE_TIMEOUT;
    connection_failed(s, i, connection_failure(error));
}

void finish_request(Session& s, int i);

// The request could not be sent: on a reused connection once more on a new
// one, else the link fails.
void request_failed(Session& s, int i, int error) {
    if (resend_on_fresh(s, i)) return;
    show(s, i, format_text(load_text(TXT_REQUEST_FAILED).data(), error));
    connection_failed(s, i, connection_failure(error));
}

void drive_connected(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    if (link_gone(s, i)) return;
    // Part of the request is out already (the tenth tick's retry comes
    // here): only the rest may follow.
    if (!sl.unsent.empty()) {
        finish_request(s, i);
        return;
    }
    LinkRecord* link = sl.link;
    const std::string url(fetch_url(sl));
    sl.unsent = compose_request(s, *link, url, sl.force_get);
    sl.sent_get = request_uses_get(s, *link, sl.force_get);
    show(s, i, load_text(TXT_REQUESTING_HEADER));
    if (const int error = s.sockets.select_events(sl.socket, slot_events(SLOT_CONNECTED) == EVENTS_CONNECT)) {
        show(s, i, format_text(load_text(TXT_SOCKET_ERROR).data(), error));
        return;
    }
    int error = 0;
    if (send_unsent(s, i, error) != SendResult::failed) {
        if (sl.request_sends == 0) sl.conn_requests += 1;
        sl.request_sends += 1;
        if (sl.moved)
            show(s, i, format_text(load_text(TXT_MOVED_TO).data(), url.c_str()));
        else if (link->kind_flags & LINK_SERVICE)
            show(s, i, load_text(TXT_UPGRADE_CHECK));
        else if (link->kind_flags & LINK_IMAGE)
            show(s, i, format_text(load_text(TXT_CHECKING).data(), link->title.c_str()));
        else
            show(s, i, format_text(load_text(TXT_CONNECTING_TO).data(), link->url.c_str()));
    } else {
        request_failed(s, i, error);
    }
}

// The socket can take the rest of a request that a short send left.
void finish_request(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    if (link_gone(s, i)) return;
    int error = 0;
    switch (send_unsent(s, i, error)) {
    case SendResult::sent:
        error = s.sockets.select_events(sl.socket, false);
        if (error) request_failed(s, i, error);
        break;
    case SendResult::waiting: break;
    case SendResult::failed: request_failed(s, i, error); break;
    }
}

// The bytes of the answer's body in this read, at at: a length counted
// down, chunks decoded in place. Returns how many body bytes stay.
long take_body(ConnectionSlot& sl, char* at, long n) {
    switch (sl.body_mode) {
    case BODY_NONE:
        sl.answer_complete = true;
        if (n > 0) sl.answer_keeps = false;  // bytes that belong to no answer
        return 0;
    case BODY_LENGTH:
        if (n >= sl.body_left) {
            if (n > sl.body_left) sl.answer_keeps = false;
            n = sl.body_left;
            sl.answer_complete = true;
        }
        sl.body_left -= n;
        return n;
    case BODY_CHUNKED: {
        ChunkState state;
        state.step = sl.chunk_state;
        state.left = sl.body_left;
        state.line = std::move(sl.chunk_line);
        long extra = 0;
        const long out = decode_chunks(state, at, n, &extra);
        sl.chunk_state = state.step;
        sl.body_left = state.left;
        sl.chunk_line = std::move(state.line);
        if (state.bad) {  // not chunked after all: read to the close
            sl.body_mode = BODY_TO_CLOSE;
            sl.answer_keeps = false;
        }
        if (state.done) {
            sl.answer_complete = true;
            if (extra > 0) sl.answer_keeps = false;
        }
        return out;
    }
    default: return n;
    }
}

// The n bytes just read at the end of the buffer, framed: while the header
// is incomplete they are header; once it is whole its framing decides
// where the answer ends. Returns how many of the bytes stay in the buffer.
long frame_answer(Session& s, ConnectionSlot& sl, long n) {
    char* buffer = sl.receive_buffer.data();
    if (sl.body_start > 0) return take_body(sl, buffer + sl.received, n);
    const std::string_view seen(buffer, static_cast<std::size_t>(sl.received + n));
    const std::size_t end = seen.find("\r\n\r\n", static_cast<std::size_t>(sl.received > 3 ? sl.received - 3 : 0));
    if (end == npos) return n;
    sl.body_start = static_cast<long>(end) + 4;
    const Framing framing = answer_framing(seen.substr(0, end + 4), !sl.sent_get, s.settings.http10 != 0);
    sl.body_mode = framing.mode;
    sl.body_left = framing.length;
    sl.answer_keeps = framing.keeps;
    const long header_bytes = sl.body_start - sl.received;
    return header_bytes + take_body(sl, buffer + sl.body_start, n - header_bytes);
}

// The content check: a page whose body starts with bytes no text has is
// cut off after its first bytes. Returns true when the socket was closed.
bool cut_if_not_text(Session& s, ConnectionSlot& sl, long n) {
    LinkRecord* link = sl.link;
    const std::int32_t k = link->kind_flags;
    if (!(k & LINK_PAGE) || (k & LINK_CONTENT_TESTED) || (k & LINK_SERVICE_INDEX)) return false;
    const std::string_view data(sl.receive_buffer.data(), static_cast<std::size_t>(sl.received + n));
    std::size_t start = data.find("\r\n\r\n");
    if (start == npos) {
        if (sl.received <= 2048) return false;  // wait for the header's end
        start = 0;
    }
    link->kind_flags |= LINK_CONTENT_TESTED;
    const std::string_view from = data.substr(start);
    if (find_ci(from, "<HTML>") != npos || !is_non_text(from.substr(0, 160))) return false;
    close_socket_only(s, sl);
    return true;
}

// A page the run will scan is read whole, up to the maxpage setting; any
// other answer (also one whose headers say it is no HTML) is only looked
// at, and its first bytes are enough.
long response_cap(const Session& s, const ConnectionSlot& sl, const LinkRecord& link) {
    const bool scanned = s.run.verify_mode == VerifyMode::mapping && (link.kind_flags & LINK_PAGE) &&
                         !(link.kind_flags & (LINK_EXTERNAL | LINK_SERVICE)) && !(link.state_flags & STATE_NO_SCAN);
    if (!scanned || s.settings.maxpage <= 0) return kResponseCap;
    if (s.settings.maxpage <= kResponseCap) return s.settings.maxpage;
    if (sl.received > kResponseCap) {
        const std::string_view head(sl.receive_buffer.data(), static_cast<std::size_t>(sl.received));
        const std::string_view headers = head.substr(0, head.find("\r\n\r\n"));
        if (const std::optional<std::string> type = header_value(headers, "Content-Type"))
            if (!is_html_content_type(*type)) return kResponseCap;
    }
    return s.settings.maxpage;
}

void drive_receiving(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    if (link_gone(s, i)) return;
    LinkRecord* link = sl.link;
    if (sl.received + 300 > sl.capacity) {
        // Doubling: a long page is read without copying it over and over.
        sl.capacity = sl.capacity < 2048 ? sl.capacity + 2048 : sl.capacity * 2;
        sl.receive_buffer.resize(static_cast<std::size_t>(sl.capacity), '\0');
    }
    char* chunk = sl.receive_buffer.data() + sl.received;
    int tls_error = 0;
    const long n = sl.tls ? tls_receive(s, i, chunk, kChunk, false, &tls_error)
                          : s.sockets.receive(sl.socket, chunk, kChunk, false);
    sl.last_read = n;
    if (n < 0) {
        const int error = sl.tls ? tls_error : error_code(s);
        if (error == EWOULDBLOCK || error == EAGAIN) return;
        if (sl.received == 0 && resend_on_fresh(s, i)) return;
        show(s, i, format_text(load_text(TXT_SOCKET_ERROR).data(), error));
        if (sl.received == 0) {
            connection_failed(s, i, connection_failure(error));
        } else {
            process_response(s, i);
            refresh_link_row(s, *link);
        }
        return;
    }
    sl.ticks = 0;
    link->state_flags &= ~STATE_TIMEOUT;
    if (n > 0) {
        const long kept = frame_answer(s, sl, n);
        chunk[kept] = '\0';
        if (cut_if_not_text(s, sl, kept)) {
            sl.last_read = 0;
            return;
        }
        s.run.total_bytes += n;
        sl.received += kept;
        s.view().show_total_bytes(s.run.total_bytes);
    }
    if (n == 0 || sl.answer_complete || sl.received > response_cap(s, sl, *link)) {
        // Only an answer that ended where its framing said, to a request
        // sent once, leaves the connection fit for the next one.
        sl.conn_reusable = sl.answer_complete && sl.answer_keeps && n > 0 && sl.request_sends == 1 &&
                           !s.settings.http10 && sl.socket != 0;
        if (sl.received == 0 && resend_on_fresh(s, i)) {
            sl.last_read = 0;
            return;
        }
        if (sl.received == 0) {
            connection_failed(s, i, "empty answer");
        } else {
            show(s, i, format_text(load_text(TXT_BYTES_TRANSFERRED).data(), sl.received));
            process_response(s, i);
            refresh_link_row(s, *link);
        }
        sl.last_read = 0;
    } else {
        show(s, i, format_text(load_text(TXT_READING).data(), sl.received));
    }
}

// Nothing came in time: the link is marked timed out and the slot takes
// the next one.
void abandon_timed_out(Session& s, int i) {
    if (slot_of(s, i).link) mark_timed_out(s, i);
    close_slot(s, i);
    drive_slot(s, i);
}

void on_lookup(Session& s, const Message& m) {
    const int i = m.number - MSG_LOOKUP_BASE;
    if (i < 0 || i >= slots_in_use(s.settings)) return;
    ConnectionSlot& sl = slot_of(s, i);
    if (sl.phase != SLOT_WAITING || m.lookup_id != sl.lookup_id) return;  // late or stale
    if (m.error == ETIMEDOUT) {  // the resolver gave no answer: a time-out, not an unknown name
        show(s, i, load_text(TXT_TIMEOUT_GIVE_UP));
        abandon_timed_out(s, i);
        return;
    }
    if (m.error) {
        show(s, i, load_text(TXT_HOST_NOT_FOUND));
        fail_link(s, i, sl.moved ? "host not found" : "", STATE_NO_HOST);
        if (sl.socket) s.sockets.cancel_events(sl.socket);
        return;
    }
    in_addr address{};
    address.s_addr = htonl(m.address);
    char text[INET_ADDRSTRLEN] = {};
    sl.peer_text = inet_ntop(AF_INET, &address, text, sizeof text) ? std::string(text).substr(0, 19) : "";
    set_slot_phase(s, i, SLOT_RESOLVED);
    drive_slot(s, i);
}

void on_connect(Session& s, const Message& m) {
    const int i = slot_by_socket(s, m.socket);
    if (i < 0) return;
    ConnectionSlot& sl = slot_of(s, i);
    if (sl.phase == SLOT_IDLE) return;  // a kept connection, or one given up
    if (m.error) {
        if (m.error == ECONNREFUSED)
            show(s, i, load_text(TXT_CONNECTION_REFUSED));
        else if (m.error == ETIMEDOUT)
            show(s, i, load_text(TXT_CONNECT_TIMEOUT));
        else
            show(s, i, format_text(load_text(TXT_SOCKET_ERROR_IN_STEP).data(), m.error, MSG_SLOT_CONNECT));
        if (m.error == ETIMEDOUT) {
            if (sl.link) mark_timed_out(s, i);
            idle_keeping_socket(s, i);
        } else {
            connection_failed(s, i, connection_failure(m.error));
        }
        return;
    }
    if (sl.phase == SLOT_HANDSHAKE) {  // the socket can take more of the handshake
        drive_slot(s, i);
        return;
    }
    if (sl.phase == SLOT_CONNECTED) {
        if (!sl.unsent.empty()) finish_request(s, i);
        return;
    }
    set_slot_phase(s, i, sl.link && is_https(fetch_url(sl)) ? SLOT_HANDSHAKE : SLOT_CONNECTED);
    drive_slot(s, i);
}

void on_read(Session& s, const Message& m) {
    const int i = slot_by_socket(s, m.socket);
    if (i < 0) {
        if (s.sockets.cancel_events) s.sockets.cancel_events(m.socket);
        return;
    }
    ConnectionSlot& sl = slot_of(s, i);
    if (sl.phase == SLOT_IDLE) {  // a kept connection waits for no event
        if (s.sockets.cancel_events) s.sockets.cancel_events(m.socket);
        return;
    }
    if (m.error) {
        if (resend_on_fresh(s, i)) return;
        show(s, i, format_text(load_text(TXT_SOCKET_ERROR_IN_STEP).data(), m.error, MSG_SLOT_READ));
        connection_failed(s, i, connection_failure(m.error));
        return;
    }
    if (sl.phase == SLOT_HANDSHAKE) {  // handshake or tunnel bytes arrived
        drive_slot(s, i);
        return;
    }
    // Several chunks per notification while data keeps coming: fewer trips
    // through the event loop, the same 228-byte steps.
    for (int k = 0; k < kReadsPerNotification; ++k) {
        set_slot_phase(s, i, SLOT_RECEIVING);
        sl.last_read = 0;
        drive_slot(s, i);
        if (sl.phase != SLOT_RECEIVING || !sl.socket || sl.last_read <= 0 || s.run.stop_requested) break;
    }
}

// Idle slots take the links waiting: first those keeping a connection (a
// link of their origin goes out without a new connection or handshake),
// then the rest. When one finds nothing the others would not either.
void drive_idle_slots(Session& s) {
    const int in_use = slots_in_use(s.settings);
    for (const bool holding : {true, false})
        for (int i = 0; i < in_use && s.run.run_active; ++i) {
            ConnectionSlot& sl = slot_of(s, i);
            if (sl.phase != SLOT_IDLE || (sl.conn_reusable && sl.socket) != holding) continue;
            drive_slot(s, i);
            if (sl.phase == SLOT_IDLE) return;
        }
}

void on_freed(Session& s) {
    // Every idle slot, not only the first: links that the processed page
    // admitted go out at once instead of at the next poll.
    dispatch_deferred(s);
    drive_idle_slots(s);
}

void on_poll(Session& s) {
    dispatch_deferred(s);
    const int in_use = slots_in_use(s.settings);
    char peek[kChunk];
    for (int i = 0; i < in_use; ++i) {
        ConnectionSlot& sl = slot_of(s, i);
        if (sl.phase != SLOT_RECEIVING || !sl.socket) continue;
        // Data, the peer's close or a socket error are each the slot's to
        // handle; only "would block" means there is nothing yet.
        const bool news = tls_pending(s, i) || s.sockets.receive(sl.socket, peek, kChunk, true) >= 0 ||
                          (error_code(s) != EWOULDBLOCK && error_code(s) != EAGAIN);
        if (news) drive_slot(s, i);
    }
    drive_idle_slots(s);
}

void on_tick(Session& s) {
    const int in_use = slots_in_use(s.settings);
    for (int i = 0; i < in_use; ++i) {
        ConnectionSlot& sl = slot_of(s, i);
        sl.ticks += 1;
        if (sl.ticks > 20) {
            sl.ticks = 0;
            show(s, i, load_text(TXT_TIMEOUT_GIVE_UP));
            if (sl.received > 0)
                close_socket_only(s, sl);  // the partial response is dropped
            else
                abandon_timed_out(s, i);
            continue;
        }
        if (sl.ticks == 10) {
            show(s, i, load_text(TXT_TIMEOUT_RETRY));
            drive_slot(s, i);
        }
        if (sl.phase == SLOT_IDLE || sl.phase == SLOT_RECEIVING) drive_slot(s, i);
    }
}

}  // namespace

bool is_non_text(std::string_view bytes) {
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x80) continue;
        if (c >= 0x20 && c <= 0x7E) continue;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') continue;
        return true;
    }
    return false;
}

void lookup_host(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    LinkRecord* link = sl.link;
    if (!link || fetch_url(sl).empty()) return;
    const std::string url(fetch_url(sl));
    const std::string host = connect_host(proxy_in_use(s) ? *s.settings.proxy : url_host(url));
    // Titles keep 50 characters, not 50 bytes.
    if (const std::size_t keep = utf8_char_cut_length(link->title.view(), 50); keep < link->title.size())
        link->title = Text(link->title.view().substr(0, keep));
    if (proxy_in_use(s))
        show(s, i, format_text(load_text(TXT_CONTACTING_PROXY).data(), url_host(url).c_str()));
    else
        show(s, i, format_text("%s %s", load_text(TXT_CONTACTING).data(), url_host(url).c_str()));
    in6_addr v6{};
    if (host.find_first_not_of("0123456789.") == npos || inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        sl.peer_text = host.find(':') == npos ? host.substr(0, 19) : host;
        set_slot_phase(s, i, SLOT_RESOLVED);
        drive_slot(s, i);
        return;
    }
    sl.lookup_id += 1;
    if (!s.sockets.lookup || !s.sockets.lookup(i, host, sl.lookup_id)) set_slot_phase(s, i, SLOT_IDLE);
}

void restart_slot(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    // The content check belongs to the answer that is to come.
    if (sl.link) sl.link->kind_flags &= ~LINK_CONTENT_TESTED;
    open_for_fetch(s, i, false);
}

void release_connection(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    if (!sl.conn_reusable || !sl.socket || s.settings.http10) {
        close_slot(s, i);
        return;
    }
    sl.ticks = 0;
    set_slot_phase(s, i, SLOT_IDLE);
}

bool put_back_busy(Session& s, int i, std::string_view retry_after) {
    ConnectionSlot& sl = slot_of(s, i);
    LinkRecord* link = sl.link;
    if (!link) return false;
    const long seconds = retry_after_seconds(retry_after, static_cast<long long>(std::time(nullptr)));
    if (seconds < 0) return false;
    Session::BusyTries& tries = s.busy_tries[link];
    const long long wait_ms = static_cast<long long>(seconds) * 1000;
    if (tries.tries + 1 >= kBusyTries || tries.waited_ms + wait_ms > kBusyWaitMs) return false;
    tries.tries += 1;
    tries.waited_ms += wait_ms;
    s.deferred.push_back({link, steady_ms() + wait_ms});
    show(s, i, format_text(load_text(TXT_SERVER_BUSY).data(), seconds));
    release_connection(s, i);
    if (s.sockets.post) s.sockets.post(MSG_SLOT_FREED);
    return true;
}

void drive_slot(Session& s, int i) {
    if (s.run.activation_depth > 20 || s.run.stop_requested) return;
    ConnectionSlot& sl = slot_of(s, i);
    if (!sl.socket && sl.phase != SLOT_IDLE) {
        set_slot_phase(s, i, SLOT_IDLE);
        return;
    }
    s.run.activation_depth += 1;
    if (!(sl.ticks == 10 || sl.phase == SLOT_RECEIVING)) sl.ticks = 0;
    switch (sl.phase) {
    case SLOT_IDLE: drive_idle(s, i); break;
    case SLOT_RESOLVED: drive_resolved(s, i); break;
    case SLOT_CONNECTED: drive_connected(s, i); break;
    case SLOT_RECEIVING: drive_receiving(s, i); break;
    case SLOT_HANDSHAKE: drive_handshake(s, i); break;
    default: break;  // waiting for a lookup or inside response processing
    }
    s.run.activation_depth -= 1;
}

void handle_message(Session& s, const Message& m) {
    switch (m.number) {
    case MSG_SLOT_CONNECT: on_connect(s, m); break;
    case MSG_SLOT_READ: on_read(s, m); break;
    case MSG_SLOT_FREED: on_freed(s); break;
    case TIMER_TICK: on_tick(s); break;
    case TIMER_POLL: on_poll(s); break;
    default:
        if (m.number >= MSG_LOOKUP_BASE && m.number < MSG_LOOKUP_BASE + kSlotCount) on_lookup(s, m);
        break;
    }
}

}  // namespace vt
