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
#include <mutex>
#include <thread>

namespace vt {

// What a look-up worker shares with the platform: it may finish after the
// platform is gone, and then delivers nothing.
struct Platform::LookupShared {
    std::mutex mutex;
    Platform* owner = nullptr;
};

Platform::Platform(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), lookups_(std::make_shared<LookupShared>()) {
    lookups_->owner = this;
}

Platform::~Platform() {
    {
        std::lock_guard<std::mutex> lock(lookups_->mutex);
        lookups_->owner = nullptr;
    }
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
    seam.connect = [this](int socket, std::uint32_t address, std::uint16_t port) {
        return connect_socket(socket, address, port);
    };
    seam.send = [this](int socket, std::string_view data) { return send_bytes(socket, data); };
    seam.receive = [this](int socket, char* buffer, std::size_t size, bool peek) {
        return receive_bytes(socket, buffer, size, peek);
    };
    seam.last_error = [this] { return last_error_; };
    seam.lookup = [this](int slot, const std::string& host, std::uint64_t id) { return lookup(slot, host, id); };
    seam.create_timer = [this](int id, long period) { return create_timer(id, period); };
    seam.kill_timer = [this](int id) { kill_timer(id); };
    seam.post_timer = [this](int id) { post(Message{id}); };
    seam.post = [this](int number) { post(Message{number}); };
}

void Platform::deliver(const Message& message) {
    if (handler_) handler_(message);
}

void Platform::post(const Message& message) {
    QMetaObject::invokeMethod(this, [this, message] { deliver(message); }, Qt::QueuedConnection);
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
                // The connect event comes once, like the platform's own.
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
            QObject::connect(w.read, &QSocketNotifier::activated, this,
                             [this, socket] { deliver(Message{MSG_SLOT_READ, socket, 0}); });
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

int Platform::connect_socket(int socket, std::uint32_t address, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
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

int Platform::lookup(int slot, const std::string& host, std::uint64_t id) {
    std::shared_ptr<LookupShared> shared = lookups_;
    try {
        std::thread([shared, slot, host, id] {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* result = nullptr;
            Message reply{MSG_LOOKUP_BASE + slot};
            reply.lookup_id = id;
            const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
            if (status != 0 || !result) {
                reply.error = status != 0 ? status : EAI_NONAME;
            } else {
                reply.address = ntohl(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
            }
            if (result) ::freeaddrinfo(result);
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->owner) shared->owner->post(reply);
        }).detach();
    } catch (const std::system_error&) {
        return 0;
    }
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
