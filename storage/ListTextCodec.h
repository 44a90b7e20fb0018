#pragma once

#include "core/SharedText.h"
#include "core/Text.h"
#include "core/TextSource.h"

#include <cstddef>

class TStrings;

// The list text: the items of a list in order, joined by ";", with no
// quoting, escaping or terminator. The empty text is the empty list.
namespace storage {

// Returns the most items a list holds: its indexes and its count are
// signed 32-bit values, so 2,147,483,647 unless a test lowered it.
std::size_t MaxListItems();

// Sets that most; only a test lowers it, so that a short text passes it.
void SetMaxListItems(std::size_t count);

// Empties items and fills them with the pieces of text between its ";"
// separators, each without its leading and trailing characters of code 0
// to 32, empty pieces and repeats included, all inside one update. The
// list shares text whole, and the items are its pieces where they lie: the
// caller's copy of the text is the list's. Throws Exception, with items
// left as they were, where the text holds more than MaxListItems() items;
// every other text splits.
void TextToList(TStrings& items, SharedText text);

// Returns items joined by ";", unchanged and untested; an empty list and a
// list of one empty item both give the empty text.
String ListToText(const TStrings& items);

// The list text of items, as ListToText gives it, handed over piece by
// piece from the items where they lie: a save of any list needs no copy of
// it. items must not change while it is read.
class ListTextSource : public TTextSource {
public:
    explicit ListTextSource(const TStrings& items) : items_(items) {}
    std::size_t Size() const override;
    void Pieces(const std::function<void(std::string_view)>& take) const override;

private:
    const TStrings& items_;
};

} // namespace storage
