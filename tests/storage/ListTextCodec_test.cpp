/*
 * Checks how a text is cut at semicolons into the items of a string list, and how such a list is
 * joined into a text again. The fixture's helpers all work on one list, so a split or a fill
 * replaces what the step before left there, and a join reads whatever it holds now. Tables of
 * named cases fix the result for single texts and lists, and two random tests then go round the
 * loop from either end. The last tests cover the limit on the number of items, where a refused
 * text must leave the list unchanged.
 */
#include "storage/ListTextCodec.h"
#include "core/Exception.h"
#include "core/Strings.h"
#include "support/CountingObserver.h"
#include "support/LoweredMaxListItems.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

namespace {

using namespace std::string_literals;
using Items = std::vector<String>;

// The codec against a plain string list: no window, no QApplication.
class ListTextCodecTest : public testing::Test {
protected:
    // The list still holds the items after the return, so a test can join them again without
    // another fill.
    Items split(const String& text)
    {
        storage::TextToList(list, text);
        return items();
    }

    String join(const Items& from)
    {
        fill(from);
        return storage::ListToText(list);
    }

    void fill(const Items& from)
    {
        list.Clear();
        for (const String& item : from)
            list.Add(item);
    }

    Items items() const
    {
        Items result;
        for (int i = 0; i < list.Count(); ++i)
            result.emplace_back(list.Strings(i));
        return result;
    }

    // GoogleTest builds a new fixture for each test and each table row, so no items carry over
    // between them.
    TStrings list;
};

struct SplitCase {
    const char* name;
    String text;
    Items expected;
};

// GoogleTest finds this by the argument's type and prints the row's name where it would otherwise
// dump the row's bytes.
void PrintTo(const SplitCase& row, std::ostream* out) { *out << row.name; }

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SplitTest : public ListTextCodecTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, ReplacesTheItems)
{
    const SplitCase& row = GetParam();
    // Old items are put in first so that a split that appended, or that left the list alone for an
    // empty text, would show.
    fill({"old 1", "old 2", "old 3"});

    EXPECT_EQ(split(row.text), row.expected);
}

// Pieces are cut first and trimmed after: " ; \t ;" has two separators, so three pieces, each
// trimmed to nothing but kept. Only codes up to 32 are trimmed, which is why 127 and 160 stay.
// Literals such as "\x7f" "a" are written in two parts because a hex escape would take the "a" as
// another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    testing::Values(
        SplitCase{"EmptyTextGivesNoItems", "", {}},
        SplitCase{"OnlyBlanksAndControlsGiveOneEmptyItem", " \t\x01\x1f\r\n "s, {""}},
        SplitCase{"OneItem", "alpha", {"alpha"}},
        SplitCase{"TwoItems", "a;b", {"a", "b"}},
        SplitCase{"DoubleSeparatorGivesAnEmptyItem", "a;;b", {"a", "", "b"}},
        SplitCase{"LeadingSeparatorGivesAnEmptyFirstItem", ";a", {"", "a"}},
        SplitCase{"TrailingSeparatorGivesAnEmptyLastItem", "a;", {"a", ""}},
        SplitCase{"OneSeparatorAloneGivesTwoEmptyItems", ";", {"", ""}},
        SplitCase{"TwoSeparatorsAloneGiveThreeEmptyItems", ";;", {"", "", ""}},
        SplitCase{"BlankPiecesBecomeEmptyItems", " ; \t ;", {"", "", ""}},
        SplitCase{"BlanksAndTabsAroundSeparatorsGo", "  a\t; b ", {"a", "b"}},
        SplitCase{"ControlCharactersAtItemEndsGo", "\r\nx\x01;\x1fy\x7f", {"x", "y\x7f"}},
        SplitCase{"BlanksInsideAnItemStay", "red apple;pear", {"red apple", "pear"}},
        SplitCase{"Code127AtItemEndsStays", "\x7f" "a\x7f;\x7f", {"\x7f" "a\x7f", "\x7f"}},
        SplitCase{"NoBreakSpace160AtItemEndsStays", " \xa0" "a\xa0 ;\xa0", {"\xa0" "a\xa0", "\xa0"}},
        SplitCase{"Latin1EAcuteAtItemEndsStays", "\xe9t\xe9;caf\xe9", {"\xe9t\xe9", "caf\xe9"}},
        SplitCase{"RepeatsAreKept", "a;a", {"a", "a"}},
        SplitCase{"OnlyTheSemicolonSeparates", "a,b:c|d\te", {"a,b:c|d\te"}}),
    [](const auto& info) { return String(info.param.name); });

