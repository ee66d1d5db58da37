// https links over TLS against local TLS peers whose certificates the test
// makes: trusted through cafile, expired, for another name, a stalled
// handshake, plain HTTP on the TLS port, and a tunnel through a proxy.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "certificates.h"
#include "live_run.h"
#include "net/request.h"
#include "peer.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {
namespace {

using testing::KeyAndCert;
using testing::LiveRun;
using testing::page;
using testing::Reply;
using testing::ScriptedPeer;
namespace fs = std::filesystem;

// A CA, its PEM file, and server contexts for the cases.
struct Pki {
    // A fresh directory from mkdtemp; the destructor deletes it together with everything in it.
    std::string folder;
    KeyAndCert ca;
    std::string ca_file;
    // Builds the CA once, with no issuing certificate, and writes it as the PEM file that
    // trusting() names in settings.cafile.
    Pki() {
        std::string pattern = (fs::temp_directory_path() / "vt-pki-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        ca = testing::make_certificate("Vellumtrek Test CA", "", -1, 30, nullptr, true);
        ca_file = folder + "/ca.pem";
        testing::write_pem(ca_file, ca.cert);
    }
    // Frees every server context handed out, then the CA, then removes the folder; as pki() holds
    // a static instance, this runs at program exit.
    ~Pki() {
        for (SSL_CTX* c : contexts) SSL_CTX_free(c);
        testing::free_certificate(ca);
        fs::remove_all(folder);
    }
    SSL_CTX* server(const std::string& names, long from_days = -1, long to_days = 30) {
        KeyAndCert leaf = testing::make_certificate("server", names, from_days, to_days, &ca, false);
        contexts.push_back(testing::server_context(leaf));
        testing::free_certificate(leaf);  // the context holds its own references
        return contexts.back();
    }
    std::vector<SSL_CTX*> contexts;
};

// Built on first use and shared by every test, so each server() call adds a context that lives
// until exit.
Pki& pki() {
    static Pki instance;
    return instance;
}

// A plain TCP peer that forwards a CONNECT tunnel to one port.
class TunnelProxy {
  public:
    // Binds to loopback with port 0 so the system picks a free port, reads that port back through
    // getsockname, and starts the accept loop on its own thread.
    explicit TunnelProxy(int target_port) : target_(target_port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 8);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // Sets stopping_ before closing the listener, so the loop, which rechecks it at least every 50
    // ms, ends and join returns.
    ~TunnelProxy() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }
    // Returns a copy under the mutex, since the accept thread writes request_.
    std::string request() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return request_;
    }

  private:
    // Serves one client at a time. It reads until the header block ends or the client stops
    // sending, keeps that text, and connects to the target port on loopback. It then answers 200
    // whatever was asked and relays until one side closes. request_ holds only the latest head.
    void run() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                request_ = head;
            }
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(target_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a);
            // MSG_NOSIGNAL turns a write to a closed socket into an error instead of a SIGPIPE.
            const std::string ok = "HTTP/1.0 200 Connection established\r\n\r\n";
            ::send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
            relay(client, server);
            ::close(server);
            ::close(client);
        }
    }
    // Copies whichever socket is readable to the other one, chosen by 1 - k. POLLHUP is included
    // so that a hang-up reads as 0 and ends the relay, as any error does.
    void relay(int a, int b) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buf[16384];
        while (!stopping_) {
            if (::poll(p, 2, 50) <= 0) continue;
            for (int k = 0; k < 2; ++k) {
                if (!(p[k].revents & (POLLIN | POLLHUP))) continue;
                const ssize_t n = ::recv(p[k].fd, buf, sizeof buf, 0);
                if (n <= 0) return;
                ::send(p[1 - k].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
            }
        }
    }
    int target_, listener_, port_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    // mutable so that the const request() can lock it.
    mutable std::mutex mutex_;
    std::string request_;
};

// Points the run at the test CA and returns the same run, so calls can be chained.
LiveRun& trusting(LiveRun& run) {
    run.s.settings.cafile = pki().ca_file;
    return run;
}

