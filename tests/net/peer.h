#pragma once
// A scripted HTTP peer on 127.0.0.1: it answers each connection as the test
// says (a reply, a reply held back until the test opens a gate, a partial
// reply and a stall, silence, an immediate close) and records the request
// bytes it received. Started and stopped by the test.

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt::testing {

struct Reply {
    // answer_unasked: the bytes go out as soon as the connection is there,
    // before any request (a server that speaks first, or speaks plain HTTP
    // to a TLS client).
    // reset: the request is read, then the connection is reset (RST).
    enum Kind { answer, answer_then_hold, hold, close_at_once, answer_unasked, reset } kind = answer;
    std::string bytes;
    std::string head_bytes;  // for HEAD requests; defaults to bytes up to the blank line
    // The reply waits, its request read, while the peer's gate is closed (a
    // fetch kept in flight until the test lets it finish).
    bool gated = false;
};

inline Reply page(const std::string& body, const std::string& status = "200 OK",
                  const std::string& headers = "Content-Type: text/html\r\n") {
    Reply r;
    r.bytes = "HTTP/1.0 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
              "\r\n\r\n" + body;
    return r;
}

inline Reply redirect(int code, const std::string& location) {
    Reply r;
    r.bytes = "HTTP/1.0 " + std::to_string(code) + " Moved\r\nLocation: " + location + "\r\n\r\n";
    return r;
}

class ScriptedPeer {
public:
    ScriptedPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 64);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~ScriptedPeer() { stop(); }

    int port() const { return port_; }
    // Speaks TLS with this context from now on (the peer owns nothing).
    void use_tls(SSL_CTX* context) { tls_ = context; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The reply for a request target ("/a.htm"); unknown targets get a 404.
    // Target "*" with answer_unasked answers every connection at once.
    void on(const std::string& target, Reply reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_[target] = std::move(reply);
    }
    // Gated replies wait while the gate is closed; it starts closed.
    void open_gate() { gate_open_ = true; }
    void close_gate() { gate_open_ = false; }
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    void stop() {
        if (stopping_.exchange(true)) return;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (acceptor_.joinable()) acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            workers.swap(workers_);
        }
        for (std::thread& t : workers) t.join();
    }

private:
    void accept_loop() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Waits up to the bound for bytes; false when stopping or closed.
    bool read_some(int fd, SSL* ssl, std::string& into, int millis) {
        if (!(ssl && SSL_pending(ssl) > 0)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, millis) <= 0) return false;
        }
        char buf[4096];
        const int n = ssl ? SSL_read(ssl, buf, sizeof buf) : static_cast<int>(::recv(fd, buf, sizeof buf, 0));
        if (n <= 0) return false;
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    void hold(int fd, SSL* ssl) {
        // Keep the connection open, reading whatever comes (a resent
        // request), until the client closes it or the peer stops.
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            const int n = ssl ? SSL_read(ssl, buf, sizeof buf) : static_cast<int>(::recv(fd, buf, sizeof buf, 0));
            if (n <= 0) return;
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(std::string(buf, static_cast<std::size_t>(n)));
        }
    }

    void serve(int fd) {
        SSL* ssl = nullptr;
        if (tls_) {
            ssl = SSL_new(tls_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {  // the client gave up on the handshake
                SSL_free(ssl);
                ::close(fd);
                return;
            }
        }
        serve_connection(fd, ssl);
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        ::close(fd);
    }

    void serve_connection(int fd, SSL* ssl) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto unasked = script_.find("*");
            if (unasked != script_.end() && unasked->second.kind == Reply::answer_unasked) {
                const std::string bytes = unasked->second.bytes;
                lock.unlock();
                send_all(fd, ssl, bytes);
                return;
            }
        }
        std::string request;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (request.find("\r\n\r\n") == std::string::npos && !stopping_ &&
               std::chrono::steady_clock::now() < deadline)
            if (!read_some(fd, ssl, request, 50) && request.empty() && stopping_) break;
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            const std::size_t sp = request.find(' ');
            std::string target = sp == std::string::npos ? "" : request.substr(sp + 1);
            target = target.substr(0, target.find(' '));
            auto it = script_.find(target);
            reply = it != script_.end() ? it->second : page("<html>missing</html>", "404 Not Found");
        }
        while (reply.gated && !gate_open_ && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool head = request.rfind("HEAD ", 0) == 0;
        std::string bytes = reply.bytes;
        if (head && reply.kind == Reply::answer) {
            bytes = !reply.head_bytes.empty() ? reply.head_bytes : bytes.substr(0, bytes.find("\r\n\r\n") + 4);
        }
        switch (reply.kind) {
        case Reply::answer:
            send_all(fd, ssl, bytes);
            break;
        case Reply::answer_then_hold:
            send_all(fd, ssl, bytes);
            hold(fd, ssl);
            break;
        case Reply::hold:
            hold(fd, ssl);
            break;
        case Reply::reset: {
            linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            break;
        }
        case Reply::close_at_once:
        case Reply::answer_unasked:
            break;
        }
    }

    static void send_all(int fd, SSL* ssl, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const long n = ssl ? SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                               : static_cast<long>(::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    SSL_CTX* tls_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> gate_open_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::map<std::string, Reply> script_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
};

}  // namespace vt::testing
