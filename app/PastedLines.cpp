#include "app/PastedLines.h"

#include "core/Strings.h"
#include "core/SysUtils.h"

#include <QByteArrayView>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

namespace {

// Calls take(line) for each line of text, in order.
template <class Take>
void forEachLine(std::string_view text, Take&& take)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            take(text.substr(at));
            return;
        }
        take(text.substr(at, end - at));
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
}

// A refused line as the report names it: its number, and its text cut to
// a few words, never inside a character.
String named(const PastedLines::Refused& refused)
{
    String line = "line " + std::to_string(refused.Line);
    if (refused.Why == PastedLines::Refusal::Empty)
        return line + ": empty";
    constexpr std::size_t shown = 40;
    std::string_view text = refused.Text;
    String quoted;
    if (text.size() > shown) {
        std::size_t cut = shown;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        quoted = String(text.substr(0, cut)) + "\u2026";
    } else {
        quoted = String(text);
    }
    // A NUL would end the box's text.
    for (char& c : quoted)
        if (c == '\0')
            c = ' ';
    return line + ", \"" + quoted + "\": " +
           (refused.Why == PastedLines::Refusal::InList ? "already in the list" : "holds \";\" or a NUL");
}

// The bits of the field that an item's hash is tested against: 2 MiB,
// for a million lines a bit in sixteen.
constexpr std::size_t fieldBits = std::size_t(1) << 24;

QByteArrayView view(std::string_view text)
{
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

String count(int n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

PastedLines::PastedLines(const TStrings& items, std::string_view text)
{
    // The values that may be items, as entered, and for each the place of
    // its flag, which the search of the list raises where an item has it.
    struct Candidate {
        int line;
        std::string_view value;
        int slot;
    };
    std::vector<Candidate> candidates;
    // Qt's hash keeps its entries in arrays, where the standard library's
    // puts each in a node of its own: a look-up costs one miss of the
    // cache, not a chain of them, which at a million lines is most of the
    // paste.
    QHash<QByteArrayView, int> slotOf;
    slotOf.reserve(static_cast<qsizetype>(text.size() / 8 + 16));
    std::size_t longest = 0;
    forEachLine(text, [&](std::string_view value) {
        ++lines_;
        if (value.empty()) {
            refuse(lines_, value, Refusal::Empty);
            return;
        }
        if (value.find_first_of(RefusedCharacters) != std::string_view::npos) {
            refuse(lines_, value, Refusal::Character);
            return;
        }
        auto place = slotOf.find(view(value));
        if (place == slotOf.end())
            place = slotOf.insert(view(value), static_cast<int>(slotOf.size()));
        const int slot = place.value();
        candidates.push_back({lines_, value, slot});
        longest = std::max(longest, value.size());
    });
    if (candidates.empty())
        return;

    // One pass over the list for all the lines at once, where a test of
    // each line by IndexOf would read the whole list once a line: only an
    // item as long as some value is looked up.
    // An item passes a bit of its hash first, in a field small enough for
    // the processor's cache, before the look-up in the table, whose size
    // makes a look-up a miss of the cache: of a hundred million items, the
    // few that the field lets through are looked up.
    std::vector<char> lengths(longest + 1, 0);
    std::vector<std::uint64_t> field(fieldBits / 64, 0);
    for (auto value = slotOf.keyBegin(); value != slotOf.keyEnd(); ++value) {
        lengths[static_cast<std::size_t>(value->size())] = 1;
        const std::size_t bit = qHash(*value) & (fieldBits - 1);
        field[bit / 64] |= std::uint64_t(1) << (bit % 64);
    }
    const auto inList = std::make_unique<std::atomic<bool>[]>(slotOf.size());
    items.IndexOfFirst(0, items.Count(), [&](std::string_view item) {
        if (item.size() > longest || lengths[item.size()] == 0)
            return false;
        const std::size_t bit = qHash(view(item)) & (fieldBits - 1);
        if ((field[bit / 64] >> (bit % 64) & 1) == 0)
            return false;
        const auto found = slotOf.constFind(view(item));
        if (found != slotOf.constEnd())
            inList[static_cast<std::size_t>(found.value())].store(true, std::memory_order_relaxed);
        return false;
    });

    // The lines refused so far are the first few of their reasons; the
    // first few in the list are among them, once the lines in it join.
    std::vector<Refused> earlier;
    earlier.swap(firstRefused_);
    // An added line's text is an item for the lines after it.
    QSet<QByteArrayView> added;
    added.reserve(static_cast<qsizetype>(candidates.size()));
    added_.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        if (inList[static_cast<std::size_t>(candidate.slot)].load(std::memory_order_relaxed) ||
            added.contains(view(candidate.value))) {
            refuse(candidate.line, candidate.value, Refusal::InList);
            continue;
        }
        const std::string_view stored = TrimmedView(candidate.value);
        added.insert(view(stored));
        added_.push_back(stored);
    }
    firstRefused_.insert(firstRefused_.end(), earlier.begin(), earlier.end());
    std::sort(firstRefused_.begin(), firstRefused_.end(),
              [](const Refused& a, const Refused& b) { return a.Line < b.Line; });
    if (firstRefused_.size() > NamedRefusals)
        firstRefused_.resize(NamedRefusals);
}

void PastedLines::refuse(int line, std::string_view text, Refusal why)
{
    ++refusedFor_[static_cast<int>(why)];
    if (firstRefused_.size() < NamedRefusals)
        firstRefused_.push_back({line, text, why});
}

String PastedLines::Report() const
{
    const int refused = lines_ - static_cast<int>(added_.size());
    if (refused == 0)
        return {};
    String report = std::to_string(added_.size()) + " of " + count(lines_, "line", "lines") +
                    (added_.size() == 1 ? " was" : " were") + " added as items. " +
                    count(refused, "line was", "lines were") + " not:";
    const struct {
        Refusal why;
        const char* name;
    } reasons[] = {
        {Refusal::InList, "already in the list"},
        {Refusal::Empty, "empty"},
        {Refusal::Character, "with \";\" or a NUL"},
    };
    String why;
    for (const auto& reason : reasons) {
        const int n = RefusedFor(reason.why);
        if (n == 0)
            continue;
        why += (why.empty() ? " " : ", ") + std::to_string(n) + " " + reason.name;
    }
    report += why + ".\n\n" + (refused > NamedRefusals ? "The first of them:" : "They are:");
    for (const Refused& line : firstRefused_)
        report += "\n" + named(line);
    return report;
}