// The same peer is mapped twice: by name, checked against the certificate's DNS entry, and by
// address, checked against its IP entry. Each run asks for both pages, so the peer sees four
// requests.
TEST(Tls, MapsASiteOverTlsWithTheCaFromCafile) {
    ScriptedPeer peer;
    peer.use_tls(pki().server("DNS:localhost,IP:127.0.0.1"));
    peer.on("/", page("<html><title>Secure home</title><a href=\"a.htm\">A</a> x</a></html>"));
    peer.on("/a.htm", page("<html><title>Secure A</title></html>"));
    LiveRun named;  // by name: sent with SNI, checked against the DNS name
    ASSERT_TRUE(trusting(named).map("https://localhost:" + std::to_string(peer.port()) + "/"));
    EXPECT_EQ(named.s.table.head()->title.view(), "Secure home");

    LiveRun run;  // the site, by address
    const std::string base = "https://127.0.0.1:" + std::to_string(peer.port());
    ASSERT_TRUE(trusting(run).map(base + "/"));
    const LinkRecord* a = run.record(base + "/a.htm");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind_flags & LINK_RETRIEVED, LINK_RETRIEVED);
    EXPECT_EQ(a->title.view(), "Secure A");
    ASSERT_EQ(peer.requests().size(), 4u);  // both pages, by name and by address
    // rfind at position 0 tests for a prefix: the first request is HTTP/1.1 in origin form, and
    // its Host carries the port.
    EXPECT_EQ(peer.requests()[0].rfind("GET / HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(peer.requests()[0].find("Host: localhost:" + std::to_string(peer.port())), std::string::npos);
}

// A site over TLS costs one handshake per connection, not one per link;
// the old one-connection-per-request client pays one per link.
TEST(Tls, OneHandshakePerConnectionAndResumedSessions) {
    // A keep-alive TLS site whose home page links six pages, so mapping it takes seven requests.
    auto site = [](ScriptedPeer& peer) {
        peer.use_tls(pki().server("IP:127.0.0.1"));
        peer.keep_alive(true);
        std::string links;
        for (int k = 0; k < 6; ++k) {
            const std::string name = "p" + std::to_string(k) + ".htm";
            links += "<a href=\"" + name + "\">" + name + "</a> x</a>";
            peer.on("/" + name, testing::page11("<html><title>" + name + "</title></html>"));
        }
        peer.on("/", testing::page11("<html>" + links + "</html>"));
    };
    ScriptedPeer peer;
    site(peer);
    LiveRun run;
    // With at most two connections to the host, the seven requests share them, and each connection
    // costs exactly one handshake.
    run.s.settings.hostconns = 2;
    const std::string base = "https://127.0.0.1:" + std::to_string(peer.port());
    ASSERT_TRUE(trusting(run).map(base + "/"));
    EXPECT_EQ(peer.requests().size(), 7u);
    EXPECT_LE(peer.connections(), 2);
    EXPECT_EQ(peer.handshakes(), peer.connections());
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(run.record(base + "/p" + std::to_string(k) + ".htm")->kind_flags & LINK_RETRIEVED, LINK_RETRIEVED);

    ScriptedPeer old_peer;
    site(old_peer);
    LiveRun old;
    // The HTTP/1.0 client, limited to one connection at a time, opens a connection per request and
    // pays a handshake for each of the seven.
    old.s.settings.http10 = 1;
    old.s.settings.hostconns = 1;
    const std::string old_base = "https://127.0.0.1:" + std::to_string(old_peer.port());
    ASSERT_TRUE(trusting(old).map(old_base + "/"));
    EXPECT_EQ(old_peer.handshakes(), 7);
}

TEST(Tls, CertificateFailuresMarkTheLinkBad) {
    struct Case {
        const char* name;
        std::string names;
        long from, to;
        // Goes into settings.tlsverify; with 0 the expired certificate is accepted and the page
        // retrieved.
        int verify;
        const char* detail;  // nullptr: retrieved
    } cases[] = {
        {"expired", "IP:127.0.0.1", -30, -1, 1, "TLS: certificate has expired"},
        {"other name", "DNS:other.s.h", -1, 30, 1, "TLS: host name mismatch"},
        {"expired, not verified", "IP:127.0.0.1", -30, -1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        peer.use_tls(pki().server(c.names, c.from, c.to));
        peer.on("/", page("<html>secret</html>"));
        LiveRun run;
        // trusting returns the run itself, so tlsverify is set on the same session that maps.
        trusting(run).s.settings.tlsverify = c.verify;
        ASSERT_TRUE(run.map("https://127.0.0.1:" + std::to_string(peer.port()) + "/"));
        const LinkRecord* start = run.s.table.head();
        if (!c.detail) {
            EXPECT_EQ(start->kind_flags & LINK_RETRIEVED, LINK_RETRIEVED);
            continue;
        }
        EXPECT_EQ(start->state_flags, STATE_TAKEN | STATE_BAD);
        EXPECT_EQ(start->detail.view(), c.detail);
        // c.detail + 5 skips the five characters of the TLS: prefix, so the formatted status line
        // carries the bare reason while detail keeps the prefix.
        EXPECT_TRUE(run.saw(0, format_text(std::string(load_text(TXT_TLS_ERROR)).c_str(), c.detail + 5)));
    }
}

// A CA file the user named but that cannot be read is the reason given, not
// the certificate error that the system's certificates alone would cause.
TEST(Tls, AnUnreadableCaFileFailsSecureLinksWithItsName) {
    ScriptedPeer peer;
    peer.use_tls(pki().server("IP:127.0.0.1"));
    peer.on("/", page("<html>secret</html>"));
    LiveRun run;
    // The named file does not exist, and the detail carries its full path.
    run.s.settings.cafile = pki().ca_file + ".missing";
    ASSERT_TRUE(run.map("https://127.0.0.1:" + std::to_string(peer.port()) + "/"));
    const LinkRecord* start = run.s.table.head();
    EXPECT_EQ(start->state_flags, STATE_TAKEN | STATE_BAD);
    EXPECT_EQ(start->detail.view(), "TLS: CA file not readable: " + pki().ca_file + ".missing");
}

TEST(Tls, StalledHandshakesTimeOutAndPlainServersFail) {
    ScriptedPeer silent;  // accepts, and never answers the client's hello
    LiveRun stalled;
    Reply hold;
    hold.kind = Reply::hold;
    silent.on("", hold);
    ASSERT_TRUE(stalled.map("https://127.0.0.1:" + std::to_string(silent.port()) + "/"));
    // A handshake that never completes ends as a timeout, with STATE_BAD not set.
    EXPECT_EQ(stalled.s.table.head()->state_flags, STATE_TAKEN | STATE_TIMEOUT);

    ScriptedPeer plain;
    Reply refusal;
    refusal.kind = Reply::answer_unasked;
    refusal.bytes = "HTTP/1.0 400 Bad Request\r\n\r\n<html>plain</html>";
    // The peer sends plain HTTP without waiting for a request; the TLS layer rejects it, and
    // detail starts with TLS: followed by the reason.
    plain.on("*", refusal);
    LiveRun wrong;
    ASSERT_TRUE(wrong.map("https://127.0.0.1:" + std::to_string(plain.port()) + "/"));
    EXPECT_EQ(wrong.s.table.head()->state_flags, STATE_TAKEN | STATE_BAD);
    EXPECT_EQ(wrong.s.table.head()->detail.view().substr(0, 5), "TLS: ");
}

// A site that moved to https: the start link's redirect is followed and
// the site mapped where it now is.
TEST(Tls, AStartUrlRedirectedToHttpsMapsTheSecureSite) {
    ScriptedPeer secure;
    secure.use_tls(pki().server("IP:127.0.0.1"));
    const std::string to = "https://127.0.0.1:" + std::to_string(secure.port());
    secure.on("/", page("<html><title>Secure home</title><a href=\"a.htm\">A</a> x</a></html>"));
    secure.on("/a.htm", page("<html><title>Secure A</title></html>"));
    ScriptedPeer plain;
    // The plain peer's root redirects with 301 to the secure root. The start record ends as moved,
    // with the target in its detail, and mapping carries on at the secure site, where a.htm counts
    // as retrieved and not external.
    plain.on("/", testing::redirect(301, to + "/"));
    LiveRun run;
    ASSERT_TRUE(trusting(run).map(plain.base() + "/"));
    EXPECT_EQ(run.s.table.head()->state_flags, STATE_TAKEN | STATE_MOVED);
    EXPECT_EQ(run.s.table.head()->detail.view(), "移動: " + to + "/");
    const LinkRecord* a = run.record(to + "/a.htm");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind_flags & (LINK_RETRIEVED | LINK_EXTERNAL), LINK_RETRIEVED);
    EXPECT_EQ(secure.requests().size(), 2u);
}

// A TLS server that sends its handshake and closes: the request is written
// to a connection the peer has reset. That costs the link, not the process.
TEST(Tls, AServerThatClosesAfterItsHandshakeCostsOneLink) {
    // A hand-built server. For each connection it waits up to two seconds for the client's hello,
    // then makes the socket non-blocking so SSL_accept returns once it needs the client's reply
    // instead of waiting for it. It then frees and closes.
    SSL_CTX* context = pki().server("IP:127.0.0.1");
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 8);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::atomic<bool> stopping{false};
    std::atomic<int> served{0};
    std::thread server([&] {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            // A 20 ms poll lets the loop see stopping soon after it is set.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            pollfd hello{fd, POLLIN, 0};
            ::poll(&hello, 1, 2000);  // the client's hello is there
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            SSL* ssl = SSL_new(context);
            SSL_set_fd(ssl, fd);
            SSL_accept(ssl);  // reads the hello, sends the whole handshake, wants the client's finish
            SSL_free(ssl);
            ::close(fd);  // whatever the client sends now is answered with a reset
            ++served;
        }
    });
    const std::string base = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    LiveRun run;
    const bool ended = trusting(run).map(base + "/");
    // The thread is stopped and joined before any assertion, since an assertion's early return
    // would destroy a joinable std::thread and end the program.
    stopping = true;
    server.join();
    ::close(listener);
    ASSERT_TRUE(ended);
    EXPECT_GE(served.load(), 1);
    const LinkRecord* start = run.s.table.head();
    // The link is bad but not timed out, and any of three reasons is accepted.
    EXPECT_EQ(start->state_flags & (STATE_BAD | STATE_TIMEOUT), STATE_BAD);
    EXPECT_TRUE(start->detail.view() == "connection reset" || start->detail.view() == "empty answer" ||
                start->detail.view().substr(0, 5) == "TLS: ")
        << start->detail.view();
    // Reads back the SIGPIPE disposition: the run leaves it ignored.
    struct sigaction action {};
    ::sigaction(SIGPIPE, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
}

