#include "platform/platform.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

namespace vt {

namespace {

// Workers that resolve names at once. A look-up stuck in a resolver that
// does not answer holds its worker; the others keep the queue moving, and
// the queue holds at most one request per slot.
constexpr int kLookupWorkers = 4;

int resolve_name(const std::string& host, std::uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (status == 0 && result) address = ntohl(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
    if (result) ::freeaddrinfo(result);
    return status != 0 ? status : (result ? 0 : EAI_NONAME);
}

}  // namespace

// What the look-up workers share with the platform: a worker may finish
// after the platform is gone, and then delivers nothing.
struct Platform::LookupShared {
    struct Request {
        int slot;
        std::string host;
        std::uint64_t id;
    };
    std::mutex mutex;
    std::condition_variable wake;
    Platform* owner = nullptr;
    std::deque<Request> queue;
    int workers = 0;
    int idle = 0;
    Resolver resolve = resolve_name;
};

Platform::Platform(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), lookups_(std::make_shared<LookupShared>()) {
    lookups_->owner = this;
    // A peer that closes while a request is written (TLS writes go through
    // the socket directly) must cost one link, not the process.
    ::signal(SIGPIPE, SIG_IGN);
}

Platform::~Platform() {
    {
        std::lock_guard<std::mutex> lock(lookups_->mutex);
        lookups_->owner = nullptr;
        lookups_->queue.clear();
    }
    lookups_->wake.notify_all();
    for (auto& [socket, watch] : watches_) {
        delete watch.read;
        delete watch.write;
        ::close(socket);
    }
}

void Platform::install(SocketSeam& seam) {
    seam.start_socket_layer = [] { return 1; };
    seam.close_socket = [this](int socket) { close_socket(socket); };
    seam.open_socket = [this] { return open_socket(); };
    seam.select_events = [this](int socket, bool connect) { return select_events(socket, connect); };
    seam.cancel_events = [this](int socket) { cancel_events(socket); };
    seam.connect = [this](int socket, const std::string& address, std::uint16_t port) {
        return connect_socket(socket, address, port);
    };
    seam.send = [this](int socket, std::string_view data) { return send_bytes(socket, data); };
    seam.receive = [this](int socket, char* buffer, std::size_t size, bool peek) {
        return receive_bytes(socket, buffer, size, peek);
    };
    seam.last_error = [this] { return last_error_; };
    seam.lookup = [this](int slot, const std::string& host, std::uint64_t id) { return lookup(slot, host, id); };
    seam.cancel_lookup = [this](int slot) { cancel_lookup(slot); };
    seam.create_timer = [this](int id, long period) { return create_timer(id, period); };
    seam.kill_timer = [this](int id) { kill_timer(id); };
    seam.post_timer = [this](int id) { post(Message{id}); };
    seam.post = [this](int number) { post(Message{number}); };
}

void Platform::deliver(const Message& message) {
    if (handler_) handler_(message);
}

void Platform::post(const Message& message) {
    QMetaObject::invokeMethod(
        this, [this, message] { deliver(message); }, Qt::QueuedConnection);
}

int Platform::open_socket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        last_error_ = errno;
        return 0;
    }
    if (fd == 0) {  // 0 means "no socket" to the engine
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        if (moved < 0) {
            last_error_ = errno;
            return 0;
        }
        fd = moved;
    }
    watches_[fd] = Watch{};
    return fd;
}

void Platform::close_socket(int socket) {
    auto it = watches_.find(socket);
    if (it != watches_.end()) {
        // deleteLater: the notifier may be the one whose signal runs now.
        if (it->second.read) it->second.read->deleteLater();
        if (it->second.write) it->second.write->deleteLater();
        if (it->second.read) it->second.read->setEnabled(false);
        if (it->second.write) it->second.write->setEnabled(false);
        watches_.erase(it);
    }
    ::close(socket);
}

int Platform::select_events(int socket, bool connect) {
    auto it = watches_.find(socket);
    if (it == watches_.end()) return EBADF;
    Watch& w = it->second;
    if (connect) {
        if (w.read) w.read->setEnabled(false);
        if (!w.write) {
            w.write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
            QObject::connect(w.write, &QSocketNotifier::activated, this, [this, socket] {
                auto found = watches_.find(socket);
                if (found == watches_.end() || !found->second.write) return;
                // One event per selection: the slot selects the write event
                // again when it needs another (a connect, the rest of a short send).
                found->second.write->setEnabled(false);
                int error = 0;
                socklen_t length = sizeof error;
                if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
                deliver(Message{MSG_SLOT_CONNECT, socket, error});
            });
        }
        w.write->setEnabled(true);
    } else {
        if (w.write) w.write->setEnabled(false);
        if (!w.read) {
            w.read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
            // Level-triggered: it fires again while data (or the close) waits,
            // as the data event repeats while data remains.
            QObject::connect(w.read, &QSocketNotifier::activated, this, [this, socket] {
                deliver(Message{MSG_SLOT_READ, socket, 0});
            });
        }
        w.read->setEnabled(true);
    }
    return 0;
}

