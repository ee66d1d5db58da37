// A site written as sites are written today, mapped over real sockets: every
// page and resource found, nothing requested that a browser would not
// request, and the broken ones reported, checked through the map and the
// peer's request log.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/run.h"
#include "html/anchors.h"
#include "live_run.h"
#include "peer.h"

namespace vt {
namespace {

using testing::LiveRun;
using testing::page;
using testing::Reply;
using testing::ScriptedPeer;

Reply typed(const std::string& body, const std::string& type) {
    return page(body, "200 OK", "Content-Type: " + type + "\r\n");
}

int requests_for(const ScriptedPeer& peer, const std::string& target) {
    int n = 0;
    for (const std::string& r : peer.requests()) {
        const std::size_t sp = r.find(' ');
        if (sp != std::string::npos && r.compare(sp + 1, target.size() + 1, target + " ") == 0) ++n;
    }
    return n;
}

TEST(ModernSite, EveryPageAndResourceIsFoundAndOnlyWebLinksAreRequested) {
    ScriptedPeer peer;
    const std::string base = peer.base();
    // A PHP-style chain of pages, reached through anchors with other
    // attributes first and through links with fragments.
    std::string long_page = "<html><title>Long</title><body>";
    while (long_page.size() < 300000) long_page += "<p class=\"filler\">Lorem ipsum dolor sit amet.</p>\n";
    long_page += "<a class=\"late\" href=\"deep.php\">Deep</a></body></html>";
    peer.on("/", page("<html><head><title>Home</title>"
                      "<link rel=\"stylesheet\" href=\"/css/site.css\"><link rel=\"icon\" href=\"/favicon.ico\">"
                      "<script src=\"/js/app.js\"></script><link rel=\"stylesheet\" href=\"/css/missing.css\">"
                      "</head><body>"
                      "<a class=\"nav\" id=\"top-link\" href=\"index.php?page=2#section\">Two</a>"
                      "<a href=\"view.aspx#x\">View</a><a href=\"list.jsp\">List</a>"
                      "<a href=\"javascript:void(0)\">JS</a><a href=\"tel:+81312345678\">Call</a>"
                      "<a href=\"data:text/plain,hi\">Data</a><a href=\"mailto:me@127.0.0.1\">Mail</a>"
                      "<a href=\"../../above.htm\">Above</a><a href=\"noext\">No extension</a>"
                      "<a href=\"feed\">Feed</a><a href=\"long.html\">Long</a>"
                      "<img src=\"p.png\"><img src=\"p.svg\"><img src=\"p.webp\"><img src=\"p.avif\">"
                      "<img src=\"p.jpg\" srcset=\"p@2x.jpg 2x, missing@3x.jpg 3x\">"
                      "<a href=\"a b.htm\">Blank</a><a href=\"docs.htm#renamed\">Renamed</a>"
                      "<a href=\"docs.htm#install\">Install</a>"
                      "</body></html>"));
    peer.on("/index.php?page=2", page("<a href=\"index.php?page=3\">Three</a><h2 id=\"section\">S</h2>"));
    peer.on("/index.php?page=3", page("<meta http-equiv=\"refresh\" content=\"0; url=after-refresh.php\">"));
    peer.on("/after-refresh.php", page("<base href=\"/sub/\"><a href=\"based.cfm\">Based</a>"));
    peer.on("/sub/based.cfm", page("<title>Based</title>"));
    peer.on("/view.aspx", page("<p id=\"x\">x</p>"));
    peer.on("/list.jsp", page("<title>List</title>"));
    peer.on("/above.htm", page("<title>Above</title>"));
    peer.on("/noext", page("<title>No ext</title><a href=\"from-noext.htm\">F</a>"));
    peer.on("/from-noext.htm", page("<title>F</title>"));
    peer.on("/feed", typed("<rss><link>x.htm</link></rss>", "application/rss+xml"));
    peer.on("/long.html", page(long_page));
    peer.on("/deep.php", page("<title>Deep</title>"));
    peer.on("/a%20b.htm", page("<title>Blank</title>"));
    peer.on("/docs.htm", page("<h1 id=\"install\">Install</h1>"));
    for (const char* f : {"/css/site.css", "/favicon.ico", "/js/app.js", "/p.png", "/p.svg", "/p.webp", "/p.avif",
                          "/p.jpg", "/p@2x.jpg"})
        peer.on(f, typed("x", "application/octet-stream"));

    LiveRun run;
    ASSERT_TRUE(run.map(base + "/"));

    // Every page was fetched once and scanned.
    for (const char* p :
         {"/index.php?page=2", "/index.php?page=3", "/after-refresh.php", "/sub/based.cfm", "/view.aspx", "/list.jsp",
          "/above.htm", "/noext", "/from-noext.htm", "/long.html", "/deep.php", "/a%20b.htm", "/docs.htm"})
        EXPECT_EQ(requests_for(peer, p), 1) << p;
    const LinkRecord* deep = run.record(base + "/deep.php");
    ASSERT_NE(deep, nullptr);
    EXPECT_TRUE(deep->kind_flags & LINK_RETRIEVED);
    // Not HTML: fetched once, not scanned, a file.
    EXPECT_EQ(run.record(base + "/x.htm"), nullptr);
    const LinkRecord* feed = run.record(base + "/feed");
    ASSERT_NE(feed, nullptr);
    EXPECT_TRUE(feed->kind_flags & LINK_FILE);
    // Pictures of each format are images.
    for (const char* p : {"/p.png", "/p.svg", "/p.webp", "/p.avif", "/p@2x.jpg", "/favicon.ico"}) {
        const LinkRecord* r = run.record(base + p);
        ASSERT_NE(r, nullptr) << p;
        EXPECT_TRUE(r->kind_flags & LINK_IMAGE) << p;
    }
    // Nothing went out for script, telephone or data references.
    for (const std::string& r : peer.requests()) {
        EXPECT_EQ(r.find("javascript"), std::string::npos) << r;
        EXPECT_EQ(r.find("tel:"), std::string::npos) << r;
        EXPECT_EQ(r.find("data:"), std::string::npos) << r;
        EXPECT_EQ(r.find(" /a b"), std::string::npos) << r;  // blanks never go out raw
    }
    // Exactly the broken ones are reported: a stylesheet, a high-resolution
    // picture and a renamed heading.
    std::vector<std::string> bad, anchors;
    for (const LinkRecord* r = run.s.table.head(); r; r = r->next) {
        if (r->state_flags & STATE_BAD) bad.push_back(r->url.str());
        if (r->state_flags & STATE_ANCHOR_MISSING) anchors.push_back(r->url.str());
    }
    std::sort(bad.begin(), bad.end());
    EXPECT_EQ(bad, (std::vector<std::string>{base + "/css/missing.css", base + "/missing@3x.jpg"}));
    EXPECT_EQ(anchors, (std::vector<std::string>{base + "/docs.htm#renamed"}));
}

}  // namespace
}  // namespace vt
