// The limit: the program's job done in the least way, for the figures to be
// held against. One read of the settings file into one buffer; the items as
// offsets into that buffer, trimmed, with no copy of their bytes; a bare
// window with an empty list view and an editable combo box; at the end one
// join into a buffer reserved at its final length and the program's own
// crash-safe save. The items live until the save is done, as the program's
// list does.

#include "core/Exception.h"
#include "ini/IniText.h"
#include "StartupCommon.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

// The whole file in one read into a buffer of its size; a missing file is
// an empty buffer.
Buffer readFile(const std::string& path)
{
    Buffer buffer;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return buffer;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        buffer.bytes.reset(new char[static_cast<std::size_t>(status.st_size)]);
        const ssize_t got = ::read(fd, buffer.bytes.get(), static_cast<std::size_t>(status.st_size));
        if (got != status.st_size) {
            std::fprintf(stderr, "startup_limit: the settings file was not read in one piece\n");
            std::exit(1);
        }
        buffer.size = static_cast<std::size_t>(got);
    }
    ::close(fd);
    return buffer;
}

// An item: where its trimmed bytes lie in the buffer. 32 bits each keep an
// item at 8 bytes; the benchmark's files are far below 4 GiB.
struct Item {
    std::uint32_t begin;
    std::uint32_t length;
};

bool trimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

std::vector<Item> split(const Buffer& buffer, std::string_view value)
{
    std::vector<Item> items;
    if (value.empty())
        return items;
    items.reserve(static_cast<std::size_t>(std::count(value.begin(), value.end(), ';')) + 1);
    const char* const base = buffer.bytes.get();
    const char* piece = value.data();
    const char* const end = piece + value.size();
    for (;;) {
        const auto* separator = static_cast<const char*>(std::memchr(piece, ';', static_cast<std::size_t>(end - piece)));
        const char* stop = separator != nullptr ? separator : end;
        const char* first = piece;
        while (first < stop && trimmed(*first))
            ++first;
        while (stop > first && trimmed(stop[-1]))
            --stop;
        items.push_back({static_cast<std::uint32_t>(first - base), static_cast<std::uint32_t>(stop - first)});
        if (separator == nullptr)
            break;
        piece = separator + 1;
    }
    return items;
}

std::string join(const Buffer& buffer, const std::vector<Item>& items)
{
    std::string text;
    if (items.empty())
        return text;
    std::size_t length = items.size() - 1;
    for (const Item& item : items)
        length += item.length;
    text.reserve(length);
    const char* const base = buffer.bytes.get();
    text.append(base + items.front().begin, items.front().length);
    for (auto item = items.begin() + 1; item != items.end(); ++item) {
        text += ';';
        text.append(base + item->begin, item->length);
    }
    return text;
}

} // namespace

int main()
{
    int argc = 1;
    char name[] = "startup_limit";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    const Buffer buffer = readFile(startup::settingsPath());
    if (buffer.size > UINT32_MAX) {
        std::fprintf(stderr, "startup_limit: the settings file is 4 GiB or more\n");
        return 1;
    }
    const auto value = IniText::Find(std::string_view(buffer.bytes.get(), buffer.size), startup::section, startup::key);
    const std::vector<Item> items = split(buffer, value.value_or(std::string_view()));

    QWidget window;
    startup::placeWindow(window);
    startup::addComboBox(window);
    startup::addListView(window);
    window.show();
    const int result = QApplication::exec();

    try {
        TIniFile(startup::settingsPath()).WriteString(startup::section, startup::key, join(buffer, items));
    } catch (const Exception& e) {
        std::fprintf(stderr, "startup_limit: %s\n", e.Message.c_str());
        return 1;
    }
    return result;
}
