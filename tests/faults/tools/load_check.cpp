// Loads settings files as the program loads its own at the start: the
// value of "String" in the section "Last Used Items" read by TIniFile and
// split into a list box by TextToList. For each path read from standard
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

#include "Exception.h"
#include "IniFile.h"
#include "ListBox.h"
#include "ListTextCodec.h"
#include "Settings.h"

#include <QApplication>
#include <QByteArray>
#include <QCryptographicHash>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <memory>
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

int main(int argc, char** argv)
{
    // The list box is a real widget; nothing is shown.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);
    // Torn down as a window does it: the widgets first, then the control.
    auto window = std::make_unique<QWidget>();
    auto box = std::make_unique<TListBox>(nullptr, window.get(), 16);

    std::string path;
    while (std::getline(std::cin, path)) {
        try {
            const TIniFile file(path);
            storage::TextToList(box.get(), file.ReadString(storage::SettingsSection, storage::SettingsKey, ""));
            std::cout << "items " << box->Items->Count() << ' ' << digestOf(*box->Items) << std::endl;
        } catch (const Exception& e) {
            std::cout << "error " << oneLine(e.Message) << std::endl;
        }
    }
    window.reset();
    box.reset();
    return 0;
}
