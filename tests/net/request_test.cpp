/*
 * Checks byte for byte the request that compose_request builds from a Session and a LinkRecord,
 * and the helpers that derive hosts, ports, request targets and connection origins from a URL.
 * Expected requests are written in HTTP/1.0 form from kHead and kTail. as_http11 rewrites them for
 * the persistent client, so one table serves both settings.
 */
#include <gtest/gtest.h>

#include "net/request.h"

namespace vt {
namespace {

// Every expected request ends with these Accept headers and the blank line that closes the header
// block.
const std::string kTail = "Accept: */*\r\nAccept-Charset: iso-8859-1,*,utf-8\r\n\r\n";
// Follows the request target, hence the leading space.
const std::string kHead = " HTTP/1.0\r\nConnection: close\r\nUser-Agent: Vellumtrek 1.04\r\n";
// The persistent client's request differs only in its version and in not
// asking for the close.
const std::string kHead11 = " HTTP/1.1\r\nUser-Agent: Vellumtrek 1.04\r\n";

// Swaps the first kHead for kHead11; a string without kHead would make replace throw
// std::out_of_range on npos.
std::string as_http11(std::string request) { return request.replace(request.find(kHead), kHead.size(), kHead11); }

// A null proxy leaves the session's proxy setting untouched; expected holds the HTTP/1.0 form of
// the request.
struct RequestCase {
    const char* name;
    std::string url;
    std::int32_t kind;
    std::int32_t state;
    VerifyMode verify_mode;
    const char* proxy;
    int cache;
    std::string expected;
};

TEST(Request, ComposedByteForByte) {
    const RequestCase cases[] = {
        {"page", "http://H/a/b.htm#top", LINK_PAGE, 0, VerifyMode::mapping, nullptr, 0,
         "GET /a/b.htm" + kHead + "Host: H\r\n" + kTail},
        {"proxy form", "http://H/a/b.htm#top", LINK_PAGE, 0, VerifyMode::mapping, "proxy.s.h", 0,
         "GET http://H/a/b.htm" + kHead + "Host: H\r\n" + kTail},
        {"host only", "http://H", LINK_PAGE, 0, VerifyMode::mapping, nullptr, 0,
         "GET /" + kHead + "Host: H\r\n" + kTail},
        {"port", "http://H:8080/x", LINK_PAGE, 0, VerifyMode::mapping, nullptr, 0,
         "GET /x" + kHead + "Host: H:8080\r\n" + kTail},
        {"colon kept", "http://H/cgi/a:b", LINK_CGI, 0, VerifyMode::mapping, nullptr, 0,
         "HEAD /cgi/a:b" + kHead + "Host: H\r\n" + kTail},
        {"user and password", "http://u:pw@H:81/x", LINK_PAGE, 0, VerifyMode::mapping, nullptr, 0,
         "GET /x" + kHead + "Host: H:81\r\n" + kTail},
        {"verification", "http://H/p.htm", LINK_PAGE, 0, VerifyMode::listed, nullptr, 0,
         "HEAD /p.htm" + kHead + "Host: H\r\n" + kTail},
        {"not scanned", "http://H/p.htm", LINK_PAGE, STATE_NO_SCAN, VerifyMode::mapping, nullptr, 0,
         "HEAD /p.htm" + kHead + "Host: H\r\n" + kTail},
        {"image", "http://H/i.gif", LINK_IMAGE, 0, VerifyMode::mapping, nullptr, 0,
         "HEAD /i.gif" + kHead + "Host: H\r\n" + kTail},
        {"no cache", "http://H/p.htm", LINK_PAGE, 0, VerifyMode::mapping, nullptr, 1,
         "GET /p.htm" + kHead + "Host: H\r\nPragma: no-cache\r\n" + kTail},
        {"no host line", "p.htm", LINK_PAGE, 0, VerifyMode::mapping, nullptr, 0, "GET /" + kHead + kTail},
        // Paths that begin with "/POST" are paths like any other.
        {"path /POSTS", "http://H/POSTS/2020/", LINK_PAGE, 0, VerifyMode::mapping, nullptr, 0,
         "GET /POSTS/2020/" + kHead + "Host: H\r\n" + kTail},
        {"path /POSTER", "http://H/POSTER.jpg", LINK_IMAGE, 0, VerifyMode::mapping, "proxy", 0,
         "HEAD http://H/POSTER.jpg" + kHead + "Host: H\r\n" + kTail},
        {"external page", "http://E.s.h/p.htm", LINK_PAGE | LINK_EXTERNAL, 0, VerifyMode::mapping, nullptr, 0,
         "HEAD /p.htm" + kHead + "Host: E.s.h\r\n" + kTail},
        {"blank and line break in the path", "http://H/a b\r\nX: y", LINK_PAGE, 0, VerifyMode::mapping, nullptr, 0,
         "GET /a%20b%0D%0AX:%20y" + kHead + "Host: H\r\n" + kTail},
    };
    // Each row runs on a fresh Session, first with http10 1 against the table text, then with 0
    // against its as_http11 rewrite.
    for (const int http10 : {1, 0}) {
        for (const RequestCase& c : cases) {
            Session s;
            s.settings.http10 = http10;
            s.run.verify_mode = c.verify_mode;
            if (c.proxy) s.settings.proxy = c.proxy;
            s.settings.cache = c.cache;
            LinkRecord r;
            r.url = Text(c.url);
            r.kind_flags = c.kind;
            r.state_flags = c.state;
            EXPECT_EQ(compose_request(s, r), http10 ? c.expected : as_http11(c.expected)) << c.name << " " << http10;
        }
    }
}

// Passing a target URL and true gives a GET whose path and Host come from that URL, not from the
// record's url; a default Session uses the HTTP/1.1 head.
TEST(Request, RefusedHeadIsAskedAgainWithGet) {
    Session s;
    LinkRecord r;
    r.url = Text("http://H/i.gif");
    r.kind_flags = LINK_IMAGE;
    EXPECT_FALSE(request_uses_get(s, r, false));
    EXPECT_EQ(compose_request(s, r, "http://H2/j.gif", true), "GET /j.gif" + kHead11 + "Host: H2\r\n" + kTail);
}

// url_port gives 0 for a colon without digits and ignores colons in the path; slot_port turns that
// 0 into 80, and with a proxy it returns settings.port.
TEST(Request, HostsAndPorts) {
    Session s;
    EXPECT_EQ(url_host("http://H:8080/x"), "H");
    EXPECT_EQ(url_host("http://H"), "H");
    EXPECT_EQ(url_port("http://H:8080/x"), 8080);
    EXPECT_EQ(url_port("http://H:/x"), 0);
    EXPECT_EQ(url_port("http://H/x:9"), 0);
    EXPECT_EQ(slot_port(s, "http://H:8080/x"), 8080);
    EXPECT_EQ(slot_port(s, "http://H:/x"), 80);
    s.settings.proxy = "p";
    s.settings.port = 3128;
    EXPECT_EQ(slot_port(s, "http://H:8080/x"), 3128);
}

// Bracketed IPv6 literals keep their brackets in the host and the Host header, and connect_host
// strips them for connecting.
TEST(Request, Ipv6LiteralHostsAndConnectionOrigins) {
    EXPECT_EQ(url_host("http://[::1]:8080/x"), "[::1]");
    EXPECT_EQ(url_port("http://[::1]:8080/x"), 8080);
    EXPECT_EQ(url_host("https://[2001:db8::7]/"), "[2001:db8::7]");
    EXPECT_EQ(origin_port("https://[2001:db8::7]/"), 443);
    EXPECT_EQ(connect_host("[::1]"), "::1");
    EXPECT_EQ(connect_host("h.s.h"), "h.s.h");
    EXPECT_EQ(request_target("http://[::1]:8080/a/b.htm"), "/a/b.htm");

    Session s;
    LinkRecord r;
    r.kind_flags = LINK_PAGE;
    r.url = Text("http://[::1]:8080/a.htm");
    EXPECT_EQ(compose_request(s, r), "GET /a.htm" + kHead11 + "Host: [::1]:8080\r\n" + kTail);

    // Links of one origin share connections; through a proxy every plain
    // link shares the proxy's, while an https tunnel serves one origin.
    EXPECT_EQ(connection_origin(s, "http://H/a"), connection_origin(s, "http://H:80/b"));
    EXPECT_NE(connection_origin(s, "http://H/a"), connection_origin(s, "https://H/a"));
    EXPECT_NE(connection_origin(s, "http://H/a"), connection_origin(s, "http://H:8080/a"));
    s.settings.proxy = "p";
    // With a proxy, plain links to two hosts share one origin, while https links to two hosts stay
    // apart.
    EXPECT_EQ(connection_origin(s, "http://A/x"), connection_origin(s, "http://B/y"));
    EXPECT_NE(connection_origin(s, "https://A/x"), connection_origin(s, "https://B/y"));
}

}  // namespace
}  // namespace vt
