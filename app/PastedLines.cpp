#include "app/PastedLines.h"

#include "core/Strings.h"
#include "core/SysUtils.h"

#include <QHash>

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Calls take(line) for each line of text, in order. The ends are looked
// for byte by byte: find_first_of calls memchr over its set for each byte,
// which at a million lines was a tenth of a paste.
template <class Take>
void forEachLine(std::string_view text, Take&& take)
{
    const char* const end = text.data() + text.size();
    const char* line = text.data();
    while (line != end) {
        const char* stop = line;
        while (stop != end && *stop != '\n' && *stop != '\r')
            ++stop;
        take(std::string_view(line, static_cast<std::size_t>(stop - line)));
        if (stop == end)
            return;
        line = stop + (*stop == '\r' && stop + 1 != end && stop[1] == '\n' ? 2 : 1);
    }
}

// Whether a line holds a character that no item may hold: of those, a
// line can only hold ";" and NUL, since it ends at CR and LF.
bool holdsRefused(std::string_view line)
{
    return std::memchr(line.data(), ';', line.size()) != nullptr ||
           std::memchr(line.data(), '\0', line.size()) != nullptr;
}

// A refused line as the report names it: its number, and its text cut to
// a few words, never inside a character.
String named(const PastedLines::Refused& refused)
{
    // Appended, not added to a literal in front: GCC 12 at -O3 takes that
    // for an overlapping copy (a false -Wrestrict).
    String line = "line ";
    line += std::to_string(refused.Line);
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
    const char* const why = refused.Why == PastedLines::Refusal::InList ? "already in the list"
                            : refused.Why == PastedLines::Refusal::Full ? "the list is full"
                                                                        : "holds \";\" or a NUL";
    return line + ", \"" + quoted + "\": " + why;
}

// The bits of the field that an item's hash is tested against: 2 MiB,
// for a million lines a bit in sixteen.
constexpr std::size_t fieldBits = std::size_t(1) << 24;

// A line's or an item's bytes as a key of Qt's hash tables, hashed by
// XXH3, which takes a few steps for a short text, where Qt's own hash of
// bytes (SipHash where the processor's AES is not used) took much of a
// paste's time.
struct Bytes {
    std::string_view text;
    bool operator==(const Bytes&) const = default;
};

std::size_t qHash(Bytes key, std::size_t seed) noexcept
{
    return static_cast<std::size_t>(XXH3_64bits_withSeed(key.text.data(), key.text.size(), seed));
}

// The bit of the field for a text; every item of the list is hashed for
// it.
std::size_t fieldBit(std::string_view text)
{
    return static_cast<std::size_t>(XXH3_64bits(text.data(), text.size())) & (fieldBits - 1);
}

String count(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

PastedLines::PastedLines(const TStrings& items, std::string_view text, std::size_t room)
{
    // The values that may be items, as entered, and for each the place of
    // its flag, which the search of the list raises where an item has it.
    struct Candidate {
        std::size_t line;
        std::string_view value;
        int slot;
    };
    std::vector<Candidate> candidates;
    // Qt's hash keeps its entries in arrays, where the standard library's
    // puts each in a node of its own: a look-up costs one miss of the
    // cache, not a chain of them, which at a million lines is most of the
    // paste.
    QHash<Bytes, int> slotOf;
    slotOf.reserve(static_cast<qsizetype>(text.size() / 8 + 16));
    std::size_t longest = 0;
    forEachLine(text, [&](std::string_view value) {
        ++lines_;
        if (value.empty()) {
            refuse(lines_, value, Refusal::Empty);
            return;
        }
        if (holdsRefused(value)) {
            refuse(lines_, value, Refusal::Character);
            return;
        }
        auto place = slotOf.find(Bytes{value});
        if (place == slotOf.end())
            place = slotOf.insert(Bytes{value}, static_cast<int>(slotOf.size()));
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
        lengths[value->text.size()] = 1;
        const std::size_t bit = fieldBit(value->text);
        field[bit / 64] |= std::uint64_t(1) << (bit % 64);
    }
    const auto inList = std::make_unique<std::atomic<bool>[]>(slotOf.size());
    items.IndexOfFirst(0, items.Count(), [&](std::string_view item) {
        if (item.size() > longest || lengths[item.size()] == 0)
            return false;
        const std::size_t bit = fieldBit(item);
        if ((field[bit / 64] >> (bit % 64) & 1) == 0)
            return false;
        const auto found = slotOf.constFind(Bytes{item});
        if (found != slotOf.constEnd())
            inList[static_cast<std::size_t>(found.value())].store(true, std::memory_order_relaxed);
        return false;
    });

    // The lines refused so far are the first few of their reasons; the
    // first few in the list are among them, once the lines in it join.
    std::vector<Refused> earlier;
    earlier.swap(firstRefused_);
    // An added line's text, stored trimmed, is an item for the lines after
    // it: the slot of that text, where a line holds it as it stands, is
    // marked. A line with no blanks to trim, most of them, is its own.
    std::vector<char> added(static_cast<std::size_t>(slotOf.size()), 0);
    added_.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        const auto slot = static_cast<std::size_t>(candidate.slot);
        if (inList[slot].load(std::memory_order_relaxed) || added[slot]) {
            refuse(candidate.line, candidate.value, Refusal::InList);
            continue;
        }
        if (added_.size() == room) {
            refuse(candidate.line, candidate.value, Refusal::Full);
            continue;
        }
        const std::string_view stored = TrimmedView(candidate.value);
        if (stored.size() == candidate.value.size()) {
            added[slot] = 1;
        } else if (const auto place = slotOf.constFind(Bytes{stored}); place != slotOf.constEnd()) {
            added[static_cast<std::size_t>(place.value())] = 1;
        }
        added_.push_back(stored);
    }
    firstRefused_.insert(firstRefused_.end(), earlier.begin(), earlier.end());
    std::sort(firstRefused_.begin(), firstRefused_.end(),
              [](const Refused& a, const Refused& b) { return a.Line < b.Line; });
    if (firstRefused_.size() > NamedRefusals)
        firstRefused_.resize(NamedRefusals);
}

void PastedLines::refuse(std::size_t line, std::string_view text, Refusal why)
{
    ++refusedFor_[static_cast<int>(why)];
    if (firstRefused_.size() < NamedRefusals)
        firstRefused_.push_back({line, text, why});
}

String PastedLines::Report() const
{
    const std::size_t refused = lines_ - added_.size();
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
        {Refusal::Full, "past the most items a list holds"},
    };
    String why;
    for (const auto& reason : reasons) {
        const std::size_t n = refusedFor_[static_cast<int>(reason.why)];
        if (n == 0)
            continue;
        why += why.empty() ? " " : ", ";
        why += std::to_string(n);
        why += ' ';
        why += reason.name;
    }
    report += why + ".\n\n" + (refused > NamedRefusals ? "The first of them:" : "They are:");
    for (const Refused& line : firstRefused_) {
        report += '\n';
        report += named(line);
    }
    return report;
}
