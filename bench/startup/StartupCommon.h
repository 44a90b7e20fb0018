#pragma once

// What the start-up benchmark's floor, limit and naive version share, none
// of it the program's code: the window's caption, place and size and the
// controls where the program's stand (the buttons with their captions); the settings file beside the
// executable, read in one piece into one buffer; the value in it, in the
// one form the benchmark writes ("[Last Used Items]", then "String=" and
// the value); each piece between ";" without the bytes the program trims;
// and the save of the file's new content with QSaveFile, its folder synced
// after.

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QListView>
#include <QPushButton>
#include <QSaveFile>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace startup {

// What the settings file holds before the value, and after it.
inline constexpr std::string_view head = "[Last Used Items]\nString=";
inline constexpr std::string_view tail = "\n";

[[noreturn]] inline void fail(const char* why)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), why);
    std::exit(1);
}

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

// The program's six buttons with their captions, where its buttons stand.
inline void addButtons(QWidget& window)
{
    const struct {
        const char* caption;
        int left, top;
    } buttons[] = {{"Up", 432, 24}, {"Down", 432, 56}, {"New", 432, 88}, {"Edit", 432, 120}, {"Delete", 432, 152},
                   {"Update", 56, 72}};
    for (const auto& b : buttons)
        (new QPushButton(QString::fromLatin1(b.caption), &window))->setGeometry(b.left, b.top, 75, 25);
}

// An empty list view where the program's list box stands.
inline QListView* addListView(QWidget& window)
{
    auto* list = new QListView(&window);
    list->setGeometry(224, 24, 201, 153);
    return list;
}

// The executable's path with its extension changed to ".ini".
inline QString settingsPath()
{
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    return executable.path() + QLatin1Char('/') + executable.completeBaseName() + QStringLiteral(".ini");
}

// How far past its bytes a buffer has room, so that a copy of a short item
// may move a fixed number of bytes.
inline constexpr std::size_t slack = 16;

// Bytes in a buffer of their own, with the slack after them.
struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;

    std::string_view view() const { return {bytes.get(), size}; }
};

// The whole file in one read into a buffer of its size, left unfilled
// before it; a missing file is an empty buffer.
inline Buffer readFile(const QString& path)
{
    Buffer buffer;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return buffer;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        const auto size = static_cast<std::size_t>(status.st_size);
        buffer.bytes.reset(new char[size + slack]);
        std::memset(buffer.bytes.get() + size, 0, slack);
        if (::read(fd, buffer.bytes.get(), size) != status.st_size)
            fail("the settings file was not read in one piece");
        buffer.size = size;
    }
    ::close(fd);
    return buffer;
}

// The value in the settings file's bytes: empty for an empty file.
inline std::string_view valueOf(std::string_view file)
{
    if (file.empty())
        return {};
    if (!file.starts_with(head))
        fail("the settings file does not begin with the benchmark's section and key");
    file.remove_prefix(head.size());
    return file.substr(0, file.find('\n'));
}

// What the program trims from either end of an item.
inline bool trimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

inline std::string_view trim(std::string_view piece)
{
    while (!piece.empty() && trimmed(piece.front()))
        piece.remove_prefix(1);
    while (!piece.empty() && trimmed(piece.back()))
        piece.remove_suffix(1);
    return piece;
}

// Replaces the settings file with content, as one write, and syncs its
// folder after, so that the rename is on disk too.
inline void saveFile(const QString& path, std::string_view content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(content.data(), static_cast<qint64>(content.size())) != static_cast<qint64>(content.size())
        || !file.commit())
        fail("the settings file could not be saved");
    const int folder = ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0)
        fail("the settings file's folder could not be synced");
    ::close(folder);
}

// For the floor and the naive version: the items as strings of their own,
// split and trimmed as the program splits them.
inline std::vector<std::string> readItems()
{
    const Buffer file = readFile(settingsPath());
    std::string_view value = valueOf(file.view());
    std::vector<std::string> items;
    if (value.empty())
        return items;
    for (;;) {
        const std::size_t separator = value.find(';');
        items.emplace_back(trim(value.substr(0, separator)));
        if (separator == std::string_view::npos)
            return items;
        value.remove_prefix(separator + 1);
    }
}

// For the floor and the naive version: the items joined into the file's
// new content, in a buffer reserved at its final length, and saved.
inline void saveItems(const std::vector<std::string>& items)
{
    std::size_t length = head.size() + tail.size() + (items.empty() ? 0 : items.size() - 1);
    for (const std::string& item : items)
        length += item.size();
    std::string content;
    content.reserve(length);
    content += head;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            content += ';';
        content += items[i];
    }
    content += tail;
    saveFile(settingsPath(), content);
}

} // namespace startup
