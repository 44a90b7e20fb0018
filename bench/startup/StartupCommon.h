#pragma once

// What the start-up benchmark programs share: the settings file's path,
// section and key; the window's caption, place and size, and the empty
// controls where the program's stand; and, for the floor and the naive
// version, the list read from that file and split into a vector, and at
// the end joined and saved through the program's own crash-safe save.

#include "ini/IniFile.h"
#include "core/SysUtils.h"

#include <QComboBox>
#include <QListView>
#include <QWidget>

#include <cstring>
#include <string>
#include <vector>

namespace startup {

inline const std::string section = "Last Used Items";
inline const std::string key = "String";

inline std::string settingsPath() { return ChangeFileExt(ParamStr(0), ".ini"); }

// The window's caption, place and size, as the program's.
inline void placeWindow(QWidget& window)
{
    window.setWindowTitle(QStringLiteral("Form1"));
    window.move(303, 304);
    window.resize(527, 241);
}

// An empty editable combo box where the program's stands.
inline QComboBox* addComboBox(QWidget& window)
{
    auto* combo = new QComboBox(&window);
    combo->setEditable(true);
    combo->setGeometry(24, 24, 145, 21);
    return combo;
}

// An empty list view where the program's list box stands.
inline QListView* addListView(QWidget& window)
{
    auto* list = new QListView(&window);
    list->setGeometry(224, 24, 201, 153);
    return list;
}

// The pieces between ";", each trimmed, as the program splits them.
inline std::vector<std::string> readItems()
{
    const std::string text = TIniFile(settingsPath()).ReadString(section, key, "");
    std::vector<std::string> items;
    if (text.empty())
        return items;
    const char* piece = text.data();
    const char* const end = piece + text.size();
    for (;;) {
        const auto* separator = static_cast<const char*>(std::memchr(piece, ';', static_cast<std::size_t>(end - piece)));
        const char* stop = separator != nullptr ? separator : end;
        items.push_back(Trim(std::string_view(piece, static_cast<std::size_t>(stop - piece))));
        if (separator == nullptr)
            break;
        piece = separator + 1;
    }
    return items;
}

inline void saveItems(const std::vector<std::string>& items)
{
    std::size_t length = 0;
    for (const std::string& item : items)
        length += item.size() + 1;
    std::string text;
    text.reserve(length);
    for (const std::string& item : items) {
        text += item;
        text += ';';
    }
    if (!text.empty())
        text.pop_back();
    TIniFile(settingsPath()).WriteString(section, key, text);
}

} // namespace startup
