// Writes the settings file's path, as this executable works it out, to
// standard output, with no line ending. With "--remove PATH" it first
// removes the file at PATH, as an installer replacing it would; with
// "--rename FROM TO" it first moves FROM to TO, as `mv` does. Ends with 3
// where the path is refused.
#include "storage/Settings.h"

#include "core/Exception.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--remove") == 0 && std::remove(argv[2]) != 0)
        return 2;
    if (argc == 4 && std::strcmp(argv[1], "--rename") == 0 && std::rename(argv[2], argv[3]) != 0)
        return 2;
    try {
        const String path = storage::SettingsPath();
        return std::fwrite(path.data(), 1, path.size(), stdout) == path.size() ? 0 : 1;
    } catch (const Exception&) {
        return 3;
    }
}