// settings.proxy and settings.port send the client to TunnelProxy, which forwards to the peer. The
// CONNECT line names secure.s.h with 443, the https default, and the certificate is issued for
// that DNS name.
TEST(Tls, HttpsThroughAProxyTunnel) {
    ScriptedPeer peer;
    peer.use_tls(pki().server("DNS:secure.s.h"));
    peer.on("/x.htm", page("<html><title>Tunnelled</title></html>"));
    TunnelProxy proxy(peer.port());
    LiveRun run;
    trusting(run).s.settings.proxy = "127.0.0.1";
    run.s.settings.port = proxy.port();
    ASSERT_TRUE(run.map("https://secure.s.h/x.htm"));
    EXPECT_EQ(proxy.request().rfind("CONNECT secure.s.h:443 HTTP/1.0\r\n", 0), 0u);
    EXPECT_EQ(run.s.table.head()->title.view(), "Tunnelled");
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].rfind("GET /x.htm HTTP/1.1\r\n", 0), 0u);  // inside the tunnel: origin form
}

TEST(Tls, PortsAndRequestForms) {
    Session s;
    // https defaults to 443 and keeps an explicit port. With a proxy set, an https link is still
    // asked in origin form, for the tunnel, and an http link in absolute form.
    EXPECT_EQ(slot_port(s, "https://h/x"), 443);
    EXPECT_EQ(slot_port(s, "https://h:8443/x"), 8443);
    EXPECT_EQ(slot_port(s, "http://h/x"), 80);
    s.settings.proxy = "p";
    LinkRecord r;
    r.url = Text("https://h/a.htm");
    r.kind_flags = LINK_PAGE;
    EXPECT_EQ(compose_request(s, r).rfind("GET /a.htm HTTP/1.1\r\n", 0), 0u);
    r.url = Text("http://h/a.htm");
    EXPECT_EQ(compose_request(s, r).rfind("GET http://h/a.htm HTTP/1.1\r\n", 0), 0u);
}

}  // namespace
}  // namespace vt
