#pragma once

#include "controls/Component.h"
#include "core/Exception.h"

class TForm;

// The application object: it creates and owns the program's windows, runs
// the message loop and reports failures in the error box.
class TApplication : public TComponent {
public:
    // An application whose windows show the XPM image icon, or Qt's
    // default icon when there is none.
    explicit TApplication(const char* const* icon = nullptr);

    // Prepares the application object: sets the windows' icon.
    void Initialize();

    // Makes a window of class T owned by the application and stores it in
    // *reference; the first window made is the main window. A failure of
    // T's constructor passes on, and nothing is stored.
    template <class T>
    void CreateForm(T** reference)
    {
        T* form = new T(this);
        *reference = form;
        if (mainForm_ == nullptr)
            mainForm_ = form;
    }

    // Shows the main window and runs the message loop until it is closed,
    // or until a stop signal ends it (StopSignals). At logout, when the
    // session manager asks for the program's data, the windows save what
    // they keep (SaveState) and the run goes on until the session ends it. Where the display goes away, the windows save
    // without it and the process ends with 0 (DisplayLoss).
    void Run();

    // Has each window run its OnSaveState. A failure is written to
    // standard error and shown in the error box, and the other windows
    // still save.
    void SaveState();

    // Writes E's message to standard error, shows it in a modal error box
    // and returns once that has been dismissed.
    void ShowException(const Exception& E);

    // Has each window, the last made first, run its OnSaveState and then
    // destroys it. A failed save is written to standard error and shown in
    // the error box; it never ends the program, and the window is destroyed
    // all the same.
    void DestroyForms();

private:
    const char* const* icon_;
    TForm* mainForm_ = nullptr;
};

// The one application object, made by the program's start-up before it
// calls WinMain.
extern TApplication* Application;
