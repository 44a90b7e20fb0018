/*
 * Makes the global application object before WinMain runs, and destroys its forms before the
 * object itself.
 */
#include "Startup.h"

#include "Application.h"
#include "WinMain.h"

int RunProgram()
{
    Application = new TApplication;
    char noCommandLine[] = "";
    const int result = WinMain(nullptr, nullptr, noCommandLine, 0);
    Application->DestroyForms();
    delete Application;
    Application = nullptr;
    return result;
}
