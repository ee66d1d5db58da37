// Persistent connections against scripted peers on 127.0.0.1 that keep
// their connections: several answers on one connection, the ends that
// close it, a request sent again after an idle connection was shut, busy
// servers that say when to come back, the per-host limit, the old
// one-connection-per-request client, and IPv6 literal hosts.

#include <gtest/gtest.h>

#include <ctime>

#include "core/run.h"
#include "live_run.h"
#include "peer.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {
namespace {

using testing::chunked_page;
using testing::LiveRun;
using testing::page11;
using testing::Reply;
using testing::ScriptedPeer;

// One connection at a time to the site, so that every link either rides on
// the kept connection or shows why it could not.
LiveRun& one_connection(LiveRun& run) {
    // With a limit of one, the peer sees a second connection only after the client has given up
    // the one it kept, so peer.connections() counts exactly the closes the test provokes.
    run.s.settings.hostconns = 1;
    run.s.settings.timeout = 200;
    return run;
}

// True only when a record exists for the url, carries LINK_RETRIEVED and lacks STATE_BAD; a url
// never recorded gives false instead of a null dereference.
bool retrieved(LiveRun& run, const std::string& url) {
    const LinkRecord* r = run.record(url);
    return r && (r->kind_flags & LINK_RETRIEVED) && !(r->state_flags & STATE_BAD);
}

// Six requests ("/", c.htm, d.htm, n.htm, i.gif, m.htm) must all travel on one connection, so the
// client has to find the end of a length-framed body, a chunked body, a 204 with no body, a HEAD
// answer and a 304 without closing.
TEST(Persistent, EveryKindOfAnswerEndLeavesTheConnectionForTheNext) {
    ScriptedPeer peer;
    peer.keep_alive(true);
    peer.on("/", page11("<html><title>Home</title><a href=\"c.htm\">C</a> x</a><a href=\"n.htm\">N</a> x</a>"
                        "<img src=\"i.gif\"><a href=\"m.htm\">M</a> x</a></html>"));
    // Chunked, split inside its markup; the page it links to comes after it.
    peer.on("/c.htm", chunked_page({"<html><title>Chun", "ked</title><a href=\"d.htm\">D</a> x</a>", "</html>"}));
    peer.on("/d.htm", page11("<html><title>Deep</title></html>"));
    peer.on("/n.htm", page11("", "204 No Content"));
    // The 5000-byte body is never sent for HEAD; the recorded size "5000" can only come from the
    // Content-Length header.
    Reply image = page11(std::string(5000, 'G'), "200 OK", "Content-Type: image/gif\r\n");
    peer.on("/i.gif", image);  // asked with HEAD: the header is the whole answer
    Reply not_modified;
    // The 304 declares a Content-Length of 120 but no body bytes follow; the single connection
    // below holds only if the client reads no body after a 304.
    not_modified.bytes = "HTTP/1.1 304 Not Modified\r\nContent-Length: 120\r\n\r\n";
    peer.on("/m.htm", not_modified);
    LiveRun run;
    ASSERT_TRUE(one_connection(run).map(peer.base() + "/"));
    EXPECT_EQ(peer.connections(), 1);
    // Six requests means each path was asked exactly once: nothing was retried on a fresh
    // connection.
    EXPECT_EQ(peer.requests().size(), 6u);
    const LinkRecord* c = run.record(peer.base() + "/c.htm");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->title.view(), "Chunked");
    EXPECT_TRUE(retrieved(run, peer.base() + "/d.htm"));
    EXPECT_TRUE(retrieved(run, peer.base() + "/n.htm"));
    EXPECT_TRUE(retrieved(run, peer.base() + "/i.gif"));
    EXPECT_EQ(run.record(peer.base() + "/i.gif")->size_text.view(), "5000");
    EXPECT_EQ(peer.count("/i.gif"), 1);
    // The second request must be c.htm, the first link on "/", sent as HTTP/1.1; rfind with
    // position 0 is a prefix test.
    EXPECT_EQ(peer.requests()[1].rfind("GET /c.htm HTTP/1.1\r\n", 0), 0u);
}

