#include "listbox/ItemSearch.h"

#include "core/Strings.h"
#include "screen/DisplayText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// The next eight bytes from p, of which left are the item's, as a number
// whose lowest byte is the first; the bytes past the item's end are 0.
// Only an item's own bytes are read, and no library call is made: most
// items are shorter than two words.
std::uint64_t eightBytes(const unsigned char* p, std::size_t left)
{
    std::uint64_t word = 0;
    if (left >= 8) {
        std::memcpy(&word, p, 8);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        return word;
    }
    for (std::size_t i = 0; i < left; ++i)
        word |= std::uint64_t(p[i]) << (8 * i);
    return word;
}

// Each byte with an ASCII capital letter made small.
constexpr std::array<unsigned char, 256> asciiLower = [] {
    std::array<unsigned char, 256> lower{};
    for (int c = 0; c < 256; ++c)
        lower[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return lower;
}();

} // namespace

ItemSearch::ItemSearch(const String& text) : folded_(DisplayText(text).toCaseFolded())
{
    if (std::all_of(folded_.begin(), folded_.end(), [](QChar c) { return c.unicode() < 128; }))
        ascii_ = folded_.toStdString();
}

bool ItemSearch::Matches(std::string_view item) const
{
    if (folded_.isEmpty())
        return true;
    // Most items are ASCII: their bytes are their characters in either
    // decoding, and ASCII folds to ASCII, so they are searched as bytes,
    // and decoded only where a byte of 128 or more may fold otherwise. The
    // bytes are read eight at a time: a search of a hundred million items
    // is one pass over them, and a byte at a time it took three times as
    // long as the search of a typed letter.
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto* bytes = reinterpret_cast<const unsigned char*>(item.data());
    const std::size_t size = item.size();
    const bool mayHold = !ascii_.empty() && size >= ascii_.size();
    const std::size_t last = mayHold ? size - ascii_.size() : 0;
    // The blank bit folds a letter; a byte that only looks like the first
    // letter so is told apart by the table below.
    const std::uint64_t first = ones * ((mayHold ? static_cast<unsigned char>(ascii_.front()) : 0) | 0x20);
    std::uint64_t any = 0;
    for (std::size_t at = 0; at < size; at += 8) {
        const std::uint64_t word = eightBytes(bytes + at, size - at);
        any |= word;
        if (!mayHold || at > last)
            continue;
        // A byte of zero in differ is a byte like the first letter (and
        // possibly one above it): each such place is compared in full.
        const std::uint64_t differ = (word | ones * 0x20) ^ first;
        for (std::uint64_t like = (differ - ones) & ~differ & highs; like != 0; like &= like - 1) {
            const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(like)) / 8;
            if (place > last)
                break;
            std::size_t k = 0;
            while (k < ascii_.size() && asciiLower[bytes[place + k]] == static_cast<unsigned char>(ascii_[k]))
                ++k;
            if (k == ascii_.size())
                return true;
        }
    }
    if ((any & highs) == 0)
        return false;
    return DisplayText(item).toCaseFolded().contains(folded_);
}

int ItemSearch::Next(const TStrings& items, int from, bool backward) const
{
    const int count = items.Count();
    if (count == 0)
        return -1;
    const auto matches = [this](std::string_view item) { return Matches(item); };
    if (!backward) {
        const int start = from + 1;
        const int found = items.IndexOfFirst(start, count, matches);
        if (found != -1)
            return found;
        return items.IndexOfFirst(0, std::min(start, count), matches);
    }
    const int start = from < 0 || from > count ? count : from;
    const int found = items.IndexOfLast(0, start, matches);
    if (found != -1)
        return found;
    return items.IndexOfLast(start, count, matches);
}
