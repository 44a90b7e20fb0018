#include "controls/ItemSearch.h"

#include "core/Strings.h"
#include "screen/DisplayText.h"

#include <algorithm>

ItemSearch::ItemSearch(const String& text) : folded_(DisplayText(text).toCaseFolded())
{
    for (int c = 0; c < 256; ++c)
        lower_[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    asciiOnly_ = std::all_of(folded_.begin(), folded_.end(), [](QChar c) { return c.unicode() < 128; });
    if (asciiOnly_)
        ascii_ = folded_.toStdString();
}

bool ItemSearch::Matches(std::string_view item) const
{
    if (folded_.isEmpty())
        return true;
    // Most items are ASCII: their bytes are their characters in either
    // decoding, and ASCII folds to ASCII, so they are searched as bytes,
    // and decoded only where a byte of 128 or more may fold otherwise.
    const auto* bytes = reinterpret_cast<const unsigned char*>(item.data());
    const std::size_t size = item.size();
    if (asciiOnly_ && size >= ascii_.size()) {
        const auto first = static_cast<unsigned char>(ascii_.front());
        const std::size_t last = size - ascii_.size();
        for (std::size_t at = 0; at <= last; ++at) {
            // The blank bit folds a letter; a byte that only looks like
            // the first letter so is told apart by the table below.
            if ((bytes[at] | 0x20) != (first | 0x20))
                continue;
            std::size_t k = 0;
            while (k < ascii_.size() && lower_[bytes[at + k]] == static_cast<unsigned char>(ascii_[k]))
                ++k;
            if (k == ascii_.size())
                return true;
        }
    }
    unsigned char any = 0;
    for (std::size_t at = 0; at < size; ++at)
        any |= bytes[at];
    if (any < 128)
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
