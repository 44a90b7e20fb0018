#pragma once

// Runs the program inside an existing QApplication: makes the application
// object, calls WinMain, then destroys the application object and with it
// the windows, reporting a failure there. Returns WinMain's result.
int RunProgram();
