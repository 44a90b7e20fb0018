#pragma once

#include "Text.h"

class TListBox;

// The list text: the items of a list in order, joined by ";", with no
// quoting, escaping or terminator. The empty text is the empty list.
namespace storage {

// Empties listBox and fills it with the pieces of text between its ";"
// separators, each without its leading and trailing characters of code 0
// to 32, empty pieces and repeats included; then selects the first item
// when there is one. Every text splits; text is the caller's copy.
void TextToList(TListBox* listBox, String text);

// Returns the items of listBox joined by ";", unchanged and untested; an
// empty box and a box of one empty item both give the empty text. Leaves
// the box and its selection as they were.
String ListToText(TListBox* listBox);

} // namespace storage
