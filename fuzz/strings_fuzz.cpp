// The string list against a plain vector of strings.
//
// The input is read as a sequence of operations on three lists: every
// operation that changes a TStrings (Add, SetStrings, Move, Delete, Clear,
// Assign from another list, Adopt and the Adds of its pieces, Reserve, and
// an index outside the list, which must throw and change nothing), each
// applied to the TStrings and to a std::vector<std::string> beside it. The
// texts come from the input, from an item of the same or another list, from
// the text the list last took whole, or are a mebibyte long, where an entry
// no longer holds the length. After every step each list must hold what
// its vector holds, byte for byte, and join, measure and search as the
// vector does.
//
// The first byte picks the sizes the store works by: the program's, or
// ones so small that a few short items fill blocks and pieces of the
// index, share them between copies and set off compaction.

#include "core/Exception.h"
#include "core/Strings.h"
#include "fuzz/Require.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The length from which an entry no longer holds an item's length.
constexpr std::size_t longItem = (std::size_t{1} << 20) - 1;

struct List {
    TStrings strings;
    std::vector<std::string> model;
    // The text last taken whole, while the list holds it.
    std::string_view adopted;
};

const std::array<TStrings::StoreLimits, 4> limitChoices = {{
    {1, 0, 4, 1, std::size_t{1} << 20},
    {16, 64, 5, 2, 16},
    {64, 256, 64, 5, std::size_t{1} << 20},
    TStrings::DefaultStoreLimits(),
}};

// At most one long text per input, and in few inputs: each costs a
// mebibyte of copying and comparing at every step, and more find nothing
// more.
struct Budget {
    int longTexts = 0;
};

std::string_view pickText(FuzzedDataProvider& input, std::array<List, 3>& lists, List& list, Budget& budget,
                          std::string& scratch)
{
    switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0: {
        // An item of this list or of another, perhaps a copy sharing its
        // blocks: the list must read it before it writes over anything.
        const List& from = lists[input.ConsumeIntegralInRange<std::size_t>(0, lists.size() - 1)];
        if (from.model.empty())
            break;
        const int index = input.ConsumeIntegralInRange<int>(0, static_cast<int>(from.model.size()) - 1);
        return from.strings.Strings(index);
    }
    case 1: {
        if (list.adopted.empty())
            break;
        const std::size_t start = input.ConsumeIntegralInRange<std::size_t>(0, list.adopted.size());
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, list.adopted.size() - start);
        return list.adopted.substr(start, length);
    }
    case 2:
        if (budget.longTexts == 0)
            break;
        --budget.longTexts;
        scratch.assign(longItem - 1 + input.ConsumeIntegralInRange<std::size_t>(0, 3),
                       static_cast<char>(input.ConsumeIntegral<std::uint8_t>()));
        scratch[scratch.size() / 2] = static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
        return scratch;
    default:
        break;
    }
    scratch = input.ConsumeRandomLengthString(64);
    return scratch;
}

// Takes a text whole, as the split does, and adds its pieces between
// separators where they lie, by Add one at a time or by AddStrings in runs
// that may hold other texts too (an item of a list, a piece out of order).
void adoptAndSplit(FuzzedDataProvider& input, std::array<List, 3>& lists, List& list, Budget& budget)
{
    std::string text = input.ConsumeRandomLengthString(256);
    if (budget.longTexts > 0 && input.ConsumeBool()) {
        --budget.longTexts;
        text.insert(text.size() / 2, longItem + input.ConsumeIntegralInRange<std::size_t>(0, 2) - 1, 'L');
    }
    const char separator = static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
    const int way = input.ConsumeIntegralInRange(0, 2);
    list.adopted = list.strings.Adopt(std::move(text));
    if (way == 0)
        return;
    std::vector<std::string_view> run;
    // The other texts of a run, kept until it is added.
    std::deque<std::string> others;
    const auto addRun = [&] {
        list.strings.AddStrings(run);
        for (const std::string_view text : run)
            list.model.emplace_back(text);
        run.clear();
        others.clear();
    };
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(list.adopted.find(separator, start), list.adopted.size());
        const std::string_view piece = list.adopted.substr(start, end - start);
        if (way == 1) {
            list.strings.Add(piece);
            list.model.emplace_back(piece);
        } else {
            run.push_back(piece);
            if (input.ConsumeIntegralInRange(0, 7) == 0) {
                // A piece of the taken text anywhere, as it lies, or a copy
                // of any text: an item's view would not outlive the run.
                const std::size_t from = input.ConsumeIntegralInRange<std::size_t>(0, list.adopted.size());
                std::string scratch;
                if (input.ConsumeBool())
                    run.push_back(list.adopted.substr(from, input.ConsumeIntegralInRange<std::size_t>(0, 16)));
                else
                    run.push_back(others.emplace_back(pickText(input, lists, list, budget, scratch)));
            }
            if (input.ConsumeIntegralInRange(0, 3) == 0)
                addRun();
        }
        if (end == list.adopted.size())
            break;
        start = end + 1;
    }
    addRun();
}

void expectOutOfBounds(FuzzedDataProvider& input, List& list)
{
    const int count = static_cast<int>(list.model.size());
    const int outside = input.ConsumeBool() ? -1 - input.ConsumeIntegralInRange(0, 2) : count + input.ConsumeIntegralInRange(0, 2);
    const int inside = count > 0 ? input.ConsumeIntegralInRange(0, count - 1) : 0;
    try {
        switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0:
            list.strings.Strings(outside);
            break;
        case 1:
            list.strings.SetStrings(outside, "x");
            break;
        case 2:
            list.strings.Delete(outside);
            break;
        case 3:
            list.strings.Move(outside, inside);
            break;
        default:
            list.strings.Move(inside, outside);
            break;
        }
    } catch (const Exception&) {
        return;
    }
    fail("an index outside the list did not throw");
}

