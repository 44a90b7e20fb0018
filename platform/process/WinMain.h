#pragma once

// WinMain is the one function the application supplies to the platform,
// and MainIcon its icon: the start-up (RunProgram) gives the icon to the
// application object and calls WinMain once that object exists, and the
// program's work happens inside it. Its arguments are those of a
// Windows program's entry point; the program uses none of them.
using HINSTANCE = void*;
using LPSTR = char*;

// The application's entry function; returns the program's exit status.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

// The program's icon, the resource MAINICON, as the lines of an XPM image.
extern const char* const* const MainIcon;
