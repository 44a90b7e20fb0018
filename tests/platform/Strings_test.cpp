#include "core/Exception.h"
#include "core/Strings.h"
#include "support/CountingObserver.h"
#include "support/ItemsOf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>

#include <stdexcept>
#include <vector>

namespace {

// Fills strings with "item 0" to "item count-1" and returns those items.
std::vector<String> fillNumbered(TStrings& strings, int count)
{
    std::vector<String> items;
    for (int i = 0; i < count; ++i)
        items.push_back("item " + std::to_string(i));
    AddItems(strings, items);
    return items;
}

TEST(StringsTest, AddAppendsEmptyAndRepeatedTextsAndReturnsTheIndex)
{
    TStrings strings;
    EXPECT_EQ(strings.Add("a"), 0);
    EXPECT_EQ(strings.Add(""), 1);
    EXPECT_EQ(strings.Add("a"), 2);
    EXPECT_EQ(ItemsOf(strings), (std::vector<String>{"a", "", "a"}));
}

TEST(StringsTest, IndexOfFindsTheFirstExactMatch)
{
    TStrings strings;
    AddItems(strings, {"b", "a", "A", "a", "caf\xe9"});
    EXPECT_EQ(strings.IndexOf("a"), 1);
    EXPECT_EQ(strings.IndexOf("A"), 2);
    EXPECT_EQ(strings.IndexOf("caf\xe9"), 4);
    EXPECT_EQ(strings.IndexOf("a "), -1);
    EXPECT_EQ(strings.IndexOf(""), -1);
    strings.Clear();
    EXPECT_EQ(strings.IndexOf("a"), -1);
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
    AddItems(strings, {"a", "b", "c", "d", "e"});
    strings.Move(GetParam().from, GetParam().to);
    EXPECT_EQ(ItemsOf(strings), GetParam().expected);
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
    AddItems(strings, {"a", "b", "c"});
    strings.Delete(1);
    EXPECT_EQ(ItemsOf(strings), (std::vector<String>{"a", "c"}));
    strings.SetStrings(1, "z");
    EXPECT_EQ(ItemsOf(strings), (std::vector<String>{"a", "z"}));

    TStrings copy;
    AddItems(copy, {"old"});
    copy.Assign(strings);
    EXPECT_EQ(ItemsOf(copy), ItemsOf(strings));
    copy.Assign(copy);
    EXPECT_EQ(ItemsOf(copy), (std::vector<String>{"a", "z"}));

    strings.Clear();
    EXPECT_EQ(strings.Count(), 0);
}

TEST(StringsTest, ItemsComeBackByteForByte)
{
    // NUL and high bytes inside, an empty item, and items on both sides of
    // the length that an index entry holds itself (a mebibyte).
    const std::vector<String> items = {
        String("a\0b", 3), "\xff\xfe\x80", "", String(1, '\0'),
        String((1u << 20) - 2, 'x'), String((1u << 20) - 1, 'y'), String((3u << 20) + 7, '\xe9'),
    };
    TStrings strings;
    AddItems(strings, items);
    EXPECT_EQ(ItemsOf(strings), items);
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(strings.IndexOf(items[i]), items[i].empty() ? 2 : static_cast<int>(i)) << i;
    EXPECT_EQ(strings.IndexOf(String("a\0c", 3)), -1);
    EXPECT_EQ(strings.IndexOf(String((3u << 20) + 7, '\xe8')), -1);

    String joined;
    for (std::size_t i = 0; i < items.size(); ++i)
        joined += (i > 0 ? "|" : "") + items[i];
    EXPECT_EQ(strings.Joined('|'), joined);
}

struct JoinCase {
    const char* name;
    std::vector<String> items;
    String expected;
};

void PrintTo(const JoinCase& row, std::ostream* out) { *out << row.name; }

class StringsJoinTest : public testing::TestWithParam<JoinCase> {};

TEST_P(StringsJoinTest, PutsTheSeparatorBetweenEachTwoItems)
{
    TStrings strings;
    AddItems(strings, GetParam().items);
    EXPECT_EQ(strings.Joined(';'), GetParam().expected);
    EXPECT_EQ(strings.JoinedLength(), GetParam().expected.size());
    // Read piece by piece through a buffer of every size up to the whole,
    // so that pieces end inside items, on separators and on both ends.
    for (std::size_t room = 1; room <= GetParam().expected.size() + 1; ++room) {
        String pieces;
        String buffer(room, '\0');
        TStrings::JoinCursor cursor;
        while (const std::size_t got = strings.ReadJoined(';', cursor, buffer.data(), room))
            pieces.append(buffer, 0, got);
        EXPECT_EQ(pieces, GetParam().expected) << "through " << room << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringsJoinTest,
    testing::Values(JoinCase{"NoItems", {}, ""}, JoinCase{"OneEmptyItem", {""}, ""},
                    JoinCase{"TwoEmptyItems", {"", ""}, ";"}, JoinCase{"OneItem", {"a"}, "a"},
                    JoinCase{"ThreeItems", {"a", "", "c"}, "a;;c"},
                    JoinCase{"LongAndEmptyItems", {"alpha", "", "", "beta", "gamma delta", ""}, "alpha;;;beta;gamma delta;"}),
    [](const auto& info) { return String(info.param.name); });

TEST(StringsTest, AnItemOfTheListCanBeAddedAndWrittenAgain)
{
    TStrings strings;
    AddItems(strings, {"first", "second"});
    strings.Add(strings.Strings(0));
    strings.SetStrings(1, strings.Strings(2));
    EXPECT_EQ(ItemsOf(strings), (std::vector<String>{"first", "first", "first"}));
}

// A copy made by Assign and its source change apart, whichever changes
// first and however often, and neither sees the other's change.
TEST(StringsTest, AssignedCopiesChangeApart)
{
    const std::vector<std::function<void(TStrings&)>> changes = {
        [](TStrings& s) { s.Add("added"); },
        [](TStrings& s) { s.SetStrings(0, "changed"); },
        [](TStrings& s) { s.Move(0, 2); },
        [](TStrings& s) { s.Delete(1); },
        [](TStrings& s) { s.Clear(); },
    };
    const std::vector<String> original = {"a", "b", "c"};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        for (const bool sourceChanges : {false, true}) {
            TStrings source;
            AddItems(source, original);
            TStrings copy;
            copy.Assign(source);
            TStrings& changed = sourceChanges ? source : copy;
            TStrings& kept = sourceChanges ? copy : source;
            changes[i](changed);
            EXPECT_EQ(ItemsOf(kept), original) << "change " << i << (sourceChanges ? " of the source" : " of the copy");
            // Both sides append after the split without writing into
            // each other's bytes.
            changed.Add("after");
            kept.Add("kept");
            EXPECT_EQ(kept.Strings(kept.Count() - 1), "kept");
            EXPECT_EQ(changed.Strings(changed.Count() - 1), "after");
            EXPECT_EQ(kept.IndexOf("after"), -1);
        }
    }
}

TEST(StringsTest, ManyChangesKeepEveryItemRight)
{
    // Enough rewritten bytes that the dead ones are compacted away several
    // times, with a copy taken now and then that must keep its items.
    TStrings strings;
    std::vector<String> expected = fillNumbered(strings, 1000);
    TStrings snapshot;
    std::vector<String> snapshotItems;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 1000; ++i) {
            expected[static_cast<std::size_t>(i)] = String(100, static_cast<char>('a' + round % 26)) + std::to_string(i);
            strings.SetStrings(i, expected[static_cast<std::size_t>(i)]);
        }
        strings.Delete(round);
        expected.erase(expected.begin() + round);
        strings.Add(expected.front());
        expected.push_back(expected.front());
        if (round % 10 == 0) {
            snapshot.Assign(strings);
            snapshotItems = expected;
        }
    }
    EXPECT_EQ(ItemsOf(strings), expected);
    EXPECT_EQ(ItemsOf(snapshot), snapshotItems);
}

