/*
 * Compiles the XPM image in and points MainIcon at it.
 */
#include "process/WinMain.h"

namespace {
#include "MAINICON.xpm"
} // namespace

const char* const* const MainIcon = MAINICON;
