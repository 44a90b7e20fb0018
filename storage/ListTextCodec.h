#pragma once

#include "Text.h"

class TStrings;

// The list text: the items of a list in order, joined by ";", with no
// quoting, escaping or terminator. The empty text is the empty list.
namespace storage {

// Empties items and fills them with the pieces of text between its ";"
// separators, each without its leading and trailing characters of code 0
// to 32, empty pieces and repeats included, all inside one update. Every
// text splits. The list keeps text whole, and the items are its pieces
// where they lie: pass it with std::move to spare a copy.
void TextToList(TStrings& items, String text);

// Returns items joined by ";", unchanged and untested; an empty list and a
// list of one empty item both give the empty text.
String ListToText(const TStrings& items);

} // namespace storage
