#pragma once

#include "core/Text.h"
#include "core/TextSource.h"

#include <utility>

// A settings file in INI form, bound to one path; the file need not exist.
// Reading and writing go through IniText, so every byte that a write is not
// asked to change stays as it was.
class TIniFile {
public:
    explicit TIniFile(String fileName) : fileName_(std::move(fileName)) {}

    // Returns the value of key in section, or defaultValue when the file,
    // the section or the key is missing. A file that exists but cannot be
    // read, or a name that holds no regular file, is no empty list: that
    // throws Exception naming the path and the reason, so that a later save
    // cannot overwrite a list never loaded.
    String ReadString(const String& section, const String& key, const String& defaultValue) const;

    // Stores value under key in section, making the file, the section and
    // the key where they are missing. The file is replaced at once and
    // crash-safely: at every instant it holds the whole old or the whole new
    // content, and the new file keeps the old one's owner, group, mode,
    // access control list and extended attributes. Only where the folder
    // cannot be written but the file can, or where the new file could not
    // be given what the old one had, is the file written in place, which a
    // crash midway can leave cut short. A name that holds anything but a
    // regular file is never written. Throws Exception naming the path and
    // the reason when the save fails, and the old file is then untouched.
    // Throws ESaveNotDurable when the file was replaced but its folder could
    // not be synced after.
    void WriteString(const String& section, const String& key, const String& value);

    // Stores value as WriteString above does, taking it piece by piece:
    // the new file is written from value and from the old file's bytes
    // around the old value, so that the save holds neither the old nor the
    // new file in memory. A value that holds a CR or LF is refused before
    // the old file is touched.
    void WriteString(const String& section, const String& key, const TTextSource& value);

private:
    String fileName_;
};
