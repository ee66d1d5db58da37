/*
 * Runs TLS over each slot's non-blocking socket with OpenSSL. One client context is built on the
 * first handshake from the session's settings, and each slot keeps its own SSL object in its tls
 * pointer. tls_handshake creates that object on its first call, sets SNI and host or IP
 * verification, and offers a stored ticket for the origin; later calls only advance the handshake.
 * The Session pointer and slot number stored on each SSL let on_new_session file new tickets under
 * the origin's host:port key. tls_send and tls_receive turn OpenSSL results into the socket
 * layer's convention: a byte count, 0 at close, or -1 with an errno-style code.
 */
#include "net/tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdint>

#include "net/request.h"
#include "text/text.h"

namespace vt {

namespace {

// Each index is allocated once, on first use, and shared by every SSL: this one carries the
// Session pointer, slot_index the slot number.
int session_index() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}
int slot_index() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Host and port of the slot's fetch_url, for example "example.org:443"; it is empty without a
// link, and on_new_session then stores nothing.
std::string origin_key(const ConnectionSlot& sl) {
    if (!sl.link) return std::string();
    return url_host(fetch_url(sl)) + ":" + std::to_string(origin_port(fetch_url(sl)));
}

// Each session ticket the server sends is kept for one of the origin's next
// connections.
int on_new_session(SSL* ssl, SSL_SESSION* session) {
    auto* owner = static_cast<Session*>(SSL_get_ex_data(ssl, session_index()));
    const auto slot = reinterpret_cast<std::intptr_t>(SSL_get_ex_data(ssl, slot_index()));
    // The slot number comes back from an integer stored as a pointer, so it is range-checked
    // before indexing connections.
    if (!owner || slot < 0 || slot >= kSlotCount) return 0;
    const std::string key = origin_key(owner->connections[static_cast<std::size_t>(slot)]);
    if (key.empty()) return 0;
    std::vector<std::shared_ptr<void>>& pool = owner->tls_sessions[key];
    // At most 8 tickets per origin: with 8 stored, a ninth erases the front entry first, so the
    // size stays 8.
    if (pool.size() >= 8) pool.erase(pool.begin());  // the oldest go first
    pool.push_back(std::shared_ptr<void>(session, [](void* p) { SSL_SESSION_free(static_cast<SSL_SESSION*>(p)); }));
    return 1;  // the session is ours now
}

// The client context, made once; nothing (with the reason) when it cannot
// be: a CA file the user named that cannot be read would otherwise leave
// only the system's certificates, and every site of a private CA would
// fail with a misleading reason.
SSL_CTX* context(Session& s, std::string& reason) {
    if (!s.tls_context) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx) {
            reason = "no TLS context";
            return nullptr;
        }
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_default_verify_paths(ctx);
        // Default paths are loaded first, so a named CA file adds to the system certificates
        // rather than replacing them; the file is only checked when verification is on.
        if (s.settings.tlsverify && s.settings.cafile && !s.settings.cafile->empty() &&
            SSL_CTX_load_verify_locations(ctx, s.settings.cafile->c_str(), nullptr) != 1) {
            SSL_CTX_free(ctx);
            reason = "CA file not readable: " + *s.settings.cafile;
            return nullptr;
        }
        SSL_CTX_set_verify(ctx, s.settings.tlsverify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
        // No internal store: tickets reach this code only through on_new_session and are offered
        // from tls_sessions.
        SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(ctx, on_new_session);
        // Settings are read only here, when the context is first made; later handshakes reuse it
        // as it is.
        s.tls_context = std::shared_ptr<void>(ctx, [](void* c) { SSL_CTX_free(static_cast<SSL_CTX*>(c)); });
    }
    return static_cast<SSL_CTX*>(s.tls_context.get());
}

SSL* ssl_of(const Session& s, int slot) {
    return static_cast<SSL*>(s.connections[static_cast<std::size_t>(slot)].tls.get());
}

bool is_ip_literal(const std::string& host) {
    in_addr a{};
    in6_addr b{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1 || inet_pton(AF_INET6, host.c_str(), &b) == 1;
}

// A short reason a user can act on.
std::string failure_reason(SSL* ssl, int code) {
    // The verification result is checked before the error queue, so a certificate problem is named
    // even when the queue also holds an error.
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
        switch (verify) {
        case X509_V_ERR_CERT_HAS_EXPIRED: return "certificate has expired";
        case X509_V_ERR_CERT_NOT_YET_VALID: return "certificate is not yet valid";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH: return "host name mismatch";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY: return "certificate not trusted";
        default: return X509_verify_cert_error_string(verify);
        }
    }
    const unsigned long e = ERR_peek_last_error();
    if (e) {
        const char* r = ERR_reason_error_string(e);
        if (r) return r;
    }
    if (code == SSL_ERROR_SYSCALL) return "connection closed during the handshake";
    return "handshake failed";
}

}  // namespace