TEST(StringsTest, PiecesOfATakenTextStayRightThroughChanges)
{
    // Pieces kept where they lie, a piece too long for that and copied, an
    // item from elsewhere; then enough rewrites that the list compacts
    // itself more than once, with a copy taken before.
    const String longPiece((1u << 20) + 3, 'L');
    String text = String("one\0two", 7) + ";\xff;" + longPiece + ";";
    TStrings strings;
    const std::string_view whole = strings.Adopt(text);
    strings.Add(whole.substr(0, 7));
    strings.Add(whole.substr(8, 1));
    strings.Add(whole.substr(10, longPiece.size()));
    strings.Add("elsewhere");
    strings.Add(whole.substr(0, 3));
    std::vector<String> expected = {String("one\0two", 7), "\xff", longPiece, "elsewhere", "one"};
    EXPECT_EQ(ItemsOf(strings), expected);
    EXPECT_EQ(strings.IndexOf(longPiece), 2);

    TStrings copy;
    copy.Assign(strings);
    for (int round = 0; round < 30; ++round) {
        expected[3] = String(100'000, static_cast<char>('a' + round));
        strings.SetStrings(3, expected[3]);
    }
    strings.Delete(1);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(ItemsOf(strings), expected);
    EXPECT_EQ(ItemsOf(copy),
              (std::vector<String>{String("one\0two", 7), "\xff", longPiece, "elsewhere", "one"}));
}

// A second text taken whole without a Clear leaves the items of the first
// as they were: those kept where they lie in the first, also beside an
// item copied from elsewhere, and those copied.
TEST(StringsTest, ASecondTakenTextKeepsTheItemsOfTheFirst)
{
    TStrings strings;
    const std::string_view first = strings.Adopt(String("alpha;beta;gamma"));
    strings.Add(first.substr(0, 5));
    strings.Add("elsewhere");
    strings.Add(first.substr(6, 4));
    const std::string_view second = strings.Adopt(String("delta;epsilon"));
    strings.Add(second.substr(6, 7));
    strings.Adopt(String("zeta"));
    EXPECT_EQ(ItemsOf(strings), (std::vector<String>{"alpha", "elsewhere", "beta", "epsilon"}));
}

// Each text taken whole is a block of its own: more texts than an entry
// can number blocks, taken without a Clear, each with a piece that is an
// item, all keep their items.
TEST(StringsTest, MoreTakenTextsThanBlockNumbersKeepTheirItems)
{
    TStrings strings;
    std::vector<String> expected;
    for (int i = 0; i < 5000; ++i) {
        expected.push_back(std::to_string(i));
        strings.Add(strings.Adopt(";" + expected.back()).substr(1));
    }
    EXPECT_EQ(ItemsOf(strings), expected);
}

// A text that lies in memory just behind the taken one is no piece of it:
// the list copies it. Pointing into it instead read freed memory once the
// caller's buffer was gone. The buffer behind here is the taken text's own
// spare room, so the two lie side by side on every run.
TEST(StringsTest, ATextBehindTheTakenTextIsCopied)
{
    String text(64, 't');
    text.reserve(4096);
    char* const spare = text.data() + 128;
    std::memcpy(spare, "behind", 6);
    TStrings strings;
    strings.Adopt(std::move(text));
    strings.Add(std::string_view(spare, 6));
    std::memcpy(spare, "CHANGE", 6);
    EXPECT_EQ(strings.Strings(0), "behind");
}

// With pieces of three entries and blocks of a byte, a short list spans
// many pieces and blocks: moves across pieces and within one, deletes that
// empty a piece, and changes of a copy and of its source each keep every
// item where a plain vector has it.
class StringsSmallStoreTest : public testing::Test {
protected:
    void SetUp() override { TStrings::SetStoreLimits({1, 0, 4, 3, 2}); }
    void TearDown() override { TStrings::SetStoreLimits(TStrings::DefaultStoreLimits()); }
};

// Items of the list put in again as one batch: a block of four bytes at
// least and four block numbers make the batch compact the store on its
// way, which writes the items into fresh blocks while later texts of the
// batch are still views of the old ones.
TEST_F(StringsSmallStoreTest, ABatchOfItsOwnItemsSurvivesACompactionOnItsWay)
{
    TStrings::SetStoreLimits({16, 0, 4, 4, std::size_t{1} << 18});
    TStrings strings;
    std::vector<String> expected = fillNumbered(strings, 40);
    std::vector<std::string_view> views;
    for (int i = 1; i < 10; ++i)
        views.push_back(strings.Strings(i));

    strings.InsertStrings(0, views);

    const std::vector<String> put(expected.begin() + 1, expected.begin() + 10);
    expected.insert(expected.begin(), put.begin(), put.end());
    EXPECT_EQ(ItemsOf(strings), expected);
}

TEST_F(StringsSmallStoreTest, EveryChangeKeepsTheItemsInOrder)
{
    struct Change {
        const char* name;
        std::function<void(TStrings&)> apply;
        std::function<void(std::vector<String>&)> expect;
    };
    const auto move = [](int from, int to) {
        return Change{"move", [=](TStrings& s) { s.Move(from, to); }, [=](std::vector<String>& v) {
                          const String item = v[static_cast<std::size_t>(from)];
                          v.erase(v.begin() + from);
                          v.insert(v.begin() + to, item);
                      }};
    };
    const auto erase = [](int index) {
        return Change{"delete", [=](TStrings& s) { s.Delete(index); },
                      [=](std::vector<String>& v) { v.erase(v.begin() + index); }};
    };
    const auto change = [](int index, const char* text) {
        return Change{"change", [=](TStrings& s) { s.SetStrings(index, text); },
                      [=](std::vector<String>& v) { v[static_cast<std::size_t>(index)] = text; }};
    };
    // Texts put in side by side, of this list's own items among them, and
    // a stretch taken out.
    const auto insert = [](int index, std::vector<String> texts) {
        return Change{"insert", [=](TStrings& s) {
                          std::vector<String> copies = texts;
                          std::vector<std::string_view> views(copies.begin(), copies.end());
                          if (!texts.empty() && texts.front() == "own")
                              views.front() = s.Strings(0);
                          s.InsertStrings(index, views);
                      },
                      [=](std::vector<String>& v) {
                          std::vector<String> in = texts;
                          if (!in.empty() && in.front() == "own")
                              in.front() = v.front();
                          v.insert(v.begin() + index, in.begin(), in.end());
                      }};
    };
    const auto eraseRange = [](int index, int count) {
        return Change{"delete range", [=](TStrings& s) { s.DeleteRange(index, count); },
                      [=](std::vector<String>& v) { v.erase(v.begin() + index, v.begin() + index + count); }};
    };
    const std::vector<Change> changes = {
        move(0, 13), move(13, 0), move(4, 5), move(5, 4), move(2, 11), move(11, 1), move(13, 6),
        erase(0),    erase(0),    erase(0),   erase(10),  change(3, "changed"), change(9, "also"),
        move(0, 9),  erase(5),
        insert(2, {"in a", "in b", "in c", "in d"}), insert(0, {"own", "first"}), insert(15, {"at the end"}),
        insert(5, {}), eraseRange(3, 5), eraseRange(0, 1), eraseRange(8, 2),
    };
    for (const bool changeTheCopy : {false, true}) {
        TStrings source;
        std::vector<String> expected = fillNumbered(source, 14);
        TStrings copy;
        copy.Assign(source);
        const std::vector<String> original = expected;
        TStrings& changed = changeTheCopy ? copy : source;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            changes[i].apply(changed);
            changes[i].expect(expected);
            ASSERT_EQ(ItemsOf(changed), expected) << "after change " << i << ", a " << changes[i].name;
        }
        changed.Add("last");
        expected.push_back("last");
        EXPECT_EQ(ItemsOf(changed), expected);
        EXPECT_EQ(ItemsOf(changeTheCopy ? source : copy), original);
    }
}

