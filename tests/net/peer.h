#pragma once
// A scripted HTTP peer on 127.0.0.1: it answers each connection as the test
// says (a reply, a reply held back until the test opens a gate, a partial
// reply and a stall, silence, an immediate close) and records the request
// bytes it received. Started and stopped by the test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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
    // With keep-alive: the connection closes after this answer (an answer
    // without a length), or, when the request came on a connection that
    // carried an earlier one, closes without an answer (a server that shut
    // the idle connection as the request went out).
    bool close_after = false;
    bool drop_when_reused = false;
    int delay_ms = 0;  // before the answer goes out
};

// HTTP/1.1 answers, for a peer that keeps its connections.
inline Reply page11(const std::string& body, const std::string& status = "200 OK",
                    const std::string& headers = "Content-Type: text/html\r\n") {
    Reply r;
    r.bytes =
        "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return r;
}

inline Reply chunked_page(const std::vector<std::string>& chunks) {
    Reply r;
    r.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[32];
    for (const std::string& c : chunks) {
        std::snprintf(size, sizeof size, "%zx;ext=1\r\n", c.size());
        r.bytes += size + c + "\r\n";
    }
    r.bytes += "0\r\nX-Trailer: t\r\n\r\n";
    return r;
}

inline Reply page(const std::string& body, const std::string& status = "200 OK",
                  const std::string& headers = "Content-Type: text/html\r\n") {
    Reply r;
    r.bytes =
        "HTTP/1.0 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return r;
}

inline Reply redirect(int code, const std::string& location) {
    Reply r;
    r.bytes = "HTTP/1.0 " + std::to_string(code) + " Moved\r\nLocation: " + location + "\r\n\r\n";
    return r;
}

class ScriptedPeer {
  public:
    // ipv6: listens on [::1] instead of 127.0.0.1; listening() says whether
    // the machine let it.
    explicit ScriptedPeer(bool ipv6 = false) : ipv6_(ipv6) {
        listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (ipv6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            listening_ =
                ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 64) == 0;
            socklen_t len = sizeof a;
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin6_port);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            listening_ =
                ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 64) == 0;
            socklen_t len = sizeof a;
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    bool listening() const { return listening_; }
    // Serves several requests per connection (each answer then needs its
    // own end), closing a connection idle for a second.
    void keep_alive(bool on) { keep_alive_ = on; }
    // The replies for the first, second... request of a target; the last
    // one stands for the rest.
    void on_sequence(const std::string& target, std::vector<Reply> replies) {
        std::lock_guard<std::mutex> lock(mutex_);
        sequences_[target] = std::move(replies);
    }
    int connections() const { return connections_; }
    int handshakes() const { return handshakes_; }
    int resumed() const { return resumed_; }      // handshakes that resumed a session
    int most_open() const { return most_open_; }  // connections open at once, at most
    // The requests for one target.
    int count(const std::string& target) const {
        int n = 0;
        for (const std::string& r : requests()) {
            const std::size_t sp = r.find(' ');
            if (sp != std::string::npos && r.compare(sp + 1, target.size() + 1, target + " ") == 0) ++n;
        }
        return n;
    }
    ~ScriptedPeer() { stop(); }

    int port() const { return port_; }
    // Speaks TLS with this context from now on (the peer owns nothing).
    void use_tls(SSL_CTX* context) { tls_ = context; }
    std::string base() const { return (ipv6_ ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_); }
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

    // Waits up to the bound for bytes: 1 when some came, 0 when none did,
    // -1 when the connection closed.
    int read_some(int fd, SSL* ssl, std::string& into, int millis) {
        if (!(ssl && SSL_pending(ssl) > 0)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, millis) <= 0) return 0;
        }
        char buf[4096];
        const int n = ssl ? SSL_read(ssl, buf, sizeof buf) : static_cast<int>(::recv(fd, buf, sizeof buf, 0));
        if (n <= 0) return -1;
        into.append(buf, static_cast<std::size_t>(n));
        return 1;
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
        connections_ += 1;
        {
            const int now = ++open_;
            int seen = most_open_;
            while (now > seen && !most_open_.compare_exchange_weak(seen, now)) {
            }
        }
        SSL* ssl = nullptr;
        if (tls_) {
            ssl = SSL_new(tls_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {  // the client gave up on the handshake
                SSL_free(ssl);
                open_ -= 1;
                ::close(fd);
                return;
            }
            handshakes_ += 1;
            if (SSL_session_reused(ssl)) resumed_ += 1;
        }
        serve_connection(fd, ssl);
        open_ -= 1;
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
        std::string pending;
        for (int served = 0;; ++served) {
            // One request: the first may take a while to come; a kept
            // connection idle for a second is closed.
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(served == 0 ? 5000 : 1000);
            bool closed = false;
            while (pending.find("\r\n\r\n") == std::string::npos && !stopping_ &&
                   std::chrono::steady_clock::now() < deadline)
                if (read_some(fd, ssl, pending, 50) < 0) {
                    closed = true;
                    break;
                }
            const std::size_t end = pending.find("\r\n\r\n");
            if (served > 0 && (closed || end == std::string::npos)) return;
            const std::string request = end == std::string::npos ? pending : pending.substr(0, end + 4);
            pending.erase(0, end == std::string::npos ? pending.size() : end + 4);
            Reply reply;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
                const std::size_t sp = request.find(' ');
                std::string target = sp == std::string::npos ? "" : request.substr(sp + 1);
                target = target.substr(0, target.find(' '));
                auto seq = sequences_.find(target);
                auto it = script_.find(target);
                if (seq != sequences_.end() && !seq->second.empty()) {
                    const std::size_t n = asked_[target]++;
                    reply = seq->second[n < seq->second.size() ? n : seq->second.size() - 1];
                } else {
                    reply = it != script_.end() ? it->second : page("<html>missing</html>", "404 Not Found");
                }
            }
            if (reply.drop_when_reused && served > 0) return;
            while (reply.gated && !gate_open_ && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (reply.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
            const bool head = request.rfind("HEAD ", 0) == 0;
            std::string bytes = reply.bytes;
            if (head && reply.kind == Reply::answer) {
                bytes = !reply.head_bytes.empty() ? reply.head_bytes : bytes.substr(0, bytes.find("\r\n\r\n") + 4);
            }
            switch (reply.kind) {
            case Reply::answer: send_all(fd, ssl, bytes); break;
            case Reply::answer_then_hold:
                send_all(fd, ssl, bytes);
                hold(fd, ssl);
                return;
            case Reply::hold: hold(fd, ssl); return;
            case Reply::reset: {
                linger abort{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                return;
            }
            case Reply::close_at_once:
            case Reply::answer_unasked: return;
            }
            if (!keep_alive_ || reply.close_after) return;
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
    bool ipv6_ = false;
    bool listening_ = false;
    std::atomic<bool> keep_alive_{false};
    std::atomic<int> connections_{0}, handshakes_{0}, resumed_{0}, open_{0}, most_open_{0};
    std::map<std::string, std::vector<Reply>> sequences_;
    std::map<std::string, std::size_t> asked_;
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
