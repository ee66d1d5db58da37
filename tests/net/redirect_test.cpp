// Redirect chains, HEAD and its refusal, verification and continued maps,
// and a resolver that never answers: whole runs against scripted peers on
// 127.0.0.1.

#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "core/link_list.h"
#include "live_run.h"
#include "peer.h"
#include "store/project_file.h"
#include "text/text.h"

namespace vt {
namespace {

using testing::LiveRun;
using testing::page;
using testing::redirect;
using testing::Reply;
using testing::ScriptedPeer;

// Requests whose line names this target ("GET /a.htm HTTP/1.0").
int asked(const ScriptedPeer& peer, const std::string& target, const char* method = nullptr) {
    // Cuts off the first request line, finds the space after the method, and counts the request
    // when the text after it is exactly the target followed by a space, e.g. "GET /a.htm
    // HTTP/1.0": sp is 3 and "/a.htm " matches from 4, while "/a.htm2" does not.
    int n = 0;
    for (const std::string& r : peer.requests()) {
        const std::string line = r.substr(0, r.find("\r\n"));
        const std::size_t sp = line.find(' ');
        if (sp == std::string::npos || line.compare(sp + 1, target.size() + 1, target + " ") != 0) continue;
        // With a method given, the method must equal the text before the space; without one, every
        // method counts.
        if (!method || line.compare(0, sp, method) == 0) ++n;
    }
    return n;
}

// Builds an HTML page with one anchor for each href, in the given order.
std::string anchors(const std::vector<std::string>& hrefs) {
    std::string html = "<html>";
    for (const std::string& h : hrefs) html += "<a href=\"" + h + "\">L</a> x</a>";
    return html + "</html>";
}

TEST(Redirects, ChainsAreFollowedToTheirEnd) {
    ScriptedPeer peer, other;
    const std::string b = peer.base();
    std::vector<std::string> links;
    for (int code : {301, 302, 303, 307, 308}) {
        const std::string n = std::to_string(code);
        links.push_back("r" + n + ".htm");
        // Absolute and relative locations alike.
        peer.on("/r" + n + ".htm", redirect(code, code == 303 ? "d" + n + ".htm" : b + "/d" + n + ".htm"));
        peer.on("/d" + n + ".htm", page(anchors({"from" + n + ".htm"})));
        peer.on("/from" + n + ".htm", page("<html>leaf</html>"));
    }
    links.insert(links.end(), {"away.htm", "gone.htm", "l1.htm", "n0.htm", "s", "tel.htm", "wrap.htm", "blank.htm"});
    // Where no request may go: another scheme, a port that does not exist.
    peer.on("/tel.htm", redirect(302, "tel:123"));
    // Port 99999 is out of range, so the location is rejected as invalid and no request goes out.
    peer.on("/wrap.htm", redirect(302, "http://127.0.0.1:99999/wrapped.htm"));
    // The location holds a raw space; the page is registered under the %20 form the client is
    // expected to ask.
    peer.on("/blank.htm", redirect(302, "/a b.htm"));
    peer.on("/a%20b.htm", page("<html>blank</html>"));
    peer.on("/away.htm", redirect(302, other.base() + "/x.htm"));
    other.on("/x.htm", page("<html>elsewhere</html>"));
    // gone.htm's destination is not registered, so following it ends in a 404.
    peer.on("/gone.htm", redirect(301, "/nothing.htm"));
    // l1 and l2 point at each other, forming a two-step loop.
    peer.on("/l1.htm", redirect(302, "/l2.htm"));
    peer.on("/l2.htm", redirect(302, "/l1.htm"));
    // n0 through n11 each point to the next number; n0 through n10 answer, eleven redirects in
    // all, and the location n11 is recorded but never asked.
    for (int i = 0; i < 12; ++i)
        peer.on("/n" + std::to_string(i) + ".htm", redirect(302, "/n" + std::to_string(i + 1) + ".htm"));
    // Registers /s followed by 0 to 17 slashes, each moving to itself plus one slash, so the chain
    // ends only by the redirect cap.
    for (std::string p = "/s"; p.size() < 20; p += "/")
        peer.on(p, redirect(301, b + p + "/"));  // every url: itself and "/"
    peer.on("/", page(anchors(links)));

    LiveRun run;
    ASSERT_TRUE(run.map(b + "/"));
    for (int code : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(code);
        const std::string n = std::to_string(code);
        const LinkRecord* r = run.record(b + "/r" + n + ".htm");
        ASSERT_NE(r, nullptr);
        // Exact flags: moved and taken, with no bad flag, since the chain ended at a page.
        EXPECT_EQ(r->state_flags, STATE_TAKEN | STATE_MOVED);  // moved, and fine
        // The detail is a fixed prefix followed by the absolute destination, even for 303 where
        // the location was relative.
        EXPECT_EQ(r->detail.view(), "移動: " + b + "/d" + n + ".htm");
        // The destination is a link found on the redirecting url, fetched
        // once and scanned.
        const LinkRecord* d = run.record(b + "/d" + n + ".htm");
        ASSERT_NE(d, nullptr);
        // The destination's record names the redirecting url as its source, as for any link found
        // on it.
        EXPECT_EQ(d->source_url.view(), b + "/r" + n + ".htm");
        EXPECT_TRUE(d->kind_flags & LINK_RETRIEVED);
        ASSERT_NE(run.record(b + "/from" + n + ".htm"), nullptr);
        EXPECT_EQ(asked(peer, "/d" + n + ".htm"), 1);
    }
    // Out of the scope: checked where it ends, not crawled.
    const LinkRecord* away = run.record(b + "/away.htm");
    EXPECT_EQ(away->state_flags, STATE_TAKEN | STATE_MOVED);
    EXPECT_EQ(away->detail.view(), "移動: " + other.base() + "/x.htm");
    // The other peer is asked once: the destination outside the scope is checked but not crawled.
    EXPECT_EQ(other.requests().size(), 1u);
    // Each bad case gives the url, one extra state flag (0 where none applies) and the expected
    // detail text.
    struct Bad {
        std::string url;
        std::int32_t state;
        std::string detail;
    } bad[] = {
        {b + "/gone.htm", STATE_NOT_FOUND, "移動: " + b + "/nothing.htm (404)"},
        {b + "/l1.htm", 0, "移動: " + b + "/l1.htm (redirect loop)"},
        {b + "/n0.htm", 0, "移動: " + b + "/n11.htm (too many redirects)"},
        {b + "/s//////////", 0, "移動: " + b + "/s/////////// (too many redirects)"},  // re-pointed by each slash
        {b + "/tel.htm", 0, "移動: tel:123 (not a web address)"},
        {b + "/wrap.htm", 0, "移動: http://127.0.0.1:99999/wrapped.htm (invalid URL)"},
    };
    for (const Bad& c : bad) {
        const LinkRecord* r = run.record(c.url);
        ASSERT_NE(r, nullptr) << c.url;
        // Each bad redirect keeps STATE_MOVED alongside STATE_BAD, plus its own flag where it has
        // one.
        EXPECT_EQ(r->state_flags, STATE_TAKEN | STATE_MOVED | STATE_BAD | c.state) << c.url;
        EXPECT_EQ(r->detail.view(), c.detail) << c.url;
    }
    EXPECT_EQ(asked(peer, "/wrapped.htm"), 0);
    EXPECT_EQ(asked(peer, "/a%20b.htm"), 1);  // a location is stored and sent in normal form
    EXPECT_EQ(run.record(b + "/blank.htm")->state_flags, STATE_TAKEN | STATE_MOVED);
    // The loop is detected after one ask of each url, not after the redirect cap.
    EXPECT_EQ(asked(peer, "/l1.htm") + asked(peer, "/l2.htm"), 2);
    EXPECT_EQ(asked(peer, "/n10.htm"), 1);
    EXPECT_EQ(asked(peer, "/n11.htm"), 0);
    int slash_requests = 0;
    for (std::string p = "/s"; p.size() < 20; p += "/") slash_requests += asked(peer, p);
    // Eleven asks, /s and the ten longer forms, the same eleven-answer cap as the n chain.
    EXPECT_EQ(slash_requests, 11);
}

TEST(Redirects, AStartUrlThatRedirectsMapsTheSiteItLeadsTo) {
    ScriptedPeer peer;
    const std::string b = peer.base();
    peer.on("/", redirect(302, "/home/"));
    peer.on("/home/", page("<html><title>Home</title>" + anchors({"a.htm"}) + "</html>"));
    peer.on("/home/a.htm", page("<html><title>A</title></html>"));
    LiveRun run;
    run.ui.on_start_options = [&run] {
        apply_start_options(run.s, 0, 2);  // the directory and below: of where it ends
        return 1;
    };
    ASSERT_TRUE(run.map(b + "/"));
    const LinkRecord* start = run.s.table.head();
    EXPECT_EQ(start->state_flags, STATE_TAKEN | STATE_MOVED);
    // The scope's base follows the redirect, so the start options apply to /home/ and not to "/".
    EXPECT_EQ(*run.s.run.scope_base, peer.base() + "/home/");
    const LinkRecord* home = run.record(b + "/home/");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->title.view(), "Home");
    EXPECT_EQ(home->source_url.view(), b + "/");
    const LinkRecord* a = run.record(b + "/home/a.htm");
    ASSERT_NE(a, nullptr);
    // a.htm lies under /home/, so it is retrieved and not marked external.
    EXPECT_EQ(a->kind_flags & (LINK_RETRIEVED | LINK_EXTERNAL), LINK_RETRIEVED);
    // Three requests: "/", /home/ and /home/a.htm.
    EXPECT_EQ(peer.requests().size(), 3u);
    EXPECT_EQ(run.s.table.bad_links(), 0);
}

TEST(Redirects, UnscannedLinksAreCheckedWithHeadAndARefusedHeadWithGet) {
    ScriptedPeer peer, other;
    // The length argument is needed because the body holds NUL bytes, which a plain literal would
    // cut off.
    Reply gif = page(std::string("GIF89a\0\0", 8), "200 OK", "Content-Type: image/gif\r\n");
    // head_bytes replaces the answer to HEAD only; GET still gets the full GIF.
    gif.head_bytes = "HTTP/1.0 405 Method Not Allowed\r\n\r\n";
    peer.on("/pic.gif", gif);
    Reply old = page("<html>plain</html>");
    old.head_bytes = "HTTP/1.0 501 Not Implemented\r\n\r\n";
    other.on("/old.htm", old);
    other.on("/ext.htm", page("<html>external</html>"));
    // Two external pages on the other peer and one image on this peer: links that are not scanned,
    // so each is checked with HEAD.
    peer.on("/", page(anchors({other.base() + "/ext.htm", other.base() + "/old.htm"}) + "<img src=\"pic.gif\">"));
    LiveRun run;
    ASSERT_TRUE(run.map(peer.base() + "/"));
    EXPECT_EQ(asked(other, "/ext.htm", "HEAD"), 1);  // an external page is not downloaded
    EXPECT_EQ(asked(other, "/ext.htm", "GET"), 0);
    struct Case {
        ScriptedPeer& at;
        const char* target;
    } cases[] = {{peer, "/pic.gif"}, {other, "/old.htm"}};
    // A refused HEAD, 405 or 501, is followed by exactly one GET, and the link ends up plain taken
    // and retrieved.
    for (const Case& c : cases) {
        EXPECT_EQ(asked(c.at, c.target, "HEAD"), 1) << c.target;
        EXPECT_EQ(asked(c.at, c.target, "GET"), 1) << c.target;
        const LinkRecord* r = run.record(c.at.base() + c.target);
        ASSERT_NE(r, nullptr) << c.target;
        EXPECT_EQ(r->state_flags, STATE_TAKEN) << c.target;
        EXPECT_TRUE(r->kind_flags & LINK_RETRIEVED) << c.target;
    }
}

// A verification asks each url of a slash redirect once and its new url
// once: it does not start again from the top.
TEST(Redirects, VerificationWithSlashRedirectsIsBounded) {
    ScriptedPeer peer;
    peer.on("/", page(anchors({"d1", "d2", "d3"})));
    for (const char* d : {"/d1", "/d2", "/d3"}) peer.on(d, page("<html>dir</html>"));
    LiveRun run;
    run.s.settings.packcount = 1;
    ASSERT_TRUE(run.map(peer.base() + "/"));
    // Requests from the first map, so the verification's own requests can be counted apart.
    const std::size_t mapped = peer.requests().size();
    for (const char* d : {"/d1", "/d2", "/d3"}) {
        // After the first map the directories answer with a 301 to their slash form, so the
        // verification meets redirects the first map never saw.
        peer.on(d, redirect(301, peer.base() + d + "/"));
        peer.on(std::string(d) + "/", page("<html>dir</html>"));
    }
    run.ui.on_start_options = [&run] {
        apply_start_options(run.s, 2, 3);
        return 1;
    };
    ASSERT_TRUE(run.map(peer.base() + "/"));
    EXPECT_EQ(peer.requests().size() - mapped, 7u);  // "/", then each d once and d/ once
    // Each slash form is asked once with HEAD.
    for (const char* d : {"/d1/", "/d2/", "/d3/"}) EXPECT_EQ(asked(peer, d, "HEAD"), 1) << d;
}

// Collects each record's (url, source url) pair; a duplicate pair makes the set smaller than the
// record count and fails the check.
std::set<std::pair<std::string, std::string>> pairs(const Session& s) {
    std::set<std::pair<std::string, std::string>> out;
    std::size_t records = 0;
    for (const LinkRecord* r = s.table.head(); r; r = r->next, ++records)
        out.emplace(r->url.str(), r->source_url.str());
    EXPECT_EQ(out.size(), records) << "a page-link pair is held twice";
    return out;
}

// An interrupted map, saved, read back and continued, ends with the pairs
// of an uninterrupted one; nothing fetched before is fetched again.
TEST(Continue, AReopenedMapGoesOnWithoutDoubles) {
    // With hold_c set, c.htm never answers, so the first run is caught in mid-map at a known
    // point.
    auto site = [](ScriptedPeer& peer, bool hold_c) {
        peer.on("/", page(anchors({"a.htm", "b.htm", "c.htm"})));
        peer.on("/a.htm", page(anchors({"b.htm", "d.htm", "/"})));
        peer.on("/b.htm", page(anchors({"c.htm", "e.htm"})));
        Reply held;
        held.kind = Reply::hold;
        peer.on("/c.htm", hold_c ? held : page(anchors({"a.htm", "f.htm"})));
        peer.on("/d.htm", page(anchors({"f.htm"})));
        peer.on("/e.htm", page("<html>e</html>"));
        peer.on("/f.htm", page("<html>f</html>"));
    };
    ScriptedPeer whole_peer;
    site(whole_peer, false);
    LiveRun whole;
    ASSERT_TRUE(whole.map(whole_peer.base() + "/"));

    ScriptedPeer peer;
    site(peer, true);
    // The folder name carries the peer's port so that runs on different ports do not share a
    // folder.
    const std::string folder = std::filesystem::temp_directory_path() / ("vt-continue-" + std::to_string(peer.port()));
    std::filesystem::create_directories(folder);
    {
        LiveRun first;
        first.s.settings.packcount = 1;
        first.s.project.working_folder = folder;
        first.s.settings.project = "t.map";
        // begin_run starts the map without waiting for it, so the event loop below decides when to
        // interrupt.
        ASSERT_TRUE(begin_run(first.s, peer.base() + "/"));
        QEventLoop loop;
        QTimer poll;
        // Polls every 5 ms and quits once c.htm has been asked, the held request; the 20-second
        // single shot bounds the wait if that never happens.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (asked(peer, "/c.htm") == 1) loop.quit();
        });
        poll.start(5);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        cancel_run(first.s);
        // The cancelled run must report that it can be continued, and the project must be written,
        // before the second run reads it.
        ASSERT_EQ(first.s.run.can_continue, 1);
        ASSERT_EQ(write_project(first.s), 1);
    }
    // c.htm now answers normally, so the continued map can finish.
    site(peer, false);
    const std::size_t before = peer.requests().size();
    std::set<std::string> fetched_before;
    // Keeps each request line up to " HTTP/", e.g. "GET /a.htm", to tell later which fetches
    // repeat.
    for (const std::string& r : peer.requests()) fetched_before.insert(r.substr(0, r.find(" HTTP/")));
    LiveRun second;
    second.s.project.working_folder = folder;
    second.s.settings.project = "t.map";
    read_project(second.s);
    second.ui.on_start_options = [&second] {
        apply_start_options(second.s, 1, 3);
        return 1;
    };
    // Continues from the start url read back from the project file.
    ASSERT_TRUE(second.map(*second.s.run.start_url));
    std::filesystem::remove_all(folder);

    // The two peers listen on different ports, so each url's base is swapped for "B" before
    // comparing, e.g. base + "/a.htm" becomes "B/a.htm".
    auto rebased = [&](std::set<std::pair<std::string, std::string>> in, const std::string& from) {
        std::set<std::pair<std::string, std::string>> out;
        auto swap_base = [&](std::string u) {
            if (u.rfind(from, 0) == 0) u = "B" + u.substr(from.size());
            return u;
        };
        for (const auto& [u, src] : in) out.emplace(swap_base(u), swap_base(src));
        return out;
    };
    EXPECT_EQ(rebased(pairs(second.s), peer.base()), rebased(pairs(whole.s), whole_peer.base()));
    const std::vector<std::string> all = peer.requests();
    for (std::size_t i = before; i < all.size(); ++i) {
        const std::string line = all[i].substr(0, all[i].find(" HTTP/"));
        // Only the interrupted c.htm may be asked again; any other repeated line fails the test.
        if (line != "GET /c.htm") {
            EXPECT_EQ(fetched_before.count(line), 0u) << line << " fetched again";
        }
    }
    EXPECT_EQ(asked(peer, "/c.htm"), 2);  // cut off by the interruption, so asked again
}

