#include <gtest/gtest.h>

#include <cerrno>

#include "net/request.h"
#include "net/slots.h"

namespace vt {
namespace {

// A link's title is cut to 50 characters when its host is looked up, never
// inside a character and never to 50 bytes of a longer text.
TEST(Slots, TitlesKeepFiftyCharacters) {
    struct Case {
        std::string title, kept;
    } cases[] = {
        {std::string(60, 'a'), std::string(50, 'a')},
        {[] {
             std::string t;
             for (int k = 0; k < 60; ++k) t += "字";
             return t;
         }(),
         [] {
             std::string t;
             for (int k = 0; k < 50; ++k) t += "字";
             return t;
         }()},
        {"short", "short"},
    };
    for (const Case& c : cases) {
        Session s;
        LinkRecord link;
        link.url = Text("http://h.s.h/a.htm");
        link.title = Text(c.title);
        s.connections[0].link = &link;
        s.connections[0].socket = 7;  // the look-up is never asked: no socket layer here
        lookup_host(s, 0);
        EXPECT_EQ(link.title.view(), c.kept);
    }
}

// A request the socket takes only in part is finished when the socket can
// take more: a short send is not the whole request, and "would block" is no
// failure.
TEST(Slots, AShortSendIsFinishedWhenTheSocketTakesMore) {
    Session s;
    LinkRecord link;
    link.url = Text("http://h.s.h/a.htm");
    link.kind_flags = LINK_PAGE;
    std::string wire;
    std::vector<bool> write_events;  // each selection: true for the write event
    long room = 5;                   // bytes the socket takes before it would block
    s.sockets.select_events = [&](int, bool write) {
        write_events.push_back(write);
        return 0;
    };
    s.sockets.send = [&](int, std::string_view data) -> long {
        if (room == 0) return -1;
        const long n = std::min(room, static_cast<long>(data.size()));
        wire.append(data.substr(0, static_cast<std::size_t>(n)));
        room -= n;
        return n;
    };
    s.sockets.last_error = [] { return EWOULDBLOCK; };
    ConnectionSlot& sl = s.connections[0];
    sl.link = &link;
    sl.socket = 7;
    sl.phase = SLOT_CONNECTED;

    drive_slot(s, 0);
    EXPECT_EQ(wire.size(), 5u);
    EXPECT_EQ(link.state_flags, 0);
    ASSERT_FALSE(write_events.empty());
    EXPECT_TRUE(write_events.back());  // waits to write the rest
    // The ticks' retry of a slow slot sends nothing twice.
    for (int tick = 0; tick < 10; ++tick) handle_message(s, Message{TIMER_TICK});
    EXPECT_EQ(wire.size(), 5u);

    room = 1 << 20;
    handle_message(s, Message{MSG_SLOT_CONNECT, 7, 0});
    EXPECT_EQ(wire, compose_request(s, link, link.url.view(), false));
    EXPECT_FALSE(write_events.back());  // now waits for the answer
    EXPECT_EQ(sl.phase, SLOT_CONNECTED);
    EXPECT_EQ(link.state_flags, 0);
}

}  // namespace
}  // namespace vt