TlsStep tls_handshake(Session& s, int slot, std::string& reason) {
    ConnectionSlot& sl = s.connections[static_cast<std::size_t>(slot)];
    // A waiting handshake calls again with sl.tls already set and only resumes the steps below.
    if (!sl.tls) {
        SSL_CTX* ctx = context(s, reason);
        if (!ctx) return TlsStep::failed;
        SSL* ssl = SSL_new(ctx);
        if (!ssl) {
            reason = "no TLS context";
            return TlsStep::failed;
        }
        sl.tls = std::shared_ptr<void>(ssl, [](void* p) { SSL_free(static_cast<SSL*>(p)); });
        const std::string host = sl.link ? connect_host(url_host(fetch_url(sl))) : std::string();
        // IP literals are matched against the certificate's IP addresses and sent without SNI;
        // names get both SNI and a host name check.
        if (is_ip_literal(host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl, host.c_str());
            SSL_set1_host(ssl, host.c_str());
        }
        SSL_set_fd(ssl, sl.socket);
        SSL_set_connect_state(ssl);
        SSL_set_ex_data(ssl, session_index(), &s);
        SSL_set_ex_data(ssl, slot_index(), reinterpret_cast<void*>(static_cast<std::intptr_t>(slot)));
        auto cached = s.tls_sessions.find(origin_key(sl));
        if (cached != s.tls_sessions.end() && !cached->second.empty()) {
            // The newest ticket, for one resumption, as TLS 1.3 asks.
            SSL_set_session(ssl, static_cast<SSL_SESSION*>(cached->second.back().get()));
            // SSL_set_session takes its own reference, so removing the ticket from the pool does
            // not free it while this handshake uses it.
            cached->second.pop_back();
        }
    }
    SSL* ssl = ssl_of(s, slot);
    // The queue is cleared so that SSL_get_error and failure_reason see only this call's errors.
    ERR_clear_error();
    const int r = SSL_do_handshake(ssl);
    if (r == 1) return TlsStep::done;
    const int code = SSL_get_error(ssl, r);
    if (code == SSL_ERROR_WANT_READ) {
        // false registers the read event and true the write event, whichever OpenSSL needs next.
        s.sockets.select_events(sl.socket, false);
        return TlsStep::waiting;
    }
    if (code == SSL_ERROR_WANT_WRITE) {
        s.sockets.select_events(sl.socket, true);
        return TlsStep::waiting;
    }
    reason = failure_reason(ssl, code);
    return TlsStep::failed;
}

long tls_send(Session& s, int slot, std::string_view data, int* error) {
    SSL* ssl = ssl_of(s, slot);
    ERR_clear_error();
    // errno is zeroed so that an SSL_ERROR_SYSCALL without a socket error can be told apart.
    errno = 0;
    const int n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
    if (n > 0) return n;
    const int code = SSL_get_error(ssl, n);
    // A write can need a read (for example, a post-handshake message); either want is reported as
    // would-block, and the caller waits for the next event.
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE)
        *error = EWOULDBLOCK;
    else  // the socket's own error (a reset, a closed pipe) when there is one
        *error = code == SSL_ERROR_SYSCALL && errno != 0 ? errno : EIO;
    return -1;
}

long tls_receive(Session& s, int slot, char* buffer, std::size_t size, bool peek, int* error) {
    SSL* ssl = ssl_of(s, slot);
    ERR_clear_error();
    errno = 0;
    const int n = peek ? SSL_peek(ssl, buffer, static_cast<int>(size)) : SSL_read(ssl, buffer, static_cast<int>(size));
    if (n > 0) return n;
    const int code = SSL_get_error(ssl, n);
    switch (code) {
    case SSL_ERROR_ZERO_RETURN: return 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: *error = EWOULDBLOCK; return -1;
    case SSL_ERROR_SYSCALL:
        // Many servers close without a close_notify: that is the end of the
        // response, as a plain close is.
        if (ERR_peek_error() == 0 && (errno == 0 || errno == EWOULDBLOCK || errno == EAGAIN)) return 0;
        *error = errno == ECONNRESET ? ECONNRESET : EIO;
        return -1;
    default:
        // OpenSSL 3 reports an unexpected end of file as an SSL error.
        if (ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return 0;
        *error = EIO;
        return -1;
    }
}

// Bytes OpenSSL has already decrypted raise no socket event, so callers ask here; this returns
// false before the slot has an SSL.
bool tls_pending(const Session& s, int slot) {
    SSL* ssl = ssl_of(s, slot);
    return ssl && SSL_pending(ssl) > 0;
}

}  // namespace vt
