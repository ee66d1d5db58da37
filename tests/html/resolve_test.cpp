#include <gtest/gtest.h>

#include "core/link_record.h"
#include "html/resolve.h"

namespace vt {
namespace {

TEST(Resolve, ReferencesAgainstTheirPage) {
    struct Case {
        const char* page;  // nullptr: no current page
        const char* ref;
        const char* out;
    } cases[] = {
        {"http://h/a/b.htm", "c.htm", "http://h/a/c.htm"},
        {"http://h/a/b.htm", "/c.htm", "http://h/c.htm"},
        {"http://h/a/b.htm", "../c.htm", "http://h/c.htm"},
        {"http://h/a/b.htm", "./c.htm", "http://h/a/c.htm"},
        {"http://h/a/", "x/../y.htm", "http://h/a/y.htm"},
        {"http://h", "c.htm", "http://h/c.htm"},
        {"http://h/a/b.htm", "c.htm#top", "http://h/a/c.htm#top"},
        {"http://h/a/b.htm", "?x=1", "http://h/a/?x=1"},
        {"http://h/a/b.htm", "//x/y", "http://h//x/y"},
        {"http://h/a/b.htm", "http://h/a/../b", "http://h/a/.b"},
        {"http://h/a/b.htm", "HTTP://H/X", "HTTP://H/X"},
        {"http://h/a/b.htm", "javascript:go()", "http://h/a/javascript:go()"},
        {"http://h/s.cgi?p=a/b", "c.htm", "http://h/s.cgi?p=a/c.htm"},
        {"http://h/a/b.htm", "mailto:x@y.z", "mailto:x@y.z"},
        {"http://h/a/b/c/d.htm", "../../e.htm", "http://h/a/e.htm"},
        {nullptr, "a/./b", "a/b"},
    };
    for (const Case& c : cases) {
        std::string ref = c.ref;
        std::optional<std::string_view> page;
        if (c.page) page = c.page;
        resolve_reference(page, ref);
        EXPECT_EQ(ref, c.out) << (c.page ? c.page : "-") << " + " << c.ref;
    }
    std::string huge(5000, 'x');
    resolve_reference(std::string_view("http://h/a/b.htm"), huge);
    EXPECT_LE(huge.size(), 2048u);
}

TEST(Resolve, Classification) {
    struct Case {
        const char* url;
        std::int32_t kind;
    } cases[] = {
        {"http://h/cgi-bin/x.pl", LINK_CGI},       {"http://h/cgi-bin/x.html", LINK_PAGE},
        {"http://h/docs/", LINK_PAGE},             {"http://h/a.JPG", LINK_IMAGE},
        {"http://h/rel1.0/readme", LINK_FILE},     {"http://h/x.html.zip", LINK_PAGE},
        {"http://h/page", LINK_PAGE},              {"http://h/data.xyz", LINK_FILE},
        {"ftp://h/f.zip", LINK_FTP},               {"MAILTO:someone@h", LINK_MAIL},
        {"http://h", LINK_PAGE},                   {"http://h/search.cgi?q=1", LINK_CGI},
        {"http://h/a.asp?x=1", LINK_PAGE},         {"http://h/p.jpeg", LINK_IMAGE},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_link(c.url), c.kind) << c.url;
}

}  // namespace
}  // namespace vt
