/*
 * Runs process_response on connection slot 0 after a canned response has been put in its receive
 * buffer, then checks the link record, the status lines passed to StubServices and the slot's
 * phase. Received sets that state up: a record appended to the session table, the slot pointed at
 * it, the bytes followed by a NUL that received does not count, and hooks that keep status lines
 * and count MSG_SLOT_FREED posts. The cases cover status codes, size and date headers, redirects,
 * duplicate records and the parsers.
 */
#include <gtest/gtest.h>

#include "../stub_services.h"
#include "core/run.h"
#include "net/response.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {
namespace {

// A slot whose link has just received the given response.
struct Received {
    Session s;
    testing::StubServices ui{s};
    LinkRecord* link;
    std::vector<std::string> lines;
    // Counts MSG_SLOT_FREED posts only, so a case can check that the slot was released once or not
    // at all.
    int freed = 0;
    Received(const std::string& url, std::int32_t kind, const std::string& response, std::int32_t state = 0) {
        auto r = create_record();
        r->url = Text(url);
        r->kind_flags = kind;
        r->state_flags = state;
        r->source_url = Text("******");
        link = s.table.append_record(std::move(r));
        s.connections[0].link = link;
        s.connections[0].receive_buffer.assign(response.begin(), response.end());
        s.connections[0].receive_buffer.push_back('\0');
        s.connections[0].received = static_cast<long>(response.size());
        // Both hooks capture this, so a Received must stay where it was built; a copy would report
        // into the original.
        ui.on_status_line = [this](int, std::string_view t) { lines.emplace_back(t); };
        s.sockets.post = [this](int n) { freed += n == MSG_SLOT_FREED; };
    }
};

TEST(Response, OutcomeByStatusCode) {
    // With no status line, this 2000-byte text is taken as retrieved while the short garbage row
    // is marked bad; the 500 row's status line shows only the first 30 characters of the response.
    const std::string big(2000, 'x');
    struct Case {
        const char* name;
        std::string response;
        std::int32_t state_after;  // STATE_TAKEN is always there
        bool retrieved;
        const char* detail;  // nullptr: none
        std::string line;    // last status line, "" not checked
    } cases[] = {
        {"200 with a length holding 301", "HTTP/1.0 200 OK\r\nContent-Length: 3012\r\n\r\n<html>", 0, true, nullptr,
         std::string(load_text(TXT_PARSING_DOCUMENT))},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", 0, true, nullptr, ""},
        {"500 with a long page", "HTTP/1.0 500 Internal Server Error\r\n\r\n" + big, STATE_BAD, false, nullptr,
         "リクエストエラー (HTTP/1.0 500 Internal Server E)"},
        {"404", "HTTP/1.0 404 Not Found\r\n\r\n", STATE_BAD | STATE_NOT_FOUND, false, "404",
         std::string(load_text(TXT_FILE_NOT_FOUND))},
        {"403", "HTTP/1.0 403 Forbidden\r\n\r\n", STATE_BAD, false, "403", std::string(load_text(TXT_FORBIDDEN))},
        {"400", "HTTP/1.0 400 Bad Request\r\n\r\n", STATE_BAD, false, "400", std::string(load_text(TXT_BAD_REQUEST))},
        {"redirect without a location", "HTTP/1.0 303 See Other\r\n\r\n", STATE_BAD | STATE_MOVED, false, nullptr,
         std::string(load_text(TXT_DOCUMENT_MOVED))},
        {"no status line, long", big, 0, true, nullptr, ""},
        {"no status line, short", "garbage", STATE_BAD, false, nullptr, "リクエストエラー (garbage)"},
    };
    // A fresh Received per row, always for an image link. Every row, retrieved or not, posts one
    // MSG_SLOT_FREED and leaves the slot SLOT_IDLE. The first row's length of 3012 still counts as
    // a 200.
    for (const Case& c : cases) {
        Received r("http://s.h/a/c.htm", LINK_IMAGE, c.response);
        const int ok = process_response(r.s, 0);
        EXPECT_EQ(ok, c.retrieved ? 1 : 0) << c.name;
        EXPECT_EQ(r.link->state_flags, c.state_after | STATE_TAKEN) << c.name;
        EXPECT_EQ((r.link->kind_flags & LINK_RETRIEVED) != 0, c.retrieved) << c.name;
        EXPECT_EQ(r.link->detail.present(), c.detail != nullptr) << c.name;
        if (c.detail && r.link->detail.present()) {
            EXPECT_EQ(r.link->detail.view(), c.detail) << c.name;
        }
        if (!c.line.empty()) {
            EXPECT_EQ(r.lines.back(), c.line) << c.name;
        }
        EXPECT_EQ(r.freed, 1) << c.name;
        EXPECT_EQ(r.s.connections[0].phase, SLOT_IDLE) << c.name;
    }
}

// Header names match in any case, and a value may follow the colon without a space. A 200 without
// Content-Length clears an older size, while a header block with no closing blank line leaves it.
TEST(Response, SizeAndDateHeaders) {
    Received r("http://s.h/i.gif", LINK_IMAGE,
               "HTTP/1.0 200 OK\r\nlast-modified: Tue, 02 Dec 2026 10:00:00 GMT\r\nContent-Length:123\r\n\r\n");
    r.link->size_text = Text("old");
    process_response(r.s, 0);
    EXPECT_EQ(r.link->size_text.view(), "123");
    EXPECT_EQ(r.link->modified_text.view(), "Tue, 02 Dec 2026 10:00:00 GMT");

    Received missing("http://s.h/i.gif", LINK_IMAGE, "HTTP/1.0 200 OK\r\n\r\n");
    missing.link->size_text = Text("old");
    process_response(missing.s, 0);
    EXPECT_FALSE(missing.link->size_text.present());  // cleared

    Received cut("http://s.h/i.gif", LINK_IMAGE, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n");
    cut.link->size_text = Text("old");
    process_response(cut.s, 0);
    EXPECT_EQ(cut.link->size_text.view(), "old");  // no blank line: kept
}

// The slot follows a redirect itself: it asks for the next hop at once.
TEST(Response, RedirectsSendTheSlotToTheNextHop) {
    struct Case {
        const char* name;
        std::string response;
        const char* url_after;  // the record's url: the slash redirect re-points it
        const char* target;     // the slot's next request, "" for the record's url
    } cases[] = {
        {"other scheme", "HTTP/1.0 302 Found\r\nLocation: https://s.h/x\r\n\r\n", "http://s.h/dir", "https://s.h/x"},
        {"relative, the body ignored", "HTTP/1.0 307 Moved\r\nlocation:   ../b/?q=1 \r\n\r\nsee http://else.where/",
         "http://s.h/dir", "http://s.h/b/?q=1"},
        {"slash", "HTTP/1.0 301 Moved Permanently\r\nLocation: http://s.h/dir/\r\n\r\n", "http://s.h/dir/", ""},
    };
    // For each redirect the slot keeps the link: process_response returns 0, hops goes to 1, and
    // the slot waits on a new lookup of s.h with no outcome flag set and nothing freed. Only the
    // slash redirect re-points the record's url and leaves target empty. The others keep the url
    // and put the Location, trimmed and resolved against it, in target, ignoring the body.
    for (const Case& c : cases) {
        Received r("http://s.h/dir", LINK_PAGE, c.response);
        std::vector<std::string> lookups;
        // Socket 7 and a lookup that records its host and returns 1 let the next hop start without
        // any network.
        r.s.sockets.open_socket = [] { return 7; };
        r.s.sockets.lookup = [&lookups](int, const std::string& host, std::uint64_t) {
            lookups.push_back(host);
            return 1;
        };
        // Cleared so the last check can show that a redirect moves the cursor nowhere.
        r.s.table.move_cursor(nullptr);
        EXPECT_EQ(process_response(r.s, 0), 0) << c.name;
        EXPECT_EQ(r.link->url.view(), c.url_after) << c.name;
        EXPECT_EQ(r.s.connections[0].target, c.target) << c.name;
        EXPECT_EQ(r.s.connections[0].hops, 1) << c.name;
        EXPECT_EQ(r.s.connections[0].phase, SLOT_WAITING) << c.name;
        EXPECT_EQ(lookups, std::vector<std::string>{"s.h"}) << c.name;
        EXPECT_EQ(r.link->state_flags & ~STATE_TAKEN, 0) << c.name;  // no outcome before the chain ends
        EXPECT_EQ(r.freed, 0) << c.name;
        EXPECT_EQ(r.s.table.cursor(), nullptr) << c.name;  // the scheduler starts no walk from the top
    }
}

TEST(Response, TwinsShareTheOutcome) {

    // A second record with the same url is settled through the first: it gets LINK_RETRIEVED,
    // LINK_DUPLICATE and the size, but not the first record's detail.
    Received ok("http://s.h/p.htm", LINK_IMAGE, "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n");
    auto second = create_record();
    second->url = Text("http://s.h/p.htm");
    second->kind_flags = LINK_IMAGE;
    LinkRecord* copy = ok.s.table.append_record(std::move(second));
    ok.link->detail = Text("mine");
    process_response(ok.s, 0);
    EXPECT_EQ(copy->kind_flags, LINK_IMAGE | LINK_RETRIEVED | LINK_DUPLICATE);
    EXPECT_EQ(copy->size_text.view(), "9");
    EXPECT_FALSE(copy->detail.present());
}

// status_code needs HTTP/ at the very start and exactly three digits, and header_value stops at
// the first blank line. resolve_location drops dot segments and stops ../ at the root. It lets //g
// replace the host and ?y replace only the query, and it gives a pathless base a /.
TEST(Response, StatusLinesHeadersAndLocations) {
    EXPECT_EQ(status_code("HTTP/1.1 200 OK"), 200);
    EXPECT_EQ(status_code("HTTP/1.0 404"), 404);
    EXPECT_FALSE(status_code("HTTP/1.0 20 OK"));
    EXPECT_FALSE(status_code("HTTP/1.0 2000 OK"));
    EXPECT_FALSE(status_code("<html>HTTP/1.0 200"));
    EXPECT_EQ(header_value("HTTP/1.0 200\r\nX-A: 1\r\n\r\nContent-Length: 9\r\n", "Content-Length"), std::nullopt);
    struct Case {
        const char* base;
        const char* ref;
        const char* out;
    } cases[] = {
        {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},      {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
        {"http://a/b/c/d;p?q", "//g", "http://g"},          {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
        {"http://a/b/c/d;p?q", "/./g", "http://a/g"},       {"http://a/b/c/d;p?q", "g#s", "http://a/b/c/g#s"},
        {"http://a/b/c/d;p?q", "../../../g", "http://a/g"}, {"http://a", "x", "http://a/x"},
        {"http://a/b", "https://c/d", "https://c/d"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_location(c.base, c.ref), c.out) << c.ref;
}

}  // namespace
}  // namespace vt
