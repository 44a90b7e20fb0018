// Loads settings files as the program loads its own at the start: what a
// save in place cut short left put back (TIniFile::RecoverInPlaceSave,
// from the state folder of XDG_STATE_HOME), then the value of "String" in
// the section "Last Used Items" read by TIniFile and split by the list
// text codec. For each path read from standard input, one per line, prints
// one line:
//
//   items COUNT SHA256   the list loaded; SHA256 is taken over the items in
//                        order, each as its length (8 bytes, little-endian)
//                        followed by its bytes
//   error MESSAGE        the load failed; MESSAGE is what the program's error
//                        box would show, its line breaks made blanks
//
// A line "keep<TAB>STATE HOME<TAB>SETTINGS<TAB>NEW FILE<TAB>FROM" instead
// keeps the backup that a save in place of the file SETTINGS keeps before
// it writes the bytes of NEW FILE over it from FROM on, in the state
// folder of STATE HOME, and leaves it there as a crash would; it prints
// "kept PATH" (where the backup lies) or "error MESSAGE".
//
// One process checks many files, so that a file costs its load and no
// start-up of Qt.
//
// Usage: load_check < LINES

#include "core/Exception.h"
#include "core/Strings.h"
#include "ini/FilePlace.h"
#include "ini/InPlaceBackup.h"
#include "ini/IniFile.h"
#include "storage/ListTextCodec.h"
#include "storage/Settings.h"
#include "support/CutShortSave.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

String digestOf(const TStrings& items)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int i = 0; i < items.Count(); ++i) {
        const std::string_view item = items.Strings(i);
        std::array<char, 8> length{};
        auto size = static_cast<std::uint64_t>(item.size());
        for (char& byte : length) {
            byte = static_cast<char>(size & 0xFF);
            size >>= 8;
        }
        hash.addData(QByteArrayView(length.data(), 8));
        hash.addData(QByteArrayView(item.data(), static_cast<qsizetype>(item.size())));
    }
    return hash.result().toHex().toStdString();
}

String oneLine(String text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// Keeps the backup that the words of a keep line ask for, in the state
// home they name, and says where it lies.
String keep(const std::vector<String>& words)
{
    if (words.size() != 5)
        return "error a keep line has four fields";
    const String home = std::getenv("XDG_STATE_HOME");
    ::setenv("XDG_STATE_HOME", words[1].c_str(), 1);
    String said;
    try {
        std::ifstream newFile(words[3], std::ios::binary);
        const String next{std::istreambuf_iterator<char>(newFile), std::istreambuf_iterator<char>()};
        cutshort::KeepBackup(words[2], next, std::stoull(words[4]));
        said = "kept " + words[1] + "/itemlist/" + InPlaceBackup::NameOf(words[2]);
    } catch (const FileFailure& failure) {
        said = "error " + oneLine(failure.reason);
    } catch (const std::exception& e) {
        said = "error " + oneLine(e.what());
    }
    ::setenv("XDG_STATE_HOME", home.c_str(), 1);
    return said;
}

} // namespace

int main()
{
    TStrings items;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.starts_with("keep\t")) {
            std::vector<String> words;
            std::istringstream fields(line);
            for (String word; std::getline(fields, word, '\t');)
                words.push_back(word);
            std::cout << keep(words) << std::endl;
            continue;
        }
        try {
            const TIniFile file(line);
            file.RecoverInPlaceSave();
            storage::TextToList(items, file.ReadString(storage::SettingsSection, storage::SettingsKey, ""));
            std::cout << "items " << items.Count() << ' ' << digestOf(items) << std::endl;
        } catch (const Exception& e) {
            std::cout << "error " << oneLine(e.Message) << std::endl;
        }
    }
    return 0;
}
