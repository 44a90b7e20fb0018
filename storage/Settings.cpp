#include "storage/Settings.h"

#include "core/Exception.h"
#include "core/SysUtils.h"

namespace storage {

String SettingsPath()
{
    const String program = ParamStr(0);
    String path = ChangeFileExt(program, ".ini");
    // Read as a list and saved into, the program's own file would be
    // destroyed.
    if (path == program || IsProgramFile(path))
        throw Exception("The settings file \"" + path + "\" is the program's own file: the list can be neither "
                        "read from it nor saved into it. Give the program a name that does not end in \".ini\", "
                        "or remove what leads from that name to the program.");
    return path;
}

} // namespace storage
