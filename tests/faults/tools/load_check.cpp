// Loads settings files as the program loads its own at the start: the
// value of "String" in the section "Last Used Items" read by TIniFile and
// split by the list text codec. For each path read from standard
// input, one per line, prints one line:
//
//   items COUNT SHA256   the list loaded; SHA256 is taken over the items in
//                        order, each as its length (8 bytes, little-endian)
//                        followed by its bytes
//   error MESSAGE        the load failed; MESSAGE is what the program's error
//                        box would show, its line breaks made blanks
//
// One process checks many files, so that a file costs its load and no
// start-up of Qt.
//
// Usage: load_check < PATHS

#include "core/Exception.h"
#include "ini/IniFile.h"
#include "core/Strings.h"
#include "storage/ListTextCodec.h"
#include "storage/Settings.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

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

} // namespace

int main()
{
    TStrings items;
    std::string path;
    while (std::getline(std::cin, path)) {
        try {
            const TIniFile file(path);
            storage::TextToList(items, file.ReadString(storage::SettingsSection, storage::SettingsKey, ""));
            std::cout << "items " << items.Count() << ' ' << digestOf(items) << std::endl;
        } catch (const Exception& e) {
            std::cout << "error " << oneLine(e.Message) << std::endl;
        }
    }
    return 0;
}
