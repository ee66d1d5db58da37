#include <gtest/gtest.h>

#include "net/request.h"

namespace vt {
namespace {

const std::string kTail = "Accept: */*\r\nAccept-Charset: iso-8859-1,*,utf-8\r\n\r\n";
const std::string kHead = " HTTP/1.0\r\nConnection: close\r\nUser-Agent: Vellumtrek 1.04\r\n";

struct RequestCase {
    const char* name;
    std::string url;
    std::int32_t kind;
    std::int32_t state;
    int verify_mode;
    const char* proxy;
    int cache;
    std::string expected;
};

TEST(Request, ComposedByteForByte) {
    const RequestCase cases[] = {
        {"page", "http://H/a/b.htm#top", LINK_PAGE, 0, 0, nullptr, 0,
         "GET /a/b.htm" + kHead + "Host: H\r\n" + kTail},
        {"proxy form", "http://H/a/b.htm#top", LINK_PAGE, 0, 0, "proxy.s.h", 0,
         "GET http://H/a/b.htm" + kHead + "Host: H\r\n" + kTail},
        {"host only", "http://H", LINK_PAGE, 0, 0, nullptr, 0, "GET /" + kHead + "Host: H\r\n" + kTail},
        {"port", "http://H:8080/x", LINK_PAGE, 0, 0, nullptr, 0, "GET /x" + kHead + "Host: H:8080\r\n" + kTail},
        {"colon cut", "http://H/cgi/a:b", LINK_CGI, 0, 0, nullptr, 0, "HEAD /cgi/a" + kHead + "Host: H\r\n" + kTail},
        {"verification", "http://H/p.htm", LINK_PAGE, 0, 1, nullptr, 0, "HEAD /p.htm" + kHead + "Host: H\r\n" + kTail},
        {"not scanned", "http://H/p.htm", LINK_PAGE, STATE_NO_SCAN, 0, nullptr, 0,
         "HEAD /p.htm" + kHead + "Host: H\r\n" + kTail},
        {"image", "http://H/i.gif", LINK_IMAGE, 0, 0, nullptr, 0, "HEAD /i.gif" + kHead + "Host: H\r\n" + kTail},
        {"no cache", "http://H/p.htm", LINK_PAGE, 0, 0, nullptr, 1,
         "GET /p.htm" + kHead + "Host: H\r\nPragma: no-cache\r\n" + kTail},
        {"no host line", "p.htm", LINK_PAGE, 0, 0, nullptr, 0, "GET /" + kHead + kTail},
        // Paths that begin with "/POST" are paths like any other.
        {"path /POSTS", "http://H/POSTS/2020/", LINK_PAGE, 0, 0, nullptr, 0,
         "GET /POSTS/2020/" + kHead + "Host: H\r\n" + kTail},
        {"path /POSTER", "http://H/POSTER.jpg", LINK_IMAGE, 0, 0, "proxy", 0,
         "HEAD http://H/POSTER.jpg" + kHead + "Host: H\r\n" + kTail},
        {"external page", "http://E.s.h/p.htm", LINK_PAGE | LINK_EXTERNAL, 0, 0, nullptr, 0,
         "HEAD /p.htm" + kHead + "Host: E.s.h\r\n" + kTail},
        {"blank and line break in the path", "http://H/a b\r\nX: y", LINK_PAGE, 0, 0, nullptr, 0,
         "GET /a%20b%0D%0AX" + kHead + "Host: H\r\n" + kTail},
    };
    for (const RequestCase& c : cases) {
        Session s;
        s.run.verify_mode = c.verify_mode;
        if (c.proxy) s.settings.proxy = c.proxy;
        s.settings.cache = c.cache;
        LinkRecord r;
        r.url = Text(c.url);
        r.kind_flags = c.kind;
        r.state_flags = c.state;
        EXPECT_EQ(compose_request(s, r), c.expected) << c.name;
    }
}

TEST(Request, RefusedHeadIsAskedAgainWithGet) {
    Session s;
    LinkRecord r;
    r.url = Text("http://H/i.gif");
    r.kind_flags = LINK_IMAGE;
    EXPECT_FALSE(request_uses_get(s, r, false));
    EXPECT_EQ(compose_request(s, r, "http://H2/j.gif", true), "GET /j.gif" + kHead + "Host: H2\r\n" + kTail);
}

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

}  // namespace
}  // namespace vt