void step(FuzzedDataProvider& input, std::array<List, 3>& lists, Budget& budget)
{
    List& list = lists[input.ConsumeIntegralInRange<std::size_t>(0, lists.size() - 1)];
    const int count = static_cast<int>(list.model.size());
    const auto index = [&] { return input.ConsumeIntegralInRange(0, count - 1); };
    std::string scratch;
    switch (input.ConsumeIntegralInRange(0, 9)) {
    case 0:
    case 1: {
        const std::string_view text = pickText(input, lists, list, budget, scratch);
        std::string expected(text);
        require(list.strings.Add(text) == count, "Add returned the wrong index");
        list.model.push_back(std::move(expected));
        break;
    }
    case 2:
    case 3: {
        if (count == 0)
            break;
        const int at = index();
        const std::string_view text = pickText(input, lists, list, budget, scratch);
        std::string expected(text);
        list.strings.SetStrings(at, text);
        list.model[static_cast<std::size_t>(at)] = std::move(expected);
        break;
    }
    case 4: {
        if (count == 0)
            break;
        const int from = index();
        const int to = index();
        list.strings.Move(from, to);
        const auto first = list.model.begin();
        if (from < to)
            std::rotate(first + from, first + from + 1, first + to + 1);
        else if (to < from)
            std::rotate(first + to, first + from, first + from + 1);
        break;
    }
    case 5: {
        if (count == 0)
            break;
        const int at = index();
        list.strings.Delete(at);
        list.model.erase(list.model.begin() + at);
        break;
    }
    case 6: {
        const List& source = lists[input.ConsumeIntegralInRange<std::size_t>(0, lists.size() - 1)];
        list.strings.Assign(source.strings);
        if (&source != &list) {
            list.model = source.model;
            list.adopted = {};
        }
        break;
    }
    case 7:
        adoptAndSplit(input, lists, list, budget);
        break;
    case 8:
        if (input.ConsumeBool()) {
            list.strings.Clear();
            list.model.clear();
            list.adopted = {};
        } else {
            list.strings.Reserve(input.ConsumeIntegralInRange(-1, 64));
        }
        break;
    default:
        expectOutOfBounds(input, list);
        break;
    }
}

// Compares every item, and joins the list too where that is cheap or
// where last says the sequence is over.
void compare(const List& list, FuzzedDataProvider& input, bool last)
{
    const TStrings& strings = list.strings;
    require(strings.Count() == static_cast<int>(list.model.size()), "the count differs");
    std::size_t length = list.model.empty() ? 0 : list.model.size() - 1;
    for (std::size_t i = 0; i < list.model.size(); ++i) {
        require(strings.Strings(static_cast<int>(i)) == list.model[i], "an item differs");
        length += list.model[i].size();
    }
    require(strings.JoinedLength() == length, "the joined length differs");
    if (length > 65536 && !last)
        return;
    std::string joined;
    joined.reserve(length);
    for (std::size_t i = 0; i < list.model.size(); ++i)
        joined.append(i > 0 ? "|" : "").append(list.model[i]);
    // Read through a small buffer, so that pieces end inside items; a
    // larger one for a long text, which would take too many reads.
    const std::size_t room = (length > 4096 ? 4096 : 1) + input.ConsumeIntegralInRange<std::size_t>(0, 15);
    std::string pieces;
    std::string buffer(room, '\0');
    TStrings::JoinCursor cursor;
    while (const std::size_t got = strings.ReadJoined('|', cursor, buffer.data(), room))
        pieces.append(buffer, 0, got);
    require(pieces == joined, "the text read piece by piece differs");
    if (list.model.empty())
        return;
    const std::string& wanted = list.model[input.ConsumeIntegralInRange<std::size_t>(0, list.model.size() - 1)];
    const auto first = std::find(list.model.begin(), list.model.end(), wanted);
    require(strings.IndexOf(wanted) == static_cast<int>(first - list.model.begin()), "IndexOf found another item");
    // The first item of a stretch that starts as the wanted one does.
    const int count = static_cast<int>(list.model.size());
    const int from = input.ConsumeIntegralInRange(-1, count + 1);
    const int to = input.ConsumeIntegralInRange(-1, count + 1);
    const auto sameStart = [&](std::string_view text) { return text.substr(0, 1) == std::string_view(wanted).substr(0, 1); };
    int expected = -1;
    for (int i = std::max(from, 0); i < std::min(to, count) && expected == -1; ++i)
        expected = sameStart(list.model[static_cast<std::size_t>(i)]) ? i : -1;
    require(strings.IndexOfFirst(from, to, sameStart) == expected, "IndexOfFirst found another item");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    TStrings::SetStoreLimits(limitChoices[input.ConsumeIntegralInRange<std::size_t>(0, limitChoices.size() - 1)]);
    Budget budget;
    budget.longTexts = input.ConsumeIntegralInRange(0, 7) == 0 ? 1 : 0;
    std::array<List, 3> lists;
    while (input.remaining_bytes() > 0) {
        step(input, lists, budget);
        for (const List& list : lists)
            compare(list, input, false);
    }
    for (const List& list : lists)
        compare(list, input, true);
    return 0;
}
