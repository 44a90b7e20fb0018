// Writes the settings file's path, as this executable works it out, to
// standard output, with no line ending.
#include "Settings.h"

#include <cstdio>

int main()
{
    const String path = storage::SettingsPath();
    return std::fwrite(path.data(), 1, path.size(), stdout) == path.size() ? 0 : 1;
}