// With a thread for every two items, a search of 48 items runs in parts
// side by side: the first match is found wherever it lies, also when later
// parts hold the same text, and for narrow items of a taken text as for
// others.
TEST_F(StringsSmallStoreTest, ASearchInPartsFindsTheFirstMatch)
{
    String text;
    for (int i = 0; i < 24; ++i)
        text += (i % 7 == 3 ? String("twice") : "taken " + std::to_string(i)) + ';';
    TStrings strings;
    const std::string_view whole = strings.Adopt(SharedText(text));
    for (std::size_t at = 0, end; (end = whole.find(';', at)) != std::string_view::npos; at = end + 1)
        strings.Add(whole.substr(at, end - at));
    for (int i = 24; i < 48; ++i)
        strings.Add(i % 11 == 0 ? String("twice") : "added " + std::to_string(i));
    strings.SetStrings(45, "last");
    const struct {
        const char* text;
        int index;
    } searches[] = {
        {"taken 0", 0}, {"twice", 3}, {"taken 23", 23}, {"added 24", 24}, {"added 47", 47},
        {"last", 45},   {"added 45", -1}, {"taken", -1},  {"", -1},
    };
    for (const auto& search : searches)
        EXPECT_EQ(strings.IndexOf(search.text), search.index) << search.text;
    strings.SetStrings(1, "added 47");
    strings.Delete(0);
    EXPECT_EQ(strings.IndexOf("added 47"), 0);
    EXPECT_EQ(strings.IndexOf("twice"), 2);
}

