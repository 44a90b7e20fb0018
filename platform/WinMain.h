#pragma once

// The program's entry function, which the start-up calls once the
// application object exists. Its arguments are those of a Windows program's
// entry point; the program uses none of them.
using HINSTANCE = void*;
using LPSTR = char*;

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
