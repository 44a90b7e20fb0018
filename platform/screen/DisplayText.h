#pragma once

#include "core/Text.h"

#include <QString>

#include <string_view>

// Returns the text as the screen shows it: decoded as UTF-8, or, when the
// bytes are not valid UTF-8, read as Windows-1252 characters. The stored
// bytes are never changed by showing them.
QString DisplayText(std::string_view text);

// Returns the first limit characters of the text as the screen shows it,
// followed by "…" when the text has more: what a row can show of an item,
// however long it is, at the cost of those characters only.
QString DisplayTextPrefix(std::string_view text, qsizetype limit);

// Returns what the user typed as the bytes the program stores: UTF-8.
String StoredText(const QString& typed);
