#include "Application.h"

#include "Dispatch.h"
#include "DisplayLoss.h"
#include "Form.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSessionManager>

#include <cstdio>

TApplication* Application = nullptr;

TApplication::TApplication() : TComponent(nullptr) {}

void TApplication::Initialize()
{
    // The program's icon, compiled in as the resource MAINICON.
    // Its format is named, so no image plugin is asked to guess it.
    QApplication::setWindowIcon(QIcon(QPixmap(QStringLiteral(":/MAINICON"), "XPM")));
}

void TApplication::Run()
{
    if (mainForm_ == nullptr)
        return;
    // Qt sends SaveYourselfDone to the session manager when this returns,
    // and then the session may end at once: the list is saved here. The run
    // goes on, since the logout may still be cancelled; the session
    // manager's Die then quits the application, which closes its windows.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, [this](QSessionManager&) { SaveState(); });
    DisplayLoss::Arm([this] {
        ReportToStderrOnly();
        SaveState();
    });
    mainForm_->Show();
    QApplication::exec();
}

void TApplication::SaveState()
{
    for (TComponent* component : Components()) {
        auto* form = dynamic_cast<TForm*>(component);
        if (form == nullptr || !form->OnSaveState)
            continue;
        try {
            form->OnSaveState();
        } catch (const Exception& E) {
            ReportFailure(E);
        } catch (...) {
            ReportFailure(Exception("the window failed to save"));
        }
    }
}

void TApplication::ShowException(const Exception& E)
{
    ShowErrorBox(E);
}

void TApplication::DestroyForms()
{
    mainForm_ = nullptr;
    while (!Components().empty()) {
        try {
            // Destroying the last one removes it from the list, whether its
            // destructor finishes or throws.
            delete Components().back();
        } catch (const Exception& E) {
            std::fprintf(stderr, "itemlist: %s\n", E.Message.c_str());
            ShowException(E);
        } catch (...) {
            std::fprintf(stderr, "itemlist: the window failed while closing\n");
            ShowException(Exception(""));
        }
    }
}
