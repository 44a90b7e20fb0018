/*
 * Runs WinMain within the application object's lifetime, and destroys the forms before
 * display-loss handling is disarmed.
 */
#include "process/Startup.h"

#include "process/Application.h"
#include "process/DisplayLoss.h"
#include "process/WinMain.h"

int RunProgram()
{
    Application = new TApplication(MainIcon);
    char noCommandLine[] = "";
    const int result = WinMain(nullptr, nullptr, noCommandLine, 0);
    DisplayLoss::Ending();
    Application->DestroyForms();
    // May not return: if another thread's end is waiting, the status is 0, whatever result holds.
    DisplayLoss::Disarm();
    delete Application;
    Application = nullptr;
    return result;
}
