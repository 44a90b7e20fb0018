// The limit: the program's job done in the least way, with none of the
// program's code, for the figures to be held against. One read of the
// settings file into one buffer; each item as the 4-byte offset in that
// buffer of the piece it is, trimmed only when it is written out; a bare
// window with an empty list view and an editable combo box; at the end one
// join of the section line, the key and the items into a buffer reserved at
// its final length, written with QSaveFile, and the folder synced. Besides
// the file read and the file to write no copy of the items is held, and the
// items live until the save is done, as the program's list does.

#include "StartupCommon.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// The items of a value: where each piece between ";" begins in the
// buffer. A piece ends where the next begins, less its ";", and the last
// at the value's end.
struct Items {
    std::unique_ptr<std::uint32_t[]> starts;
    std::size_t count = 0;
    std::uint32_t end = 0;

    std::string_view piece(const char* base, std::size_t i) const
    {
        const std::uint32_t first = starts[i];
        const std::uint32_t last = i + 1 < count ? starts[i + 1] - 1 : end;
        return {base + first, last - first};
    }
};

Items split(const char* base, std::string_view value)
{
    Items items;
    if (value.empty())
        return items;
    items.count = static_cast<std::size_t>(std::count(value.begin(), value.end(), ';')) + 1;
    items.starts.reset(new std::uint32_t[items.count]);
    const char* piece = value.data();
    const char* const end = piece + value.size();
    items.end = static_cast<std::uint32_t>(end - base);
    for (std::size_t i = 0;; ++i) {
        items.starts[i] = static_cast<std::uint32_t>(piece - base);
        const auto* separator = static_cast<const char*>(std::memchr(piece, ';', static_cast<std::size_t>(end - piece)));
        if (separator == nullptr)
            return items;
        piece = separator + 1;
    }
}

// The section line, the key and the items, trimmed and joined by ";", in
// one buffer reserved at the value's length: the final length less what
// the items lose to trimming, which is nothing in the benchmark's files.
startup::Buffer join(const char* base, const Items& items)
{
    const std::size_t value = items.count == 0 ? 0 : items.end - items.starts[0];
    startup::Buffer content;
    content.bytes.reset(new char[startup::head.size() + value + startup::tail.size() + startup::slack]);
    char* out = content.bytes.get();
    out = std::copy(startup::head.begin(), startup::head.end(), out);
    for (std::size_t i = 0; i < items.count; ++i) {
        if (i > 0)
            *out++ = ';';
        // A copy of a length known when compiled is a few moves; one of a
        // length known only here is a call, several times slower with
        // items of a few bytes. What it copies past the item is written
        // over next, or lies in the slack past the end.
        const std::string_view item = startup::trim(items.piece(base, i));
        std::memcpy(out, item.data(), item.size() <= startup::slack ? startup::slack : item.size());
        out += item.size();
    }
    out = std::copy(startup::tail.begin(), startup::tail.end(), out);
    content.size = static_cast<std::size_t>(out - content.bytes.get());
    return content;
}

} // namespace

int main()
{
    int argc = 1;
    char name[] = "startup_limit";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    const QString path = startup::settingsPath();
    const startup::Buffer buffer = startup::readFile(path);
    if (buffer.size > UINT32_MAX)
        startup::fail("the settings file is 4 GiB or more");
    const Items items = split(buffer.bytes.get(), startup::valueOf(buffer.view()));

    QWidget window;
    startup::placeWindow(window);
    startup::addComboBox(window);
    startup::addListView(window);
    window.show();
    const int result = QApplication::exec();

    startup::saveFile(path, join(buffer.bytes.get(), items).view());
    return result;
}
