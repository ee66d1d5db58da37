/*
 * Checks UrlTree, a map from string keys to integer marks in which any key never inserted reads as
 * 0. It first uses hand-picked keys that force a node split, an overwrite and the empty key. It
 * then compares the tree against reference::Tree over 20,000 random insertions and probes.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "core/url_tree.h"
#include "reference_table.h"

namespace vt {
namespace {

TEST(UrlTree, SplitsAndLookups) {
    UrlTree t;
    t.insert("abc", -1);
    t.insert("abd", 1);
    struct Case {
        const char* key;
        int mark;
    } after_split[] = {{"ab", 0}, {"abc", -1}, {"abd", 1}, {"abcd", 0}, {"a", 0}, {"", 0}, {"x", 0}};
    for (const Case& c : after_split) EXPECT_EQ(t.lookup(c.key), c.mark) << c.key;

    t.insert("ab", 7);  // a key ending inside a split node takes the mark there
    EXPECT_EQ(t.lookup("ab"), 7);
    EXPECT_EQ(t.lookup("abc"), -1);
    t.insert("abc", 1);  // overwrite, as the scheduler turns -1 into 1
    EXPECT_EQ(t.lookup("abc"), 1);
    EXPECT_EQ(t.lookup("ABC"), 0);  // case-sensitive
    t.insert("", 3);                // the empty key is a key
    EXPECT_EQ(t.lookup(""), 3);
    EXPECT_EQ(t.lookup("ab"), 7);
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.lookup("abc"), 0);
}

TEST(UrlTree, ShorterKeyThenLonger) {
    UrlTree t;
    t.insert("abc", -1);
    t.insert("ab", 1);
    EXPECT_EQ(t.lookup("ab"), 1);
    EXPECT_EQ(t.lookup("abc"), -1);
    EXPECT_EQ(t.lookup("abcd"), 0);
    t.insert("abcd", 2);
    EXPECT_EQ(t.lookup("abcd"), 2);
    EXPECT_EQ(t.lookup("abc"), -1);
}

TEST(UrlTree, AgreesWithTheLiteralTreeOnRandomKeys) {
    // A fixed seed makes any failing probe repeat on the next run.
    std::mt19937 rng(7);
    UrlTree fast;
    reference::Tree slow;
    std::map<std::string, int> last;
    const char alphabet[] = "ab/.hH:";
    for (int i = 0; i < 20000; ++i) {
        std::string key;
        // Lengths run from 0 to 8, so the empty key is inserted and probed too.
        int len = static_cast<int>(rng() % 9);
        for (int k = 0; k < len; ++k) key += alphabet[rng() % 7];
        int mark = static_cast<int>(rng() % 3) - 1;
        // Marks come out as -1, 0 or 1, and 0 is turned into 2 so that every stored mark differs
        // from the 0 of an absent key.
        if (mark == 0) mark = 2;
        fast.insert(key, mark);
        slow.insert(key, mark);
        last[key] = mark;
        std::string probe;
        int plen = static_cast<int>(rng() % 9);
        for (int k = 0; k < plen; ++k) probe += alphabet[rng() % 7];
        ASSERT_EQ(fast.lookup(probe), slow.lookup(probe)) << probe;
    }
    // The std::map keeps only the last mark written per key, so this pass proves that overwrites
    // replace the stored mark.
    for (const auto& [key, mark] : last) ASSERT_EQ(fast.lookup(key), mark) << key;
}

}  // namespace
}  // namespace vt
