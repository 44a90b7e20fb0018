#include "ListBox.h"
#include "ListTextCodec.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace std::string_literals;
using Items = std::vector<String>;

// A list box inside a window, torn down as a window does it: the widgets
// first, then the control's object.
class ListBoxHolder {
public:
    ListBoxHolder()
        : window_(std::make_unique<QWidget>()), boxObject_(std::make_unique<TListBox>(nullptr, window_.get(), 16)),
          box_(*boxObject_)
    {
    }
    ~ListBoxHolder()
    {
        window_.reset();
        boxObject_.reset();
    }
    ListBoxHolder(const ListBoxHolder&) = delete;
    ListBoxHolder& operator=(const ListBoxHolder&) = delete;

    TListBox* box() { return &box_; }

    void fill(const Items& items, int selected)
    {
        box_.Clear();
        for (const String& item : items)
            box_.Items->Add(item);
        box_.SetItemIndex(selected);
    }

    Items items() const
    {
        Items result;
        for (int i = 0; i < box_.Items->Count(); ++i)
            result.emplace_back(box_.Items->Strings(i));
        return result;
    }

private:
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<TListBox> boxObject_;
    TListBox& box_;
};

class ListTextCodecTest : public testing::Test {
protected:
    Items split(const String& text)
    {
        storage::TextToList(holder.box(), text);
        return holder.items();
    }

    String join(const Items& items)
    {
        holder.fill(items, -1);
        return storage::ListToText(holder.box());
    }

    ListBoxHolder holder;
};

struct SplitCase {
    const char* name;
    String text;
    Items expected;
};

void PrintTo(const SplitCase& row, std::ostream* out) { *out << row.name; }

class SplitTest : public ListTextCodecTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, ReplacesTheBoxsItemsAndSelectsTheFirst)
{
    const SplitCase& row = GetParam();
    holder.fill({"old 1", "old 2", "old 3"}, 2);
    String text = row.text;

    storage::TextToList(holder.box(), text);

    EXPECT_EQ(holder.items(), row.expected);
    EXPECT_EQ(holder.box()->Count(), static_cast<int>(row.expected.size()));
    EXPECT_EQ(holder.box()->ItemIndex(), row.expected.empty() ? -1 : 0);
    EXPECT_EQ(text, row.text) << "the caller's text changed";
}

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

struct JoinCase {
    const char* name;
    Items items;
    String expected;
};

void PrintTo(const JoinCase& row, std::ostream* out) { *out << row.name; }

class JoinTest : public ListTextCodecTest, public testing::WithParamInterface<JoinCase> {};

TEST_P(JoinTest, JoinsTheItemsUnchangedAndLeavesTheBoxAlone)
{
    const JoinCase& row = GetParam();
    const int selected = static_cast<int>(row.items.size()) - 1;
    holder.fill(row.items, selected);

    EXPECT_EQ(storage::ListToText(holder.box()), row.expected);

    EXPECT_EQ(holder.items(), row.items);
    EXPECT_EQ(holder.box()->ItemIndex(), selected);
}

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

TEST_F(ListTextCodecTest, JoinKeepsASelectionInTheMiddle)
{
    holder.fill({"a", "b", "c"}, 1);
    EXPECT_EQ(storage::ListToText(holder.box()), "a;b;c");
    EXPECT_EQ(holder.box()->ItemIndex(), 1);
}

TEST_F(ListTextCodecTest, ItemsOutsideTheRoundTripConditionsComeBackCutAndTrimmed)
{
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
        for (int i = 0; i < length; ++i)
            item += (i == 0 || i == length - 1) ? pick(endByte) : pick(anyByte);
    }
    if (items == Items{""})
        items.push_back("");
    return items;
}

TEST_F(ListTextCodecTest, JoinThenSplitGivesBackItemsThatMeetTheRoundTripConditions)
{
    std::mt19937 random(20240601);
    for (int round = 0; round < 3000; ++round) {
        const Items items = randomRoundTripItems(random);
        const String text = join(items);
        ASSERT_EQ(split(text), items) << "round " << round << ", text \"" << text << "\"";
        EXPECT_EQ(holder.box()->ItemIndex(), items.empty() ? -1 : 0);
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
        const String once = storage::ListToText(holder.box());
        const String twice = join(split(once));
        ASSERT_EQ(twice, once) << "round " << round;

        if (!text.empty()) {
            EXPECT_EQ(items.size(), static_cast<std::size_t>(std::count(text.begin(), text.end(), ';')) + 1);
        }
        for (const String& item : items) {
            EXPECT_EQ(item.find(';'), String::npos);
            if (!item.empty()) {
                EXPECT_GT(static_cast<unsigned char>(item.front()), 32);
                EXPECT_GT(static_cast<unsigned char>(item.back()), 32);
            }
        }
    }
}

} // namespace
