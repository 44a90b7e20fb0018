// The search of a list for the items that contain a text, letter case
// aside, as the rows show them: matched at every place of an item, across
// the eight bytes that the search reads at a time, for ASCII texts and
// others, and found round the list from either end.

#include "listbox/ItemSearch.h"
#include "core/Strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct MatchCase {
    const char* text;
    String item;
    bool matches;
};

TEST(ItemSearchTest, MatchesAnItemThatContainsTheTextLetterCaseAside)
{
    const MatchCase cases[] = {
        {"abc", "abc", true},
        {"ABC", "xabcx", true},
        {"abc", "xxxxxxxABC", true},            // across the first eight bytes
        {"abc", "xxxxxxxxxxxxxxxxxxxxxxxabc", true}, // in the fourth word, at its end
        {"abc", "xxxxxxxxxxxxxxxxxxxxxxxab", false},
        {"abc", "ab", false},
        {"abc", "aabbcc", false},
        {"a", "b", false},
        {"@", "`", false},                     // alike but for the blank bit
        {"[", "{", false},
        {"1 2", "x1 2y", true},
        {" ", "no blank", true},
        {"x", "", false},
        {"", "", true},                        // the empty text is in every item
        {"na\xC3\xAF", "NA\xC3\x8FVE", true},  // UTF-8, folded
        {"caf\xC3\xA9", "CAF\xC9 au lait", true}, // Windows-1252 shown as UTF-8
        {"caf", "caf\xE9", true},
        {"\xE2\x82\xAC", "5 \x80", true},       // the euro sign of Windows-1252
        {"k", "\xE2\x84\xAA", true},           // the Kelvin sign folds to k
        {"e", "\xC3\xA9", false},
        {"nul", String("a\0NUL", 5), true},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(ItemSearch(c.text).Matches(c.item), c.matches) << c.text << " in " << c.item;
}

// Every place of an item of every length up to three words holds the text
// once: the eight-byte reads find it wherever it lies.
TEST(ItemSearchTest, FindsTheTextAtEveryPlaceOfItemsOfEveryLength)
{
    const ItemSearch search("Key");
    for (std::size_t length = 3; length <= 24; ++length)
        for (std::size_t at = 0; at + 3 <= length; ++at) {
            String item(length, 'k');
            item.replace(at, 3, "kEy");
            EXPECT_TRUE(search.Matches(item)) << item;
            item[at + 1] = 'x';
            EXPECT_FALSE(search.Matches(item)) << item;
        }
}

TEST(ItemSearchTest, GoesRoundTheListFromEitherEnd)
{
    TStrings items;
    for (const char* item : {"alpha", "beta", "gamma", "delta", "epsilon"})
        items.Add(item);
    const ItemSearch ta("TA");
    const struct {
        int from;
        bool backward;
        int found;
    } steps[] = {
        {-1, false, 1}, {1, false, 3}, {3, false, 1}, {4, false, 1},
        {-1, true, 3},  {3, true, 1},  {1, true, 3},  {0, true, 3},
    };
    for (const auto& step : steps)
        EXPECT_EQ(ta.Next(items, step.from, step.backward), step.found) << step.from << (step.backward ? " back" : "");
    EXPECT_EQ(ItemSearch("eps").Next(items, 4, false), 4);
    EXPECT_EQ(ItemSearch("eps").Next(items, 4, true), 4);
    EXPECT_EQ(ItemSearch("zeta").Next(items, 2, false), -1);
    EXPECT_EQ(ItemSearch("a").Next(TStrings(), -1, false), -1);
}

} // namespace
