#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vt
