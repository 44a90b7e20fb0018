#pragma once

#include "Settings.h"
#include "Text.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

// Whole-file helpers for the tests: bytes in, bytes out, nothing decoded.
namespace testfiles {

inline std::optional<String> readIfThere(const String& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return String(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline String read(const String& path)
{
    std::optional<String> bytes = readIfThere(path);
    if (!bytes)
        throw std::runtime_error("cannot open " + path);
    return *bytes;
}

inline void write(const String& path, const String& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline String dataFile(const String& name) { return String(ITEMLIST_TEST_DATA) + "/" + name; }

// The settings file of the running test program: its own path with
// ".ini". A test sets its content and removes it afterwards; the tests of
// one program run one after the other, so nothing else touches it.
class SettingsFile {
public:
    static String Path() { return storage::SettingsPath(); }

    static void Write(const String& bytes)
    {
        Remove();
        write(Path(), bytes);
    }

    // Writes a file whose list is value, the way the program itself writes it.
    static void WriteValue(const String& value) { Write(Text(value)); }

    // The file the program writes for the list value.
    static String Text(const String& value) { return "[Last Used Items]\nString=" + value + "\n"; }

    // The file's bytes, or nothing when there is no file.
    static std::optional<String> Read() { return readIfThere(Path()); }

    static void Remove()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Path(), ignored);
    }
};

} // namespace testfiles