TEST(Persistent, AnswersWithoutAKnownEndAndCutAnswersCloseTheConnection) {
    ScriptedPeer peer;
    peer.keep_alive(true);
    peer.on("/", page11("<html><a href=\"open.htm\">O</a> x</a><a href=\"big.htm\">B</a> x</a>"
                        "<a href=\"closing.htm\">C</a> x</a><a href=\"z.htm\">Z</a> x</a></html>"));
    // Without Content-Length or chunking, the body's end is known only when the peer closes, so
    // this connection cannot serve the next request.
    Reply open;  // no length: the close ends it
    open.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><title>Open</title></html>";
    open.close_after = true;
    peer.on("/open.htm", open);
    peer.on("/big.htm", page11("<html><title>Big</title>" + std::string(8000, 'x') + "</html>"));
    Reply closing =
        page11("<html><title>Closing</title></html>", "200 OK", "Content-Type: text/html\r\nConnection: close\r\n");
    closing.close_after = true;
    peer.on("/closing.htm", closing);
    peer.on("/z.htm", page11("<html><title>Z</title></html>"));
    LiveRun run;
    // big.htm's body is about 8000 bytes, so the client stops reading at 2000 and the unread rest
    // rules the connection out for reuse.
    run.s.settings.maxpage = 2000;  // big.htm is cut
    ASSERT_TRUE(one_connection(run).map(peer.base() + "/"));
    for (const char* p : {"/open.htm", "/big.htm", "/closing.htm", "/z.htm"})
        EXPECT_TRUE(retrieved(run, peer.base() + p)) << p;
    EXPECT_EQ(run.record(peer.base() + "/open.htm")->title.view(), "Open");
    // Five requests: "/" and each of the four links once, so no cut or closed answer caused a
    // repeat.
    EXPECT_EQ(peer.requests().size(), 5u);
    // "/" and open.htm share one; big.htm, closing.htm and z.htm each need a new one.
    EXPECT_EQ(peer.connections(), 4);
}

TEST(Persistent, ARequestOnAConnectionTheServerShutIsSentOnceMoreOnANewOne) {
    ScriptedPeer peer;
    peer.keep_alive(true);
    peer.on("/", page11("<html><a href=\"b.htm\">B</a> x</a></html>"));
    Reply b = page11("<html><title>B</title></html>");
    // b.htm's answer is dropped when it is asked on a connection that already served a request,
    // which is the case for the second request with one connection allowed.
    b.drop_when_reused = true;
    peer.on("/b.htm", b);
    LiveRun run;
    ASSERT_TRUE(one_connection(run).map(peer.base() + "/"));
    EXPECT_TRUE(retrieved(run, peer.base() + "/b.htm"));
    // Two asks of b.htm on two connections: the failed reuse was sent once more on a fresh
    // connection and then succeeded.
    EXPECT_EQ(peer.count("/b.htm"), 2);
    EXPECT_EQ(peer.connections(), 2);

    // Shut again on the new connection: no third try, the link is bad.
    ScriptedPeer shut;
    shut.keep_alive(true);
    shut.on("/", page11("<html><a href=\"b.htm\">B</a> x</a></html>"));
    Reply never;
    // The sequence serves b first, dropped on the reused connection, then a close with no answer
    // on the fresh one.
    never.kind = Reply::close_at_once;
    shut.on_sequence("/b.htm", {b, never});
    LiveRun again;
    ASSERT_TRUE(one_connection(again).map(shut.base() + "/"));
    const LinkRecord* bad = again.record(shut.base() + "/b.htm");
    ASSERT_NE(bad, nullptr);
    // Exact equality also proves that no flag other than taken and bad was set.
    EXPECT_EQ(bad->state_flags, STATE_TAKEN | STATE_BAD);
    // The second, empty failure becomes the link's final state; the count of 2 below shows no
    // third try.
    EXPECT_EQ(bad->detail.view(), "empty answer");
    EXPECT_EQ(shut.count("/b.htm"), 2);
}

