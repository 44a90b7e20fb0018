#include "Exception.h"
#include "Strings.h"
#include "StringsObserver.h"

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>
#include <vector>

namespace {

std::vector<String> itemsOf(const TStrings& strings)
{
    std::vector<String> items;
    for (int i = 0; i < strings.Count(); ++i)
        items.push_back(strings.Strings(i));
    return items;
}

void fill(TStrings& strings, const std::vector<String>& items)
{
    strings.Clear();
    for (const String& item : items)
        strings.Add(item);
}

TEST(StringsTest, AddAppendsEmptyAndRepeatedTextsAndReturnsTheIndex)
{
    TStrings strings;
    EXPECT_EQ(strings.Add("a"), 0);
    EXPECT_EQ(strings.Add(""), 1);
    EXPECT_EQ(strings.Add("a"), 2);
    EXPECT_EQ(itemsOf(strings), (std::vector<String>{"a", "", "a"}));
}

TEST(StringsTest, IndexOfFindsTheFirstExactMatch)
{
    TStrings strings;
    fill(strings, {"b", "a", "A", "a", "caf\xe9"});
    EXPECT_EQ(strings.IndexOf("a"), 1);
    EXPECT_EQ(strings.IndexOf("A"), 2);
    EXPECT_EQ(strings.IndexOf("caf\xe9"), 4);
    EXPECT_EQ(strings.IndexOf("a "), -1);
    EXPECT_EQ(strings.IndexOf(""), -1);
}

struct MoveCase {
    const char* name;
    int from;
    int to;
    std::vector<String> expected;
};

void PrintTo(const MoveCase& row, std::ostream* out) { *out << row.name; }

class StringsMoveTest : public testing::TestWithParam<MoveCase> {};

TEST_P(StringsMoveTest, PutsTheItemAtItsNewIndexAndKeepsTheOthersInOrder)
{
    TStrings strings;
    fill(strings, {"a", "b", "c", "d", "e"});
    strings.Move(GetParam().from, GetParam().to);
    EXPECT_EQ(itemsOf(strings), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringsMoveTest,
    testing::Values(
        MoveCase{"FirstToLast", 0, 4, {"b", "c", "d", "e", "a"}},
        MoveCase{"LastToFirst", 4, 0, {"e", "a", "b", "c", "d"}},
        MoveCase{"DownByOne", 1, 2, {"a", "c", "b", "d", "e"}},
        MoveCase{"UpByOne", 2, 1, {"a", "c", "b", "d", "e"}},
        MoveCase{"OntoItself", 2, 2, {"a", "b", "c", "d", "e"}}),
    [](const auto& info) { return String(info.param.name); });

TEST(StringsTest, DeleteSetStringsAssignAndClear)
{
    TStrings strings;
    fill(strings, {"a", "b", "c"});
    strings.Delete(1);
    EXPECT_EQ(itemsOf(strings), (std::vector<String>{"a", "c"}));
    strings.SetStrings(1, "z");
    EXPECT_EQ(itemsOf(strings), (std::vector<String>{"a", "z"}));

    TStrings copy;
    fill(copy, {"old"});
    copy.Assign(strings);
    EXPECT_EQ(itemsOf(copy), itemsOf(strings));
    copy.Assign(copy);
    EXPECT_EQ(itemsOf(copy), (std::vector<String>{"a", "z"}));

    strings.Clear();
    EXPECT_EQ(strings.Count(), 0);
}

TEST(StringsTest, AnIndexOutsideTheListThrows)
{
    TStrings strings;
    fill(strings, {"a", "b"});
    EXPECT_THROW(strings.Strings(-1), Exception);
    EXPECT_THROW(strings.Strings(2), Exception);
    EXPECT_THROW(strings.SetStrings(2, "x"), Exception);
    EXPECT_THROW(strings.Delete(-1), Exception);
    EXPECT_THROW(strings.Move(0, 2), Exception);
    EXPECT_THROW(strings.Move(-1, 0), Exception);
    EXPECT_EQ(itemsOf(strings), (std::vector<String>{"a", "b"}));
}

// Counts what an observer hears.
class CountingObserver : public StringsObserver {
public:
    int inserts = 0;
    int resets = 0;
    int openResets = 0;

    void BeforeInsert(int) override { ++inserts; }
    void AfterInsert() override {}
    void BeforeRemove(int) override {}
    void AfterRemove() override {}
    void BeforeMove(int, int) override {}
    void AfterMove() override {}
    void Changed(int) override {}
    void BeforeReset() override { ++resets; ++openResets; }
    void AfterReset() override { --openResets; }
};

TEST(StringsTest, AnUpdateIsOneResetForTheObserverEvenWhenItsWorkThrows)
{
    TStrings strings;
    CountingObserver observer;
    strings.SetObserver(&observer);
    {
        const TStringsUpdate outer(strings);
        const TStringsUpdate inner(strings);
        strings.Clear();
        for (int i = 0; i < 1000; ++i)
            strings.Add("x");
    }
    EXPECT_EQ(observer.inserts, 0);
    EXPECT_EQ(observer.resets, 1);
    EXPECT_EQ(observer.openResets, 0);

    EXPECT_THROW(
        {
            const TStringsUpdate update(strings);
            strings.Add("y");
            throw std::runtime_error("failed inside the update");
        },
        std::runtime_error);
    EXPECT_EQ(observer.resets, 2);
    EXPECT_EQ(observer.openResets, 0);

    strings.Add("z");
    EXPECT_EQ(observer.inserts, 1);
    strings.SetObserver(nullptr);
}

} // namespace
