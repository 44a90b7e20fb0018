#pragma once

#include "core/Text.h"

// Where the item list is kept: the key "String" of the section
// "Last Used Items" in the settings file beside the executable.
namespace storage {

inline const String SettingsSection = "Last Used Items";
inline const String SettingsKey = "String";

// Returns the settings file's path: the executable's own full path with
// its extension replaced by ".ini". Worked out afresh at every call.
// Throws Exception where that path is the executable's own file.
String SettingsPath();

} // namespace storage
