#pragma once
// TLS for https links, on the slot's non-blocking socket: the handshake,
// reads and writes, driven by the same readiness events as plain links.

#include <string>
#include <string_view>

#include "core/session.h"

namespace vt {

enum class TlsStep { done, waiting, failed };

// One step of the handshake; while waiting, the socket is registered for
// the event the handshake needs. On failure, reason says why.
TlsStep tls_handshake(Session& s, int slot, std::string& reason);
// As the socket layer's send and receive: bytes, 0 at the peer's close,
// -1 with the would-block code in *error or another error.
long tls_send(Session& s, int slot, std::string_view data, int* error);
long tls_receive(Session& s, int slot, char* buffer, std::size_t size, bool peek, int* error);
// Decrypted bytes waiting in the TLS layer.
bool tls_pending(const Session& s, int slot);

}  // namespace vt
