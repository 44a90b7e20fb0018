#pragma once

#include "Text.h"

#include <QString>

// Returns the text as the screen shows it: decoded as UTF-8, or, when the
// bytes are not valid UTF-8, read as Windows-1252 characters. The stored
// bytes are never changed by showing them.
QString DisplayText(const String& text);

// Returns what the user typed as the bytes the program stores: UTF-8.
String StoredText(const QString& typed);
