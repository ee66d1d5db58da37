#include <gtest/gtest.h>

#include <random>

#include "html/entities.h"

namespace vt {
namespace {

TEST(Entities, DecodeToUtf8) {
    // As browsers decode text: every named reference of HTML, decimal and
    // hexadecimal numbers; what names nothing stays as written.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Caf&eacute; &amp; Bar", "Caf\xC3\xA9 & Bar"},
        {"&#233;", "\xC3\xA9"},
        {"&#65;&#065;&#x41;&#X41", "AAAA"},
        {"&#1000;", "\xCF\xA8"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#0;&#x110000;&#xD800;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // replacement characters
        {"&#150;&#x80;", "\xE2\x80\x93\xE2\x82\xAC"},                        // the C1 numbers mean windows-1252
        {"&nbsp;|&NBSP;", " |&NBSP;"},                                       // names are case-sensitive
        {"Tom&rsquo;s&hellip; &mdash; &euro;", "Tom\xE2\x80\x99"
                                               "s\xE2\x80\xA6 \xE2\x80\x94 \xE2\x82\xAC"},
        {"x&sect;y&bogus;z", "x\xC2\xA7y&bogus;z"},
        {"AT&T; ok", "AT&T; ok"},
        {"a & b", "a & b"},
        {"&ETH;&eth;", "\xC3\x90\xC3\xB0"},
        {"&Auml;&auml;", "\xC3\x84\xC3\xA4"},
        {"&#038;lt;", "&lt;"},  // decoded text is never decoded again
        {"&lt;b&gt;", "<b>"},
        {"&amp &copy2020 &notit;", "& \xC2\xA9"
                                   "2020 \xC2\xAC"
                                   "it;"},  // legacy names without ";"
        {"&yuml;&iexcl;&quot;", "\xC3\xBF\xC2\xA1\""},
    };
    for (const Case& c : cases) {
        std::string t = c.in;
        decode_entities(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

TEST(Entities, StripTags) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"x<b>y</b>z", "x y z"},
        {"a<b", "a<b"},                     // no ">": stripping stops
        {"<a title=\"x>y\">t</a>", " t "},  // ">" inside quotes is not the end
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
