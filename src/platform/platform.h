#pragma once
// The platform under the engine, on Qt Core: numbered messages posted to
// one handler, the tick and poll timers, non-blocking TCP sockets whose
// readiness QSocketNotifier watches, and host look-ups on a worker thread.

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/session.h"

class QSocketNotifier;
class QTimer;

namespace vt {

class Platform : public QObject {
  public:
    using Handler = std::function<void(const Message&)>;
    // Resolves a host name to its first IPv4 address (host order): 0, or a
    // getaddrinfo error code. Called on a look-up worker.
    using Resolver = std::function<int(const std::string& host, std::uint32_t& address)>;

    explicit Platform(Handler handler, QObject* parent = nullptr);
    ~Platform() override;

    // Fills the engine's socket seam with this platform's operations.
    void install(SocketSeam& seam);

    // Delivers a message to the handler from the event loop, later.
    void post(const Message& message);
    // Replaces the system resolver (tests stand in a resolver that never
    // answers); an empty one restores it.
    void set_resolver(Resolver resolver);

  private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };
    struct LookupShared;

    int open_socket();
    void close_socket(int socket);
    int select_events(int socket, bool connect);
    void cancel_events(int socket);
    int connect_socket(int socket, const std::string& address, std::uint16_t port);
    long send_bytes(int socket, std::string_view data);
    long receive_bytes(int socket, char* buffer, std::size_t size, bool peek);
    int lookup(int slot, const std::string& host, std::uint64_t id);
    void cancel_lookup(int slot);
    int create_timer(int id, long period);
    void kill_timer(int id);
    void deliver(const Message& message);

    Handler handler_;
    std::unordered_map<int, Watch> watches_;
    std::unordered_map<int, QTimer*> timers_;
    std::shared_ptr<LookupShared> lookups_;
    int last_error_ = 0;
};

}  // namespace vt
