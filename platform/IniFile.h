#pragma once

#include "Text.h"

#include <utility>

// A settings file in INI form, bound to one path; the file need not exist.
// Reading and writing go through IniText, so every byte that a write is not
// asked to change stays as it was.
class TIniFile {
public:
    explicit TIniFile(String fileName) : fileName_(std::move(fileName)) {}

    // Returns the value of key in section, or defaultValue when the file,
    // the section or the key is missing. A file that exists but cannot be
    // read is no empty list: that throws Exception naming the path and the
    // reason, so that a later save cannot overwrite a list never loaded.
    String ReadString(const String& section, const String& key, const String& defaultValue) const;

    // Stores value under key in section, making the file, the section and
    // the key where they are missing. The file is replaced at once and
    // crash-safely: at every instant it holds the whole old or the whole new
    // content. Only where the folder cannot be written but the file can is
    // the file written in place, which a crash midway can leave cut short.
    // Throws Exception naming the path and the reason when the save fails,
    // and the old file is then untouched. Throws ESaveNotDurable when the
    // file was replaced but its folder could not be synced after.
    void WriteString(const String& section, const String& key, const String& value);

private:
    String fileName_;
};
