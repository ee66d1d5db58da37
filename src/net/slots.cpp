#include "net/slots.h"

#include <arpa/inet.h>

#include <cerrno>

#include "core/link_list.h"
#include "core/run.h"
#include "net/request.h"
#include "net/response.h"
#include "net/tls.h"
#include "text/text.h"

namespace vt {

namespace {

// Reads that one data notification may take in a row before it yields.
constexpr int kReadsPerNotification = 32;

ConnectionSlot& slot_of(Session& s, int i) { return s.slots[static_cast<std::size_t>(i)]; }

void show(Session& s, int slot, std::string_view text) {
    if (s.ui.status_line) s.ui.status_line(slot, text);
}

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
    fail_link(s, i, reason);
    if (sl.socket && s.sockets.cancel_events) s.sockets.cancel_events(sl.socket);
}

// A slot that goes idle after a failure keeps its socket until its next
// activation; its notifications stop now.
void idle_keeping_socket(Session& s, ConnectionSlot& sl) {
    sl.phase = SLOT_IDLE;
    if (sl.socket && s.sockets.cancel_events) s.sockets.cancel_events(sl.socket);
}

void close_socket_only(Session& s, ConnectionSlot& sl) {
    sl.tls.reset();
    sl.tunnel = 0;
    if (sl.socket && s.sockets.close_socket) s.sockets.close_socket(sl.socket);
    sl.socket = 0;
}

// The slot's record was deleted while it was being fetched: the slot lets
// its socket go and is free again.
bool link_gone(Session& s, ConnectionSlot& sl) {
    if (sl.link) return false;
    close_socket_only(s, sl);
    sl.phase = SLOT_IDLE;
    return true;
}

// A failed handshake or tunnel is the link's failure: it is marked bad with
// the reason, and the slot goes on with the next link.
void secure_link_failed(Session& s, int i, int message, const std::string& reason, const std::string& detail) {
    show(s, i, format_text(load_text(message).data(), reason.c_str()));
    connection_failed(s, i, detail);
}

void drive_handshake(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    if (link_gone(s, sl)) return;
    const std::string url(fetch_url(sl));
    if (proxy_in_use(s) && sl.tunnel != 2) {
        const std::string target = url_host(url) + ":" + std::to_string(origin_port(url));
        if (sl.tunnel == 0) {
            const std::string request =
                "CONNECT " + target + " HTTP/1.0\r\nHost: " + target + "\r\nUser-Agent: Vellumtrek 1.04\r\n\r\n";
            s.sockets.select_events(sl.socket, false);
            if (s.sockets.send(sl.socket, request) < 0) {
                const int error = error_code(s);
                show(s, i, format_text(load_text(1550).data(), error));
                connection_failed(s, i, connection_failure(error));
                return;
            }
            sl.tunnel = 1;
            show(s, i, format_text(load_text(1578).data(), target.c_str()));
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
            secure_link_failed(s, i, 1648, target, "CONNECT: " + target);
            return;
        }
        sl.received += n;
        const std::string_view answer(sl.receive_buffer.data(), static_cast<std::size_t>(sl.received));
        const std::size_t end = answer.find("\r\n\r\n");
        if (end == npos) {
            if (sl.received > 8192) secure_link_failed(s, i, 1648, target, "CONNECT: " + target);
            return;
        }
        const std::optional<int> code = status_code(answer);
        if (!code || *code < 200 || *code > 299) {
            const std::string line(answer.substr(0, answer.find("\r\n")));
            secure_link_failed(s, i, 1648, line, "CONNECT: " + line);
            return;
        }
        sl.tunnel = 2;
        std::vector<char>().swap(sl.receive_buffer);
        sl.received = sl.capacity = 0;
    }
    if (!sl.tls) show(s, i, format_text(load_text(1646).data(), url_host(url).c_str()));
    std::string reason;
    switch (tls_handshake(s, i, reason)) {
    case TlsStep::done:
        sl.phase = SLOT_CONNECTED;
        drive_slot(s, i);
        break;
    case TlsStep::waiting:
        break;
    case TlsStep::failed:
        secure_link_failed(s, i, 1647, reason, "TLS: " + reason);
        break;
    }
}

int slot_by_socket(Session& s, int socket) {
    const int in_use = slots_in_use(s.settings);
    for (int i = 0; i < in_use; ++i)
        if (socket && slot_of(s, i).socket == socket) return i;
    return -1;
}

void drive_idle(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    if (!sl.receive_buffer.empty()) {
        std::vector<char>().swap(sl.receive_buffer);
        sl.received = sl.capacity = 0;
    }
    if (!next_pending_link(s, i)) {
        check_run_complete(s);
        return;
    }
    sl.target.clear();
    sl.hops = 0;
    sl.visited.clear();
    sl.moved = false;
    sl.force_get = false;
    close_socket_only(s, sl);
    const int socket = s.sockets.open_socket ? s.sockets.open_socket() : 0;
    if (!socket) {
        show(s, i, load_text(1558));
        return;
    }
    sl.socket = socket;
    sl.phase = SLOT_WAITING;
    lookup_host(s, i);
}

void drive_resolved(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    const std::string url(fetch_url(sl));
    sl.peer_port = static_cast<std::uint16_t>(slot_port(s, url));
    in_addr address{};
    if (inet_pton(AF_INET, sl.peer_text.c_str(), &address) != 1) {
        show(s, i, load_text(1555));
        idle_keeping_socket(s, sl);
        return;
    }
    sl.peer_address = ntohl(address.s_addr);
    if (const int error = s.sockets.select_events(sl.socket, true)) {
        show(s, i, format_text(load_text(1556).data(), error, sl.socket));
        return;
    }
    const int error = s.sockets.connect(sl.socket, sl.peer_address, sl.peer_port);
    // The tenth tick's retry of a connect still under way: it goes on, and
    // the time-out decides.
    if (error == 0 || error == EALREADY) return;
    show(s, i, format_text(load_text(1557).data(), url.c_str()));
    if (sl.link) sl.link->state_flags &= ~STATE_TIMEOUT;
    connection_failed(s, i, connection_failure(error));
}

void drive_connected(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    if (link_gone(s, sl)) return;
    LinkRecord* link = sl.link;
    const std::string url(fetch_url(sl));
    const std::string request = compose_request(s, *link, url, sl.force_get);
    sl.sent_get = request_uses_get(s, *link, sl.force_get);
    show(s, i, load_text(1549));
    if (const int error = s.sockets.select_events(sl.socket, false)) {
        show(s, i, format_text(load_text(1543).data(), error));
        return;
    }
    int send_error = 0;
    const long sent = sl.tls ? tls_send(s, i, request, &send_error) : s.sockets.send(sl.socket, request);
    if (sent >= 0) {
        if (sl.moved)
            show(s, i, format_text(load_text(1551).data(), url.c_str()));
        else if (link->kind_flags & LINK_SERVICE)
            show(s, i, load_text(1552));
        else if (link->kind_flags & LINK_IMAGE)
            show(s, i, format_text(load_text(1553).data(), link->title.c_str()));
        else
            show(s, i, format_text(load_text(1554).data(), link->url.c_str()));
    } else {
        const int error = sl.tls ? send_error : error_code(s);
        show(s, i, format_text(load_text(1550).data(), error));
        connection_failed(s, i, connection_failure(error));
    }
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
// other answer is only looked at, and its first bytes are enough.
long response_cap(const Session& s, const LinkRecord& link) {
    const bool scanned = s.run.verify_mode == 0 && (link.kind_flags & LINK_PAGE) &&
                         !(link.kind_flags & (LINK_EXTERNAL | LINK_SERVICE)) && !(link.state_flags & STATE_NO_SCAN);
    return scanned && s.settings.maxpage > 0 ? s.settings.maxpage : kResponseCap;
}

void drive_receiving(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    if (link_gone(s, sl)) return;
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
        show(s, i, format_text(load_text(1543).data(), error));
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
        chunk[n] = '\0';
        if (cut_if_not_text(s, sl, n)) {
            sl.last_read = 0;
            return;
        }
        s.run.total_bytes += n;
        sl.received += n;
        if (s.ui.show_total_bytes) s.ui.show_total_bytes(s.run.total_bytes);
    }
    if (n == 0 || sl.received > response_cap(s, *link)) {
        if (sl.received == 0) {
            connection_failed(s, i, "empty answer");
        } else {
            show(s, i, format_text(load_text(1545).data(), sl.received));
            process_response(s, i);
            refresh_link_row(s, *link);
        }
        sl.last_read = 0;
    } else {
        show(s, i, format_text(load_text(1547).data(), sl.received));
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
        show(s, i, load_text(1564));
        abandon_timed_out(s, i);
        return;
    }
    if (m.error) {
        show(s, i, load_text(1602));
        fail_link(s, i, sl.moved ? "host not found" : "", STATE_NO_HOST);
        if (sl.socket) s.sockets.cancel_events(sl.socket);
        return;
    }
    in_addr address{};
    address.s_addr = htonl(m.address);
    char text[INET_ADDRSTRLEN] = {};
    sl.peer_text = inet_ntop(AF_INET, &address, text, sizeof text) ? std::string(text).substr(0, 19) : "";
    sl.phase = SLOT_RESOLVED;
    drive_slot(s, i);
}

void on_connect(Session& s, const Message& m) {
    const int i = slot_by_socket(s, m.socket);
    if (i < 0) return;
    ConnectionSlot& sl = slot_of(s, i);
    if (m.error) {
        if (m.error == ECONNREFUSED)
            show(s, i, load_text(1561));
        else if (m.error == ETIMEDOUT)
            show(s, i, load_text(1562));
        else
            show(s, i, format_text(load_text(1556).data(), m.error, MSG_SLOT_CONNECT));
        if (m.error == ETIMEDOUT) {
            if (sl.link) mark_timed_out(s, i);
            idle_keeping_socket(s, sl);
        } else {
            connection_failed(s, i, connection_failure(m.error));
        }
        return;
    }
    if (sl.phase == SLOT_HANDSHAKE) {  // the socket can take more of the handshake
        drive_slot(s, i);
        return;
    }
    if (sl.phase == SLOT_CONNECTED) return;
    sl.phase = sl.link && is_https(fetch_url(sl)) ? SLOT_HANDSHAKE : SLOT_CONNECTED;
    drive_slot(s, i);
}

void on_read(Session& s, const Message& m) {
    const int i = slot_by_socket(s, m.socket);
    if (i < 0) {
        if (s.sockets.cancel_events) s.sockets.cancel_events(m.socket);
        return;
    }
    ConnectionSlot& sl = slot_of(s, i);
    if (m.error) {
        show(s, i, format_text(load_text(1556).data(), m.error, MSG_SLOT_READ));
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
        sl.phase = SLOT_RECEIVING;
        sl.last_read = 0;
        drive_slot(s, i);
        if (sl.phase != SLOT_RECEIVING || !sl.socket || sl.last_read <= 0 || s.run.stop_requested) break;
    }
}

void on_freed(Session& s) {
    // Every idle slot, not only the first: links that the processed page
    // admitted go out at once instead of at the next poll.
    const int in_use = slots_in_use(s.settings);
    for (int i = 0; i < in_use && s.run.run_active; ++i)
        if (slot_of(s, i).phase == SLOT_IDLE) drive_slot(s, i);
}

void on_poll(Session& s) {
    const int in_use = slots_in_use(s.settings);
    char peek[kChunk];
    for (int i = 0; i < in_use; ++i) {
        ConnectionSlot& sl = slot_of(s, i);
        if (sl.phase == SLOT_RECEIVING && sl.socket &&
            (tls_pending(s, i) || s.sockets.receive(sl.socket, peek, kChunk, true) >= 0))
            drive_slot(s, i);
        if (sl.phase == SLOT_IDLE) drive_slot(s, i);
    }
}

void on_tick(Session& s) {
    const int in_use = slots_in_use(s.settings);
    for (int i = 0; i < in_use; ++i) {
        ConnectionSlot& sl = slot_of(s, i);
        sl.ticks += 1;
        if (sl.ticks > 20) {
            sl.ticks = 0;
            show(s, i, load_text(1564));
            if (sl.received > 0)
                close_socket_only(s, sl);  // the partial response is dropped
            else
                abandon_timed_out(s, i);
            continue;
        }
        if (sl.ticks == 10) {
            show(s, i, load_text(1563));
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
    const std::string host = proxy_in_use(s) ? *s.settings.proxy : url_host(url);
    if (link->title.size() > 50)
        link->title = Text(link->title.view().substr(0, utf8_cut_length(link->title.view(), 50)));
    if (proxy_in_use(s))
        show(s, i, format_text(load_text(1578).data(), url_host(url).c_str()));
    else
        show(s, i, format_text("%s %s", load_text(1609).data(), url_host(url).c_str()));
    if (host.find_first_not_of("0123456789.") == npos) {
        sl.peer_text = host.substr(0, 19);
        sl.phase = SLOT_RESOLVED;
        drive_slot(s, i);
        return;
    }
    sl.lookup_id += 1;
    if (!s.sockets.lookup || !s.sockets.lookup(i, host, sl.lookup_id)) sl.phase = SLOT_IDLE;
}

void restart_slot(Session& s, int i) {
    ConnectionSlot& sl = slot_of(s, i);
    close_socket_only(s, sl);
    std::vector<char>().swap(sl.receive_buffer);
    sl.received = sl.capacity = 0;
    sl.ticks = 0;
    sl.last_read = 0;
    // The content check belongs to the answer that is to come.
    if (sl.link) sl.link->kind_flags &= ~LINK_CONTENT_TESTED;
    const int socket = s.sockets.open_socket ? s.sockets.open_socket() : 0;
    if (!socket) {
        show(s, i, load_text(1558));
        fail_link(s, i, "connection failed");
        return;
    }
    sl.socket = socket;
    sl.phase = SLOT_WAITING;
    lookup_host(s, i);
}

void drive_slot(Session& s, int i) {
    if (s.run.activation_depth > 20 || s.run.stop_requested) return;
    ConnectionSlot& sl = slot_of(s, i);
    if (!sl.socket && sl.phase != SLOT_IDLE) {
        sl.phase = SLOT_IDLE;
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
