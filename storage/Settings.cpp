#include "Settings.h"

#include "SysUtils.h"

namespace storage {

String SettingsPath()
{
    return ChangeFileExt(ParamStr(0), ".ini");
}

} // namespace storage