// A search of a stretch by a test of each item's text, in parts side by
// side as above, from either end: the first and the last item of the
// stretch that pass, none outside it, the ends clamped to the list.
TEST_F(StringsSmallStoreTest, ASearchOfAStretchFindsItsFirstAndItsLastMatch)
{
    TStrings strings;
    for (int i = 0; i < 48; ++i)
        strings.Add((i % 10 == 7 ? "hit " : "miss ") + std::to_string(i));
    const auto hit = [](std::string_view text) { return text.starts_with("hit"); };
    const struct {
        int from;
        int to;
        int first;
        int last;
    } stretches[] = {
        {0, 48, 7, 47},   {8, 48, 17, 47},   {18, 47, 27, 37},   {38, 47, -1, -1}, {38, 48, 47, 47},
        {0, 7, -1, -1},   {7, 8, 7, 7},      {28, 37, -1, -1},   {-5, 100, 7, 47}, {47, 1000, 47, 47},
        {20, 10, -1, -1}, {48, 48, -1, -1},  {0, 30, 7, 27},     {10, 38, 17, 37},
    };
    for (const auto& stretch : stretches) {
        EXPECT_EQ(strings.IndexOfFirst(stretch.from, stretch.to, hit), stretch.first)
            << stretch.from << ".." << stretch.to;
        EXPECT_EQ(strings.IndexOfLast(stretch.from, stretch.to, hit), stretch.last)
            << stretch.from << ".." << stretch.to << " from the end";
    }
}

