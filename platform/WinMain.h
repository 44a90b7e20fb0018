#pragma once

// WinMain is the one function the application supplies to the platform:
// the start-up (RunProgram) calls it once the application object exists,
// and the program's work happens inside it. Its arguments are those of a
// Windows program's entry point; the program uses none of them.
using HINSTANCE = void*;
using LPSTR = char*;

// The application's entry function; returns the program's exit status.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
