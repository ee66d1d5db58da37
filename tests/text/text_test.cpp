#include <gtest/gtest.h>

#include <string>

#include "text/safe_text.h"
#include "text/shared_text.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {
namespace {

TEST(SharedText, AbsentAndEmptyStayDistinct) {
    Text absent;
    Text empty("");
    EXPECT_FALSE(absent.present());
    EXPECT_TRUE(empty.present());
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(same_text(absent, absent));  // an absent text matches nothing
    EXPECT_TRUE(same_text(empty, Text("")));
    Text a("abc");
    Text b = a;  // shares the block
    a = Text("xyz");
    EXPECT_EQ(b.view(), "abc");
    EXPECT_EQ(std::string(b.c_str()), "abc");
    Text& same = b;  // through a reference: the compiler would flag "b = b"
    b = same;
    EXPECT_EQ(b.view(), "abc");
}

TEST(TextHelpers, FindAndReplace) {
    struct Case {
        std::string hay, needle;
        std::size_t from, expect;
    } cases[] = {
        {"Hello WORLD", "world", 0, 6},
        {"abcABC", "ABC", 1, 3},
        {"abc", "abcd", 0, npos},
        {"abc", "", 2, 2},
        {"aXb", "x", 0, 1},
        {"Ä", "ä", 0, npos},  // ASCII only
    };
    for (const Case& c : cases) EXPECT_EQ(find_ci(c.hay, c.needle, c.from), c.expect) << c.hay;

    std::string text = "a\nb\nc";
    std::size_t at = 0;
    int replaced = 0;
    while ((at = replace_first(text, "\n", " ", at)) != npos) ++replaced;
    EXPECT_EQ(text, "a b c");
    EXPECT_EQ(replaced, 2);
    // The position after the replacement lets a replacement contain the
    // searched text without looping forever.
    std::string grow = "xx";
    at = 0;
    while ((at = replace_first(grow, "x", "xx", at)) != npos) {
    }
    EXPECT_EQ(grow, "xxxx");
    std::string ci = "one HTTP: two http:";
    EXPECT_EQ(replace_first_ci(ci, "http:", "H:"), 6u);
    EXPECT_EQ(ci, "one H: two http:");
}

TEST(TextHelpers, TagEndSkipsQuotedRuns) {
    struct Case {
        std::string text;
        std::size_t expect;
    } cases[] = {
        {"a href=\"x>y\">rest", 12},  // > inside double quotes
        {"a title='it>s'>", 14},      // single quotes
        {"a title=\"open\r>", 14},    // CR ends the quoted run
        {"a title=\"never closed>", npos}, {"no end", npos},
    };
    for (const Case& c : cases) EXPECT_EQ(find_tag_end(c.text, '>'), c.expect) << c.text;
}

TEST(TextHelpers, TrimCopyAndCut) {
    std::string t = " \r\n mid dle \n\r ";
    trim_trailing(t);
    EXPECT_EQ(t, " \r\n mid dle");
    trim_both(t);
    EXPECT_EQ(t, "mid dle");
    EXPECT_EQ(copy_until("key=value", '='), "key");
    EXPECT_EQ(copy_until("novalue", '='), "novalue");
    std::string dst = "x";
    append_until(dst, "abc/def", '/');
    EXPECT_EQ(dst, "xabc");
    // "日本" is six bytes; a cut at 4 backs off to the character boundary.
    EXPECT_EQ(copy_bounded("日本", 4), "日");
    EXPECT_EQ(copy_bounded("日本", 6), "日本");
    EXPECT_EQ(copy_bounded("abcdef", 3), "abc");
    EXPECT_EQ(copy_until_bounded("日本語/x", '/', 8), "日本");
    EXPECT_EQ(int_to_text(-42), "-42");
    EXPECT_EQ(format_text("%s %li", "n", 7L), "n 7");
}

TEST(StringTable, TextsAreExact) {
    struct Case {
        TextId id;
        const char* text;
    } cases[] = {
        {TXT_START_URL_MISSING, "開始するURLを指定してください。"},
        {TXT_BROWSER_OPEN_FAILED, "\"指定されたブラウザが開けません。 設定を確認してください。\""},
        {TXT_MOVED_PREFIX, "移動: "},  // the trailing blank belongs to the text
        {TXT_BYTES_TRANSFERRED, "転送 %li バイト"},
        {TXT_MAP_DONE, "マップ完了"},
        {TXT_CANNOT_OPEN_BAD_PAGE, " 'bad.htm'が開けません。"},
        {TXT_BUILD_LABEL, "Build: "},
        {TXT_START_URL_TITLE, "開始のURL"},
        {TXT_REPORT_EXTERNAL_LINKS, "外部\u3000リンク"},
        {TXT_REPORT_CGIS, "CGI's"},
        {TXT_UNTITLED, "無題"},
        {TXT_MENU_EXIT, "終了（&Q）\tALT+F4"},  // only the first tab ends the key
        {TXT_SOCKET_ERROR_IN_STEP, "ソケット エラー %i (%i)"},
    };
    for (const Case& c : cases) EXPECT_EQ(load_text(c.id), c.text) << c.id;
    EXPECT_EQ(load_text(TXT_CANCEL), load_text(TXT_CANCELLED));
    EXPECT_TRUE(load_text(TextId{1}).empty());
    // Formats from the table take outside text only as arguments.
    EXPECT_EQ(format_text(std::string(load_text(TXT_CONNECT_FAILED)).c_str(), "http://x/%n"),
              "接続失敗です。 (http://x/%n)");
}

TEST(SafeText, ControlBytesAreShownEscapedForATerminal) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"http://s.h/a.htm", "http://s.h/a.htm"},
        {"\x1b[2Jclear", "\\x1b[2Jclear"},
        {"bell\x07 cr\r lf\n tab\t del\x7f", "bell\\x07 cr\\x0d lf\\x0a tab\\x09 del\\x7f"},
        {"c1 \xc2\x9b and lone \x9b", "c1 \\xc2\\x9b and lone \\x9b"},  // CSI in both forms
        {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},       // UTF-8 text as it is
        {"cut \xe6\x97", "cut \\xe6\\x97"},                             // a cut character
        {"back\\slash\\x1b", "back\\\\slash\\\\x1b"},                   // no fake escapes
        {std::string("nul\0", 4), "nul\\x00"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal_text(c.in), c.out) << c.in;
    // Long texts are cut on a character boundary.
    EXPECT_EQ(terminal_text(std::string(500, 'a'), 300), std::string(300, 'a') + "...");
    EXPECT_EQ(terminal_text("ab\xe6\x97\xa5"
                            "cd",
                            3),
              "ab\xe6\x97\xa5...");
    EXPECT_TRUE(valid_utf8("\xe6\x97\xa5 plain"));
    for (const char* bad : {"\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe6\x97", "\x80"})
        EXPECT_FALSE(valid_utf8(bad)) << bad;
}

}  // namespace
}  // namespace vt