TEST_F(ListTextCodecTest, ManySeparatorsGiveOneItemMoreThanSeparators)
{
    const Items items = split(String(200000, ';'));
    ASSERT_EQ(items.size(), 200001u);
    EXPECT_EQ(items, Items(200001, ""));
}

TEST_F(ListTextCodecTest, SplitIsOneChangeForAView)
{
    fill({"old"});
    CountingObserver observer;
    // Attached only after the fill, so that the fill's own changes are not counted.
    list.SetObserver(&observer);

    split("a;b;c");

    EXPECT_EQ(observer.resets, 1);
    EXPECT_EQ(observer.others, 0);
    // The observer is a local and is destroyed before the fixture's list, which must not keep a
    // pointer to it. The checks above are EXPECT, not ASSERT, so a failed one still reaches this
    // line.
    list.SetObserver(nullptr);
}

struct JoinCase {
    const char* name;
    Items items;
    String expected;
};

void PrintTo(const JoinCase& row, std::ostream* out) { *out << row.name; }

class JoinTest : public ListTextCodecTest, public testing::WithParamInterface<JoinCase> {};

TEST_P(JoinTest, JoinsTheItemsUnchangedAndLeavesThemAlone)
{
    const JoinCase& row = GetParam();
    fill(row.items);

    EXPECT_EQ(storage::ListToText(list), row.expected);
    EXPECT_EQ(items(), row.items);
}

// No items and one empty item both join to an empty text, so a join alone cannot tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinTest,
    testing::Values(
        JoinCase{"EmptyBoxGivesEmptyText", {}, ""},
        JoinCase{"OneItemHasNoSeparator", {"a"}, "a"},
        JoinCase{"ThreeItems", {"a", "b", "c"}, "a;b;c"},
        JoinCase{"OneEmptyItemGivesEmptyText", {""}, ""},
        JoinCase{"TwoEmptyItemsGiveOneSeparator", {"", ""}, ";"},
        JoinCase{"EmptyLastItemLeavesATrailingSeparator", {"a", ""}, "a;"},
        JoinCase{"EmptyFirstItemLeavesALeadingSeparator", {"", "a"}, ";a"},
        JoinCase{"SemicolonInAnItemIsWrittenUnchanged", {"x;y"}, "x;y"},
        JoinCase{"BlanksAtItemEndsAreWritten", {" a ", "\tb"}, " a ;\tb"},
        JoinCase{"BytesThatAreNotUtf8AreWrittenUnchanged", {"caf\xe9", "\xa0", "\x7f"}, "caf\xe9;\xa0;\x7f"}),
    [](const auto& info) { return String(info.param.name); });

TEST_F(ListTextCodecTest, ItemsOutsideTheRoundTripConditionsComeBackCutAndTrimmed)
{
    // The join gives "x;y; a ;\tb\n", whose three separators make four pieces out of three items.
    EXPECT_EQ(split(join({"x;y", " a ", "\tb\n"})), (Items{"x", "y", "a", "b"}));
    EXPECT_EQ(split(join({""})), Items{});
}

// Items that survive a join and a split: no ";", nothing of code 32 or less
// at either end, and not a list of one single empty item.
Items randomRoundTripItems(std::mt19937& random)
{
    std::uniform_int_distribution<int> countOf(0, 8);
    std::uniform_int_distribution<int> lengthOf(0, 6);
    std::uniform_int_distribution<int> anyByte(1, 255);
    std::uniform_int_distribution<int> endByte(33, 255);
    std::bernoulli_distribution empty(0.15);
    // Draws again until the byte is no separator; starting from ';' makes the loop draw at least
    // once.
    const auto pick = [&](auto& distribution) {
        char c = ';';
        while (c == ';')
            c = static_cast<char>(distribution(random));
        return c;
    };
    Items items(static_cast<std::size_t>(countOf(random)));
    for (String& item : items) {
        if (empty(random))
            continue;
        const int length = lengthOf(random) + 1;
        // Both ends come from codes 33 and up, so trimming cannot touch them. With a length of 1
        // the single character is both first and last, and is drawn from that range too.
        for (int i = 0; i < length; ++i)
            item += (i == 0 || i == length - 1) ? pick(endByte) : pick(anyByte);
    }
    // One empty item would join to "" and come back as no items; a second one makes the text ";",
    // which splits into two again.
    if (items == Items{""})
        items.push_back("");
    return items;
}

TEST_F(ListTextCodecTest, JoinThenSplitGivesBackItemsThatMeetTheRoundTripConditions)
{
    // A fixed seed repeats the same rounds from run to run, so a failing round number can be found
    // again.
    std::mt19937 random(20240601);
    for (int round = 0; round < 3000; ++round) {
        const Items items = randomRoundTripItems(random);
        const String text = join(items);
        ASSERT_EQ(split(text), items) << "round " << round << ", text \"" << text << "\"";
    }
}

