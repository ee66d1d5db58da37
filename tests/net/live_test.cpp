// Whole runs over real sockets against scripted peers on 127.0.0.1, with
// the Qt event loop driving the slots. The binary runs in a loopback-only
// network namespace, so that name look-ups never leave the machine.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include <netdb.h>

#include "core/link_list.h"
#include "core/run.h"
#include "live_run.h"
#include "net/slots.h"
#include "peer.h"
#include "platform/platform.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {
namespace {

using testing::page;
using testing::Reply;
using testing::ScriptedPeer;

using testing::LiveRun;

// The text every slot's status list ends with once a map finishes.
const std::string kDone(load_text(TXT_MAP_DONE));

TEST(LiveRun, DottedAddressMapsTheStartPageAndCompletes) {
    ScriptedPeer peer;
    peer.on("/", page("<html><title>Home</title>No links</html>"));
    LiveRun run;
    ASSERT_TRUE(run.map(peer.base() + "/"));
    // LiveRun copies broadcast lines (slot -1) to every slot, so the done text ends the list of
    // slots that never fetched as well.
    for (int i = 0; i < kSlotCount; ++i) EXPECT_EQ(run.lines[static_cast<std::size_t>(i)].back(), kDone) << i;
    const LinkRecord* start = run.s.table.head();
    EXPECT_EQ(start->kind_flags & LINK_RETRIEVED, LINK_RETRIEVED);
    EXPECT_EQ(start->title.view(), "Home");
    // A run that finished leaves can_continue at 0.
    EXPECT_EQ(run.s.run.can_continue, 0);
    ASSERT_EQ(peer.requests().size(), 1u);
    // rfind at position 0 is a prefix test: the request line uses the origin form and HTTP/1.1.
    EXPECT_EQ(peer.requests()[0].rfind("GET / HTTP/1.1\r\n", 0), 0u);
}

TEST(LiveRun, NamesAreLookedUpAndUnknownHostsMarked) {
    ScriptedPeer peer;
    peer.on("/", page("<html>hi</html>"));
    LiveRun named;
    // The name goes through the platform's resolver rather than a dotted address.
    ASSERT_TRUE(named.map("http://localhost:" + std::to_string(peer.port()) + "/"));
    EXPECT_EQ(named.s.table.head()->kind_flags & LINK_RETRIEVED, LINK_RETRIEVED);
    EXPECT_TRUE(named.saw(0, "コンタクト中 localhost"));

    LiveRun unknown;  // a resolver that knows the name is not there
    // The replaced resolver answers getaddrinfo's no-such-name code, which must mark the link as
    // having no host.
    unknown.platform.set_resolver([](const std::string&, std::uint32_t&) { return EAI_NONAME; });
    ASSERT_TRUE(unknown.map("http://x.invalid/"));
    // The flags must match exactly: taken, bad and no host, nothing else.
    EXPECT_EQ(unknown.s.table.head()->state_flags, STATE_TAKEN | STATE_BAD | STATE_NO_HOST);
    EXPECT_TRUE(unknown.saw(0, std::string(load_text(TXT_HOST_NOT_FOUND))));

    LiveRun unreachable;  // this namespace has no resolver to ask: no answer is not "not found"
    ASSERT_TRUE(unreachable.map("http://x.invalid/"));
    // Timed out but not bad, since no answer came from any resolver.
    EXPECT_EQ(unreachable.s.table.head()->state_flags, STATE_TAKEN | STATE_TIMEOUT);
}

TEST(LiveRun, RefusedResetAndEmptyAnswersAreBadLinks) {
    int free_port;
    {
        // A peer opened and closed at once leaves a port on which nobody listens, so a connect
        // there is refused.
        ScriptedPeer gone;
        free_port = gone.port();
    }
    ScriptedPeer peer;
    Reply close, reset;
    // close_at_once reads the request and closes without a byte; reset sets SO_LINGER to zero so
    // the close sends a reset.
    close.kind = Reply::close_at_once;
    reset.kind = Reply::reset;
    peer.on("/closed.htm", close);
    peer.on("/reset.htm", reset);
    const std::string refused_url = "http://127.0.0.1:" + std::to_string(free_port) + "/r.htm";
    peer.on("/", page("<html><a href=\"closed.htm\">C</a> x</a><a href=\"reset.htm\">R</a> x</a>"
                      "<a href=\"" +
                      refused_url + "\">F</a> x</a></html>"));
    LiveRun run;
    // map returns true only when the run ended within its bound.
    ASSERT_TRUE(run.map(peer.base() + "/"));
    struct Case {
        std::string url;
        const char* detail;
    } cases[] = {{peer.base() + "/closed.htm", "empty answer"},
                 {peer.base() + "/reset.htm", "connection reset"},
                 {refused_url, "connection refused"}};
    for (const Case& c : cases) {
        const LinkRecord* r = run.record(c.url);
        ASSERT_NE(r, nullptr) << c.url;
        // Exactly taken and bad, with no not-found or time-out flag, and the detail text naming
        // the failure.
        EXPECT_EQ(r->state_flags, STATE_TAKEN | STATE_BAD) << c.url;
        EXPECT_EQ(r->detail.view(), c.detail) << c.url;
    }
    EXPECT_EQ(run.s.table.bad_links(), 3);  // the counter follows the table
    // No link is left waiting for a fetch.
    EXPECT_EQ(pending_links(run.s.table), 0);
}

// A new map whose start link fails says why, and opens no report.
TEST(LiveRun, AFailedStartLinkIsExplained) {
    int free_port;
    {
        ScriptedPeer gone;
        free_port = gone.port();
    }
    LiveRun run;
    run.s.settings.newwin = 2;
    std::vector<std::string> boxes;
    bool report = false;
    // Collects each box as caption and text; a box of any kind other than error fails the test.
    run.ui.on_message_box = [&boxes](std::string_view text, std::string_view caption, BoxKind kind) {
        EXPECT_EQ(kind, BoxKind::error);
        boxes.push_back(std::string(caption) + ": " + std::string(text));
        return 1;
    };
    // Records whether the report hook was called at all.
    run.ui.on_generate_report = [&report] {
        report = true;
        return 1;
    };
    const std::string url = "http://127.0.0.1:" + std::to_string(free_port) + "/";
    ASSERT_TRUE(run.map(url));
    // Exactly one box: the start-link error, ending with the url and the refusal detail in
    // parentheses.
    EXPECT_EQ(boxes, std::vector<std::string>{"エラー: 開始のURLにアクセスできませんでした。 " + url +
                                              " (connection refused)"});
    EXPECT_FALSE(report);
}

TEST(LiveRun, SilentServerTimesOutAndTheSlotMovesOn) {
    ScriptedPeer peer;
    // With packcount 1 a single slot fetches, so ok.htm can only be taken once the stalled fetch
    // has timed out.
    peer.on("/", page("<html><a href=\"/stall.htm\">S</a> <a href=\"/ok.htm\">O</a> x</a></html>"));
    Reply silent;
    silent.kind = Reply::hold;
    peer.on("/stall.htm", silent);
    Reply partial;
    partial.kind = Reply::answer_then_hold;
    // A status line and a header cut off in the middle, after which the peer holds the connection
    // open.
    partial.bytes = "HTTP/1.0 200 OK\r\nContent-Le";
    peer.on("/ok.htm", page("<html>fine</html>"));
    // Not linked from the start page; it is mapped as a run of its own below.
    peer.on("/partial.htm", partial);
    LiveRun run;
    run.s.settings.packcount = 1;
    ASSERT_TRUE(run.map(peer.base() + "/"));
    const LinkRecord* stall = run.record(peer.base() + "/stall.htm");
    const LinkRecord* ok = run.record(peer.base() + "/ok.htm");
    ASSERT_TRUE(stall && ok);
    EXPECT_EQ(stall->state_flags, STATE_TAKEN | STATE_TIMEOUT);
    EXPECT_EQ(ok->kind_flags & LINK_RETRIEVED, LINK_RETRIEVED);  // taken after the time-out
    EXPECT_TRUE(run.saw(0, std::string(load_text(TXT_TIMEOUT_RETRY))));
    EXPECT_TRUE(run.saw(0, std::string(load_text(TXT_TIMEOUT_GIVE_UP))));
    // The tenth tick sent the request again on the same connection.
    int stall_requests = 0;
    // hold() records every raw read, so a request sent again on the held connection is counted
    // here too.
    for (const std::string& r : peer.requests()) stall_requests += r.find("GET /stall.htm") != std::string::npos;
    EXPECT_EQ(stall_requests, 2);

    LiveRun cut;
    ASSERT_TRUE(cut.map(peer.base() + "/partial.htm"));
    // Only taken: the cut answer is neither bad nor timed out.
    EXPECT_EQ(cut.s.table.head()->state_flags, STATE_TAKEN);  // the partial answer is dropped
}

TEST(LiveRun, NonTextBodiesAreCutAndLongPagesCapped) {
    ScriptedPeer peer;
    // The explicit length of 30 keeps the embedded NUL bytes; an href sits inside the picture's
    // bytes.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR<a href=\"x.htm\">", 30);
    png += std::string(3000, '\x01');
    peer.on("/pic.htm", page(png, "200 OK", "Content-Type: image/png\r\n"));
    std::string big = "<html>";
    int last_link = 0;
    // Anchors are added until the page passes 300,000 bytes; the loop leaves last_link one past
    // the last index written, hence the decrement.
    for (; big.size() < 300000; ++last_link) big += "<a href=\"p" + std::to_string(last_link) + ".htm\">P</a>\n";
    --last_link;
    peer.on("/big.htm", page(big));

    LiveRun binary;
    ASSERT_TRUE(binary.map(peer.base() + "/pic.htm"));
    const LinkRecord* pic = binary.s.table.head();
    EXPECT_EQ(pic->state_flags, STATE_TAKEN);
    // The type was tested but the body was not retrieved.
    EXPECT_EQ(pic->kind_flags & (LINK_RETRIEVED | LINK_CONTENT_TESTED), LINK_CONTENT_TESTED);
    EXPECT_EQ(binary.s.table.size(), 1u);  // not scanned

    // A page the run scans is read whole, up to the maxpage setting.
    for (const long maxpage : {10L * 1024 * 1024, 100000L}) {
        LiveRun capped;
        capped.s.settings.start2 = 0;  // only the page itself is mapped, its links just checked
        capped.s.settings.maxpage = maxpage;
        capped.ui.on_start_options = [&capped] {
            apply_start_options(capped.s, 0, 0);
            return 1;
        };
        capped.s.settings.verify = 0;
        capped.s.settings.external = 0;
        // A 60-second bound leaves room for reading the large page.
        ASSERT_TRUE(capped.map(peer.base() + "/big.htm", 60));
        // The first status line starting with the transfer label gives the byte count, read with
        // atol from just past the label's UTF-8 bytes.
        long transferred = 0;
        for (const std::string& l : capped.lines[0])
            if (l.rfind("転送 ", 0) == 0 && transferred == 0)
                transferred = std::atol(l.c_str() + std::string("転送 ").size());
        EXPECT_NE(capped.record(peer.base() + "/p0.htm"), nullptr);
        const std::string last = peer.base() + "/p" + std::to_string(last_link) + ".htm";
        if (maxpage > 300000) {
            // With the cap above the page size, the count is more than the body's own size and the
            // last link is found.
            EXPECT_GT(transferred, static_cast<long>(big.size()));
            EXPECT_NE(capped.record(last), nullptr) << last;  // links past 250,000 bytes are seen
        } else {
            // With a 100,000 cap the read stops just past the cap.
            EXPECT_GT(transferred, maxpage);
            EXPECT_LE(transferred, maxpage + 228);
            EXPECT_EQ(capped.record(peer.base() + "/p12000.htm"), nullptr);  // past the cut: never seen
        }
    }
}

TEST(LiveRun, SlashRedirectIsFetchedAgainInTheSameRun) {
    ScriptedPeer peer;
    Reply moved;
    // The answer sends the start link to the same path with a trailing slash.
    moved.bytes = "HTTP/1.0 301 Moved Permanently\r\nLocation: " + peer.base() + "/dir/\r\n\r\n";
    peer.on("/dir", moved);
    peer.on("/dir/", page("<html>directory</html>"));
    LiveRun run;
    ASSERT_TRUE(run.map(peer.base() + "/dir"));
    const LinkRecord* start = run.s.table.head();
    // The start record itself takes the new url rather than a second record being added.
    EXPECT_EQ(start->url.view(), peer.base() + "/dir/");
    EXPECT_EQ(start->kind_flags & LINK_RETRIEVED, LINK_RETRIEVED);
    // One request for each form of the path.
    EXPECT_EQ(peer.requests().size(), 2u);
}

TEST(LiveRun, OnlyTheSlotsInUseFetch) {
    ScriptedPeer peer;
    std::string home = "<html>";
    for (int i = 0; i < 12; ++i) {
        const std::string name = "/p" + std::to_string(i) + ".htm";
        home += "<a href=\"" + name + "\">P</a> x</a>";
        peer.on(name, page("<html>page</html>"));
    }
    peer.on("/", page(home));
    LiveRun run;
    // Only three slots fetch, though the page offers twelve links.
    run.s.settings.packcount = 3;
    ASSERT_TRUE(run.map(peer.base() + "/"));
    // The start page and its twelve links.
    EXPECT_EQ(run.s.table.size(), 13u);
    for (int i = 0; i < kSlotCount; ++i) {
        bool fetched = false;
        // A line starting with the contact label shows that this slot fetched; broadcast lines do
        // not start with it.
        for (const std::string& l : run.lines[static_cast<std::size_t>(i)]) fetched |= l.rfind("コンタクト中", 0) == 0;
        EXPECT_EQ(fetched, i < 3) << "slot " << i;
    }
}

TEST(LiveRun, ProxyGetsTheAbsoluteForm) {
    ScriptedPeer proxy;
    // The peer takes the text between the first two spaces as the target, so the script is keyed
    // by the absolute url.
    proxy.on("http://s.h/x.htm", page("<html>via proxy</html>"));
    LiveRun run;
    // The proxy is the peer itself; s.h is never contacted, only named.
    run.s.settings.proxy = "127.0.0.1";
    run.s.settings.port = proxy.port();
    ASSERT_TRUE(run.map("http://s.h/x.htm"));
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].rfind("GET http://s.h/x.htm HTTP/1.1\r\n", 0), 0u);
    // The Host header names the origin, not the proxy.
    EXPECT_NE(proxy.requests()[0].find("\r\nHost: s.h\r\n"), std::string::npos);
    EXPECT_EQ(run.s.table.head()->kind_flags & LINK_RETRIEVED, LINK_RETRIEVED);
}