// A resolver that never answers: look-ups run on a few workers, the slots
// give up on them as time-outs, and no link is called "host not found".
TEST(Lookups, AResolverThatNeverAnswersGivesTimeOuts) {
    // Shared through a shared_ptr captured by value, so the counters outlive the test body while
    // resolver threads are still sleeping.
    struct Stand {
        std::atomic<int> active{0}, peak{0}, calls{0};
        std::atomic<bool> release{false};
    };
    auto stand = std::make_shared<Stand>();
    ScriptedPeer peer;
    std::vector<std::string> hosts;
    for (int i = 0; i < 12; ++i) hosts.push_back("http://h" + std::to_string(i) + ".s.h/x.htm");
    peer.on("/", page(anchors(hosts)));
    LiveRun run;
    run.platform.set_resolver([stand](const std::string&, std::uint32_t&) {
        // active counts look-ups in progress; the loop raises peak to now unless another thread
        // already set it higher, retrying while compare_exchange_weak fails and reloads seen.
        const int now = ++stand->active;
        ++stand->calls;
        for (int seen = stand->peak; now > seen && !stand->peak.compare_exchange_weak(seen, now);) {
        }
        // Each look-up blocks until release is set or ten seconds pass, then fails with EAI_AGAIN,
        // a temporary failure.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stand->release && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --stand->active;
        return EAI_AGAIN;
    });
    ASSERT_TRUE(run.map(peer.base() + "/", 60));
    // Set only after the map returns, so every look-up blocks past the slots' patience while the
    // map runs.
    stand->release = true;
    for (const std::string& h : hosts) {
        const LinkRecord* r = run.record(h);
        ASSERT_NE(r, nullptr) << h;
        // Of the three flags only the time-out may be set: no host-not-found, and no bad mark.
        EXPECT_EQ(r->state_flags & (STATE_TIMEOUT | STATE_NO_HOST | STATE_BAD), STATE_TIMEOUT) << h;
    }
    EXPECT_LE(stand->peak.load(), 4);  // the pool's bound
    // At most one look-up per host, so a timed-out look-up is not started again.
    EXPECT_LE(stand->calls.load(), 12);
}

}  // namespace
}  // namespace vt