void Platform::cancel_events(int socket) {
    auto it = watches_.find(socket);
    if (it == watches_.end()) return;
    if (it->second.read) it->second.read->setEnabled(false);
    if (it->second.write) it->second.write->setEnabled(false);
}

int Platform::connect_socket(int socket, const std::string& address, std::uint16_t port) {
    sockaddr_storage peer{};
    socklen_t length = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        last_error_ = EAFNOSUPPORT;
        return EAFNOSUPPORT;
    }
    // The engine opens its socket before it knows the address: one of the
    // other family is replaced under the same number, so that the slot and
    // its watches keep it.
    int domain = AF_INET;
    socklen_t domain_length = sizeof domain;
    if (::getsockopt(socket, SOL_SOCKET, SO_DOMAIN, &domain, &domain_length) == 0 && domain != family) {
        const int fresh = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fresh < 0 || ::dup3(fresh, socket, O_CLOEXEC) < 0) {
            const int error = errno;
            if (fresh >= 0) ::close(fresh);
            last_error_ = error;
            return error;
        }
        ::close(fresh);
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), length) == 0) return 0;
    const int error = errno;
    last_error_ = error;
    if (error == EINPROGRESS || error == EWOULDBLOCK) return 0;
    if (error == ECONNREFUSED || error == ETIMEDOUT) {
        // Refused at once on loopback; reported as the connect event's
        // error, as other platforms do, so that it reads "refused".
        cancel_events(socket);
        post(Message{MSG_SLOT_CONNECT, socket, error});
        return 0;
    }
    return error;
}

long Platform::send_bytes(int socket, std::string_view data) {
    const ssize_t n = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) last_error_ = errno;
    return static_cast<long>(n);
}

long Platform::receive_bytes(int socket, char* buffer, std::size_t size, bool peek) {
    const ssize_t n = ::recv(socket, buffer, size, peek ? MSG_PEEK : 0);
    if (n < 0) last_error_ = errno;
    return static_cast<long>(n);
}

void Platform::set_resolver(Resolver resolver) {
    std::lock_guard<std::mutex> lock(lookups_->mutex);
    lookups_->resolve = resolver ? std::move(resolver) : Resolver(resolve_name);
}

void Platform::cancel_lookup(int slot) {
    std::lock_guard<std::mutex> lock(lookups_->mutex);
    std::erase_if(lookups_->queue, [slot](const LookupShared::Request& r) { return r.slot == slot; });
}

int Platform::lookup(int slot, const std::string& host, std::uint64_t id) {
    std::shared_ptr<LookupShared> shared = lookups_;
    std::unique_lock<std::mutex> lock(shared->mutex);
    // A slot waits for one look-up: an earlier one not yet started goes.
    std::erase_if(shared->queue, [slot](const LookupShared::Request& r) { return r.slot == slot; });
    shared->queue.push_back({slot, host, id});
    if (shared->idle == 0 && shared->workers < kLookupWorkers) {
        try {
            std::thread([shared] {
                std::unique_lock<std::mutex> lock(shared->mutex);
                for (;;) {
                    shared->idle += 1;
                    shared->wake.wait(lock, [&] { return !shared->queue.empty() || !shared->owner; });
                    shared->idle -= 1;
                    if (!shared->owner) break;
                    const LookupShared::Request request = shared->queue.front();
                    shared->queue.pop_front();
                    const Resolver resolve = shared->resolve;
                    lock.unlock();
                    Message reply{MSG_LOOKUP_BASE + request.slot};
                    reply.lookup_id = request.id;
                    const int status = resolve(request.host, reply.address);
                    // A resolver that failed for want of an answer (or of
                    // descriptors or memory) has not said the name is unknown.
                    if (status == EAI_AGAIN || status == EAI_SYSTEM || status == EAI_MEMORY)
                        reply.error = ETIMEDOUT;
                    else
                        reply.error = status;
                    lock.lock();
                    if (shared->owner) shared->owner->post(reply);
                }
                shared->workers -= 1;
            }).detach();
            shared->workers += 1;
        } catch (const std::system_error&) {
            if (shared->workers == 0) {
                shared->queue.pop_back();
                return 0;
            }
        }
    }
    lock.unlock();
    shared->wake.notify_one();
    return 1;
}

int Platform::create_timer(int id, long period) {
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this, id] { deliver(Message{id}); });
    }
    timer->start(static_cast<int>(period));
    return id;
}

void Platform::kill_timer(int id) {
    auto it = timers_.find(id);
    if (it != timers_.end()) it->second->stop();
}

}  // namespace vt
