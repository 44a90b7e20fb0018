#pragma once

#include "core/Text.h"

#include <QString>

#include <string_view>

class TStrings;

// A search of a list for the items that contain a text, letter case
// aside, as the rows show them (UTF-8, or Windows-1252 where the bytes are
// not UTF-8), the whole item, not only what a row has room for.
class ItemSearch {
public:
    // Searches for text, as the user typed it (UTF-8).
    explicit ItemSearch(const String& text);

    // Returns whether the item's bytes, as shown, contain the text; the
    // empty text is in every item. Only reads: called from a few threads
    // at once.
    bool Matches(std::string_view item) const;

    // Returns the index of the first item after from that matches, going
    // round past the last item to the first and ending with from itself;
    // backward, the first before it, past the first to the last. from -1
    // starts before the first item (after the last, backward). Returns -1
    // when no item matches.
    int Next(const TStrings& items, int from, bool backward) const;

private:
    QString folded_;
    // The folded text's bytes where it is all ASCII, which an item's bytes
    // below 128 are in either decoding; otherwise empty, and only an item
    // with a byte of 128 or more can hold it.
    String ascii_;
};
