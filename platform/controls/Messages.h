#pragma once

#include "controls/Control.h"

#include <cstdint>

// The few window messages the program sends, with their Windows values.
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_VSCROLL = 0x115;
constexpr WPARAM SB_BOTTOM = 7;

// Sends a message to the control shown by hWnd and returns its result.
// Understood: WM_VSCROLL with SB_BOTTOM to a list box, which scrolls it to
// its bottom, so that its last item is in view. Anything else does nothing
// and returns 0.
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
