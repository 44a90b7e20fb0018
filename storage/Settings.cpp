#include "storage/Settings.h"

#include "core/Exception.h"
#include "core/SysUtils.h"

#include <sys/stat.h>

namespace storage {

namespace {

// Whether path names the running executable's file: its own name where
// that ends in ".ini", or a link or another name that leads to it.
bool isTheProgram(const String& path, const String& program)
{
    if (path == program)
        return true;
    struct stat named {};
    struct stat running {};
    return ::stat(path.c_str(), &named) == 0 && ::stat("/proc/self/exe", &running) == 0
        && named.st_dev == running.st_dev && named.st_ino == running.st_ino;
}

} // namespace

String SettingsPath()
{
    const String program = ParamStr(0);
    String path = ChangeFileExt(program, ".ini");
    // Read as a list and saved into, the program's own file would be
    // destroyed.
    if (isTheProgram(path, program))
        throw Exception("The settings file \"" + path + "\" is the program's own file: the list can be neither "
                        "read from it nor saved into it. Give the program a name that does not end in \".ini\", "
                        "or remove what leads from that name to the program.");
    return path;
}

} // namespace storage