// A small site: every page in scope is fetched and scanned, everything else
// checked with HEAD, and the table keeps its page groups in order.
TEST(LiveRun, MapsASmallSite) {
    ScriptedPeer peer;
    const std::string b = peer.base();
    peer.on("/", page("<html><title>Top</title><a href=\"b.htm\">B</a> x</a><a href=\"a.htm\">A</a> x</a>"
                      "<img src=\"pic.gif\" alt=\"Pic\"><a href=\"missing.htm\">M</a> x</a>"
                      "<a href=\"mailto:me@s.h\">Mail</a></html>"));
    peer.on("/a.htm",
            page("<html><title>Page A</title><a href=\"c.htm\">C</a> x</a><a href=\"/\">Top</a> x</a></html>"));
    peer.on("/b.htm", page("<html><title>Page B</title></html>"));
    peer.on("/c.htm", page("<html><title>Page C</title></html>"));
    Reply gif = page(std::string("GIF89a\0\0", 8), "200 OK", "Content-Type: image/gif\r\n");
    peer.on("/pic.gif", gif);
    LiveRun run;
    ASSERT_TRUE(run.map(b + "/"));
    std::vector<std::string> order;
    // Urls directly under the peer's root are cut to their path; others, such as the mailto link,
    // stay whole.
    for (const LinkRecord* r = run.s.table.head(); r; r = r->next)
        order.push_back(r->url.str().substr(0, r->url.str().rfind('/') + 1) == b + "/" ? r->url.str().substr(b.size())
                                                                                       : r->url.str());
    // The start page's group in category and url order, then page A's.
    EXPECT_EQ(order, (std::vector<std::string>{"/", "/a.htm", "/b.htm", "/missing.htm", "mailto:me@s.h", "/pic.gif",
                                               "/", "/c.htm"}));
    EXPECT_EQ(run.record(b + "/a.htm")->title.view(), "Page A");
    EXPECT_EQ(run.record(b + "/c.htm")->kind_flags & LINK_RETRIEVED, LINK_RETRIEVED);
    // Unknown targets get the peer's 404, which marks the link not found.
    EXPECT_EQ(run.record(b + "/missing.htm")->state_flags, STATE_TAKEN | STATE_BAD | STATE_NOT_FOUND);
    EXPECT_EQ(run.record(b + "/pic.gif")->kind_flags & LINK_RETRIEVED, LINK_RETRIEVED);
    int head_of_gif = 0;
    // The picture is checked with one HEAD; the peer answers it with the headers only.
    for (const std::string& r : peer.requests()) head_of_gif += r.rfind("HEAD /pic.gif ", 0) == 0;
    EXPECT_EQ(head_of_gif, 1);
    // The start page, linked again from page A, is not fetched a second time.
    EXPECT_EQ(peer.requests().size(), 6u);  // /, a, b, c, missing, pic: each once
}

}  // namespace
}  // namespace vt

int main(int argc, char** argv) {
    // The Qt application must exist before the tests so that the event loop and timers used by
    // LiveRun::map run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