// A run of texts goes in whole, in order, as one change: pieces of the
// taken text where they lie, across pieces of three entries, and among
// them texts that cannot be kept there (texts from elsewhere, one of them
// in a buffer changed after, a piece before one already kept, empty
// texts); the items stay right through a change after.
TEST_F(StringsSmallStoreTest, AddStringsAppendsARunInOrder)
{
    String buffer = "front|alpha;beta;gamma;delta";
    TStrings strings;
    CountingObserver observer;
    strings.SetObserver(&observer);
    const std::string_view whole = strings.Adopt(buffer.substr(6));
    const std::string_view front(buffer.data(), 5); // not in the taken copy
    const std::vector<std::string_view> run = {
        whole.substr(0, 5), whole.substr(6, 4), "", "elsewhere", whole.substr(0, 5), whole.substr(11, 5),
        front,              whole.substr(17, 5), "", whole.substr(19, 3),
    };
    strings.AddStrings(run);
    buffer.replace(0, 5, "FRONT");
    std::vector<String> expected = {"alpha", "beta", "", "elsewhere", "alpha", "gamma", "front", "delta", "", "lta"};
    EXPECT_EQ(ItemsOf(strings), expected);
    EXPECT_EQ(observer.resets, 1);
    EXPECT_EQ(observer.others, 0);
    EXPECT_EQ(strings.JoinedLength(), String("alpha;beta;;elsewhere;alpha;gamma;front;delta;;lta").size());
    EXPECT_EQ(strings.IndexOf("lta"), 9);
    strings.SetStrings(1, "changed");
    strings.Delete(0);
    expected[1] = "changed";
    expected.erase(expected.begin());
    EXPECT_EQ(ItemsOf(strings), expected);
    strings.SetObserver(nullptr);
}

TEST(StringsTest, AnIndexOutsideTheListThrows)
{
    TStrings strings;
    AddItems(strings, {"a", "b"});
    EXPECT_THROW(strings.Strings(-1), Exception);
    EXPECT_THROW(strings.Strings(2), Exception);
    EXPECT_THROW(strings.SetStrings(2, "x"), Exception);
    EXPECT_THROW(strings.Delete(-1), Exception);
    EXPECT_THROW(strings.Move(0, 2), Exception);
    EXPECT_THROW(strings.Move(-1, 0), Exception);
    EXPECT_EQ(ItemsOf(strings), (std::vector<String>{"a", "b"}));
}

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