TEST_F(ListTextCodecTest, SplitThenJoinChangesATextAtMostOnce)
{
    // Mostly separators, blanks and control characters, where the codec
    // has something to do.
    static const String alphabet = ";;; \t\r\n\x01\x1f\x20\x21\x7f\x80\xa0\xe9\xff" "ab"s;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> lengthOf(0, 24);
    std::uniform_int_distribution<std::size_t> charOf(0, alphabet.size() - 1);
    for (int round = 0; round < 3000; ++round) {
        String text;
        for (int i = lengthOf(random); i > 0; --i)
            text += alphabet[charOf(random)];

        const Items items = split(text);
        // Joins what the split above left in the list; this must come before the next line, which
        // refills it.
        const String once = storage::ListToText(list);
        const String twice = join(split(once));
        ASSERT_EQ(twice, once) << "round " << round;

        // An empty text gives no items, not the one that counting separators plus one would
        // predict.
        if (!text.empty()) {
            EXPECT_EQ(items.size(), static_cast<std::size_t>(std::count(text.begin(), text.end(), ';')) + 1);
        }
        for (const String& item : items) {
            EXPECT_EQ(item.find(';'), String::npos);
            if (!item.empty()) {
                // Without the cast, bytes from 128 up would be negative where char is signed and
                // would fail the comparison.
                EXPECT_GT(static_cast<unsigned char>(item.front()), 32);
                EXPECT_GT(static_cast<unsigned char>(item.back()), 32);
            }
        }
    }
}

TEST(MaxListItemsTest, IsWhatASigned32BitCountHolds)
{
    EXPECT_EQ(storage::MaxListItems(), static_cast<std::size_t>(INT_MAX));
    // The conversion comes before the addition, as INT_MAX + 1 would overflow an int.
    storage::SetMaxListItems(std::size_t(INT_MAX) + 1);
    EXPECT_EQ(storage::MaxListItems(), static_cast<std::size_t>(INT_MAX)) << "raised past what a count holds";
}

// A text of more items than a list holds is refused whole, the list left
// as it was; one of just as many loads. The most is lowered to three here,
// as the program's own would need 2^31 items.
struct CountCase {
    const char* name;
    String text;
    bool refused;
};

void PrintTo(const CountCase& row, std::ostream* out) { *out << row.name; }

class SplitCountTest : public ListTextCodecTest, public testing::WithParamInterface<CountCase> {};

TEST_P(SplitCountTest, RefusesMoreItemsThanTheMost)
{
    // The object needs a name to live until the test ends; a temporary would be gone after this
    // statement.
    const LoweredMaxListItems most(3);
    fill({"old 1", "old 2"});
    const CountCase& row = GetParam();

    if (!row.refused) {
        EXPECT_NO_THROW(storage::TextToList(list, row.text));
        EXPECT_EQ(static_cast<std::size_t>(list.Count()), std::count(row.text.begin(), row.text.end(), ';') + 1u);
        return;
    }
    try {
        storage::TextToList(list, row.text);
        // Records the failure without leaving the test, so the list is still compared below.
        ADD_FAILURE() << "the text was split";
    } catch (const Exception& refusal) {
        EXPECT_NE(refusal.Message.find("more than 3 items"), String::npos) << refusal.Message;
    }
    EXPECT_EQ(items(), (Items{"old 1", "old 2"}));
}

// With a limit of three, "a;b;c" has two separators and loads, while ";;;" makes four empty items
// and is refused: empty items count like others.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCountTest,
    testing::Values(
        CountCase{"AsManyItemsAsTheMostLoad", "a;b;c", false},
        CountCase{"AsManyEmptyItemsLoad", ";;", false},
        CountCase{"OneItemMoreIsRefused", "a;b;c;d", true},
        CountCase{"OneEmptyItemMoreIsRefused", ";;;", true},
        CountCase{"ItemsAfterTheMostAreNotDroppedButRefused", ";;;a0;a1", true}),
    [](const auto& info) { return String(info.param.name); });

TEST_F(ListTextCodecTest, RefusalSaysTheMostAsAUserReadsANumber)
{
    const LoweredMaxListItems most(1234567);
    // As many separators as the limit make 1,234,568 items, just one too many.
    const String text(1234567, ';');
    try {
        storage::TextToList(list, text);
        FAIL() << "the text was split";
    } catch (const Exception& refusal) {
        EXPECT_NE(refusal.Message.find("more than 1,234,567 items"), String::npos) << refusal.Message;
    }
}

} // namespace
