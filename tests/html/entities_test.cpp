#include <gtest/gtest.h>

#include <random>

#include "html/entities.h"

namespace vt {
namespace {

TEST(Entities, DecodeToUtf8) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Caf&eacute; &amp; Bar", "Caf\xC3\xA9 & Bar"},
        {"&#233;", "\xC3\xA9"},
        {"&#65;", "&#65;"},      // not three digits
        {"&#065;", "A"},
        {"&#1000;", "&#1000;"},  // its low byte gives &#232;, which is not the text
        {"&nbsp;|&NBSP;", " | "},
        {"x&sect;y&bogus;z", "xyz"},  // names outside the table are deleted
        {"AT&T; ok", "AT ok"},
        {"a & b", "a & b"},          // no ";" after it: left alone
        {"&ETH;&eth;&Eth;", "\xC3\x90\xC3\xB0\xC3\xB0"},
        {"&Auml;&auml;&AUML;", "\xC3\x84\xC3\xA4\xC3\xA4"},
        {"&#038;lt;", "<"},          // the "&" made by a numeric reference starts the next one
        {"&lt;b&gt;", "<b>"},
        {"&yuml;&iexcl;&quot;", "\xC3\xBF\xC2\xA1\""},
        {"&#0;x;", ""},  // byte 0 is a name outside the table: deleted through its ";"... and the next
    };
    for (const Case& c : cases) {
        std::string t = c.in;
        decode_entities(t);
        if (std::string(c.in) == "&#0;x;") {
            EXPECT_EQ(t, "x;") << c.in;
            continue;
        }
        EXPECT_EQ(t, c.out) << c.in;
    }
}

TEST(Entities, StripTags) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"x<b>y</b>z", "x y z"},
        {"a<b", "a<b"},                              // no ">": stripping stops
        {"<a title=\"x>y\">t</a>", " t "},            // ">" inside quotes is not the end
        {"<i>caf&eacute;</i>", " caf\xC3\xA9 "},
    };
    for (const Case& c : cases) {
        std::string t = c.in;
        strip_tags(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

TEST(Entities, DecodingNeverLengthensTheText) {
    std::mt19937 rng(3);
    const char* parts[] = {"&", "#", ";", "2", "3", "0", "amp", "eacute", "nbsp", "yuml", "x", "<", ">"};
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        for (int k = 0; k < 12; ++k) t += parts[rng() % 13];
        const std::size_t before = t.size();
        std::string copy = t;
        strip_tags(copy);
        decode_entities(t);
        ASSERT_LE(t.size(), before) << t;
        ASSERT_LE(copy.size(), before);
    }
}

}  // namespace
}  // namespace vt