// Formats a time_t as a UTC date in the HTTP header form, for a Retry-After that names a moment
// rather than seconds.
std::string http_date(std::time_t at) {
    char text[64];
    std::tm tm{};
    gmtime_r(&at, &tm);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

TEST(Persistent, BusyAnswersWithRetryAfterPutTheLinkBack) {
    ScriptedPeer peer;
    peer.keep_alive(true);
    peer.on("/", page11("<html><a href=\"s.htm\">S</a> x</a><a href=\"d.htm\">D</a> x</a>"
                        "<a href=\"always.htm\">A</a> x</a><a href=\"long.htm\">L</a> x</a>"
                        "<a href=\"ok.htm\">K</a> x</a></html>"));
    auto busy = [](int code, const std::string& after) {
        // The status line pairs 429 with "Too Many Requests" and any other code with "Busy"; the
        // body is a small HTML page.
        return page11("<html>busy</html>", std::to_string(code) + (code == 429 ? " Too Many Requests" : " Busy"),
                      "Content-Type: text/html\r\nRetry-After: " + after + "\r\n");
    };
    // s.htm is busy once with a one-second wait, then answers normally.
    peer.on_sequence("/s.htm", {busy(503, "1"), page11("<html><title>S</title></html>")});
    // d.htm's wait is a date two seconds ahead, which covers the date form of Retry-After.
    peer.on_sequence("/d.htm", {busy(429, http_date(std::time(nullptr) + 2)), page11("<html><title>D</title></html>")});
    // always.htm answers 429 with a zero wait on every ask, so only the three-try cap stops it.
    peer.on("/always.htm", busy(429, "0"));
    // 121 seconds is just past the two-minute bound, so the answer stands after one ask.
    peer.on("/long.htm", busy(503, "121"));
    peer.on("/ok.htm", page11("<html><title>K</title></html>"));
    LiveRun run;
    // Default settings here, so the busy links may wait on other slots while ok.htm goes on.
    ASSERT_TRUE(run.map(peer.base() + "/"));
    EXPECT_TRUE(retrieved(run, peer.base() + "/s.htm"));
    EXPECT_TRUE(retrieved(run, peer.base() + "/d.htm"));
    EXPECT_EQ(run.record(peer.base() + "/d.htm")->title.view(), "D");
    EXPECT_EQ(peer.count("/s.htm"), 2);
    EXPECT_EQ(peer.count("/d.htm"), 2);
    // Three tries at most, then the answer stands; a wait past two minutes
    // is not waited for at all.
    EXPECT_EQ(peer.count("/always.htm"), 3);
    EXPECT_EQ(run.record(peer.base() + "/always.htm")->state_flags, STATE_TAKEN | STATE_BAD);
    EXPECT_EQ(peer.count("/long.htm"), 1);
    EXPECT_EQ(run.record(peer.base() + "/long.htm")->state_flags, STATE_TAKEN | STATE_BAD);
    EXPECT_TRUE(retrieved(run, peer.base() + "/ok.htm"));
    bool said = false;
    // Looks in every slot for the busy message formatted with 1, matching s.htm's one-second wait;
    // once found, || stops calling saw.
    for (int i = 0; i < kSlotCount; ++i) said = said || run.saw(i, format_text(load_text(TXT_SERVER_BUSY).data(), 1L));
    EXPECT_TRUE(said);
}

TEST(Persistent, NoMoreConnectionsToAHostThanTheLimit) {
    // Each of the 12 pages answers after a 60 ms delay, so requests overlap in time and the peer
    // can see several connections open at once.
    auto site = [](ScriptedPeer& peer) {
        std::string links;
        for (int k = 0; k < 12; ++k) {
            const std::string name = "p" + std::to_string(k) + ".htm";
            links += "<a href=\"" + name + "\">" + name + "</a> x</a>";
            Reply slow = page11("<html>" + name + "</html>");
            slow.delay_ms = 60;
            peer.on("/" + name, slow);
        }
        peer.keep_alive(true);
        peer.on("/", page11("<html>" + links + "</html>"));
    };
    ScriptedPeer limited;
    site(limited);
    LiveRun run;
    run.s.settings.hostconns = 2;
    run.s.settings.timeout = 200;
    ASSERT_TRUE(run.map(limited.base() + "/"));
    // most_open is the peer's peak of connections open together; the limit of two must hold at
    // every moment, not just on average.
    EXPECT_LE(limited.most_open(), 2);
    // Thirteen requests: "/" and the 12 pages, so the limit only queued work and dropped none.
    EXPECT_EQ(limited.requests().size(), 13u);
    EXPECT_EQ(run.s.table.bad_links(), 0);

    ScriptedPeer open;  // the same site with every slot allowed
    site(open);
    LiveRun wide;
    wide.s.settings.hostconns = 10;
    wide.s.settings.timeout = 200;
    ASSERT_TRUE(wide.map(open.base() + "/"));
    // The same site does reach more than two connections when the limit is 10, which shows the
    // limit, not the peer or the delay, capped the first run.
    EXPECT_GT(open.most_open(), 2);
}

TEST(Persistent, Http10SendsTheOldRequestsOneConnectionEach) {
    ScriptedPeer peer;
    peer.keep_alive(true);
    peer.on("/", page11("<html><a href=\"a.htm\">A</a> x</a><img src=\"i.gif\"></html>"));
    peer.on("/a.htm", page11("<html><title>A</title></html>"));
    peer.on("/i.gif", page11("GIF89a", "200 OK", "Content-Type: image/gif\r\n"));
    LiveRun old;
    // The old client is chosen by this setting, with the same one-connection limit as the
    // persistent run below.
    old.s.settings.http10 = 1;
    ASSERT_TRUE(one_connection(old).map(peer.base() + "/"));
    ASSERT_EQ(peer.requests().size(), 3u);
    // Three requests on three connections even though the peer offers keep-alive: the old client
    // closes after each answer.
    EXPECT_EQ(peer.connections(), 3);
    const std::string host = "127.0.0.1:" + std::to_string(peer.port());
    // The expected first request is compared whole, header order included: HTTP/1.0, Connection:
    // close, User-Agent, Host with port, then the Accept headers and the blank line.
    const std::string tail = "Accept: */*\r\nAccept-Charset: iso-8859-1,*,utf-8\r\n\r\n";
    EXPECT_EQ(peer.requests()[0],
              "GET / HTTP/1.0\r\nConnection: close\r\nUser-Agent: Vellumtrek 1.04\r\nHost: " + host + "\r\n" + tail);
    for (const std::string& r : peer.requests())
        EXPECT_NE(r.find(" HTTP/1.0\r\nConnection: close\r\n"), std::string::npos);

    // The same site with the persistent client holds the same records.
    ScriptedPeer again;
    again.keep_alive(true);
    again.on("/", page11("<html><a href=\"a.htm\">A</a> x</a><img src=\"i.gif\"></html>"));
    again.on("/a.htm", page11("<html><title>A</title></html>"));
    again.on("/i.gif", page11("GIF89a", "200 OK", "Content-Type: image/gif\r\n"));
    LiveRun kept;
    ASSERT_TRUE(one_connection(kept).map(again.base() + "/"));
    EXPECT_EQ(again.connections(), 1);
    // Walks both record lists in step, comparing title and flags; the two null checks after the
    // loop prove both lists have the same length.
    const LinkRecord* x = old.s.table.head();
    const LinkRecord* y = kept.s.table.head();
    for (; x && y; x = x->next, y = y->next) {
        EXPECT_EQ(x->title.view(), y->title.view());
        EXPECT_EQ(x->state_flags, y->state_flags);
        EXPECT_EQ(x->kind_flags, y->kind_flags);
    }
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
}

// Through a proxy the connection to the proxy is kept when the proxy's
// answers allow it, and not when they do not.
TEST(Persistent, AProxyConnectionIsKeptWhereTheProxyAllows) {
    for (const bool keeps : {true, false}) {
        ScriptedPeer proxy;
        proxy.keep_alive(true);
        auto answer = [keeps](const std::string& body) {
            // With keeps false the proxy answers in the HTTP/1.0 form without keep-alive, so the
            // client must close after each answer.
            return keeps ? page11(body) : testing::page(body);  // HTTP/1.0 without keep-alive
        };
        // Answers are registered under absolute URLs because a request to a proxy names the whole
        // URL as its target.
        proxy.on("http://s.h/x.htm", answer("<html><a href=\"y.htm\">Y</a> x</a><a href=\"z.htm\">Z</a> x</a></html>"));
        proxy.on("http://s.h/y.htm", answer("<html><title>Y</title></html>"));
        proxy.on("http://s.h/z.htm", answer("<html><title>Z</title></html>"));
        LiveRun run;
        run.s.settings.proxy = "127.0.0.1";
        // The proxy's address and port stand in the settings; the s.h host itself is reached only
        // through the proxy.
        run.s.settings.port = proxy.port();
        ASSERT_TRUE(one_connection(run).map("http://s.h/x.htm")) << keeps;
        EXPECT_EQ(proxy.requests().size(), 3u) << keeps;
        // One connection for three requests when the proxy allows keeping, three otherwise.
        EXPECT_EQ(proxy.connections(), keeps ? 1 : 3) << keeps;
        EXPECT_TRUE(retrieved(run, "http://s.h/z.htm")) << keeps;
    }
}

TEST(Persistent, Ipv6LiteralHostsAreReached) {
    ScriptedPeer peer(true);
    // When the IPv6 peer cannot listen, the test is skipped instead of failed.
    if (!peer.listening()) GTEST_SKIP() << "no IPv6 loopback here";
    peer.keep_alive(true);
    peer.on("/", page11("<html><title>Six</title><a href=\"a.htm\">A</a> x</a></html>"));
    peer.on("/a.htm", page11("<html><title>Six A</title></html>"));
    LiveRun run;
    ASSERT_TRUE(run.map(peer.base() + "/"));
    EXPECT_EQ(run.s.table.head()->title.view(), "Six");
    EXPECT_TRUE(retrieved(run, peer.base() + "/a.htm"));
    ASSERT_FALSE(peer.requests().empty());
    // The Host header must put the IPv6 literal in brackets before the port, e.g. "Host:
    // [::1]:8080".
    EXPECT_NE(peer.requests()[0].find("Host: [::1]:" + std::to_string(peer.port()) + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vt
