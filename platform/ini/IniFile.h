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

    // Puts back the old content of this file where a save in place of it
    // was cut short (a crash, a kill, a power cut): called before the file
    // is first read, so that the list loaded is the whole old one or the
    // whole new one. Waits while another copy of the program saves it in
    // place. A copy of the old content that fails its checks is never
    // applied: it is set aside in the state folder and reported on standard
    // error. Throws Exception naming the path and the reason where a sound
    // copy cannot be put back; it is then kept for the next start.
    void RecoverInPlaceSave() const;

    // Stores value under key in section, making the file, the section and
    // the key where they are missing. The file is replaced at once and
    // crash-safely: at every instant it holds the whole old or the whole new
    // content, and the new file keeps the old one's owner, group, mode,
    // access control list and extended attributes. Only where the folder
    // cannot be written but the file can, or where the new file could not
    // be given what the old one had, is the file written in place, the old
    // bytes it overwrites kept first in the user's state folder until the
    // new content is on the disk: a write that fails midway puts them back
    // at once, and after a crash midway RecoverInPlaceSave does. A save in
    // place whose old bytes cannot be kept so fails before the file is
    // touched. A name that holds anything but a regular file is never
    // written. Throws Exception naming the path and the reason when the
    // save fails, and the old file is then whole (where the old content
    // could not be put back either, the message says so, and where it is
    // kept for the next start). Throws ESaveNotDurable when the file was
    // replaced but its folder could not be synced after.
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
