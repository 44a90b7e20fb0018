#pragma once

#include "storage/Settings.h"
#include "core/Text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

#include <unistd.h>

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

// A folder of its own under TMPDIR (else /tmp), removed with all it holds
// when it goes. By bytes, not through QDir: a name that is not UTF-8 goes
// too.
class TempFolder {
public:
    TempFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        const String pattern = String(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/itemlist-test-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("cannot make a folder from " + pattern);
        path_ = name.data();
    }

    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const String& Path() const { return path_; }

private:
    String path_;
};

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

    // Removes the file, and the journals that runs of it left in the
    // state folder, which the keeper puts in the test's scratch folder
    // (never the user's own), so that no test is offered another's changes.
    static void Remove()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Path(), ignored);
        if (const char* state = std::getenv("XDG_STATE_HOME"))
            std::filesystem::remove_all(String(state) + "/itemlist", ignored);
    }
};

} // namespace testfiles
