#include "process/Application.h"

#include "screen/Dispatch.h"
#include "process/DisplayLoss.h"
#include "form/Form.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSessionManager>

TApplication* Application = nullptr;

TApplication::TApplication(const char* const* icon) : TComponent(nullptr), icon_(icon) {}

void TApplication::Initialize()
{
    // The icon is read from its compiled-in lines by QImage itself: any
    // QImageReader, even one told the format, first reads the metadata of
    // every image plugin to see whether one of them reads XPM.
    if (icon_ != nullptr)
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(QImage(icon_))));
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
    DisplayLoss::Arm(mainForm_->SavedWhat, [this] {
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
    // Also on standard error, where a start from a terminal can be read
    // after the box has gone.
    ReportFailure(E);
}

void TApplication::DestroyForms()
{
    mainForm_ = nullptr;
    while (!Components().empty()) {
        TComponent* last = Components().back();
        auto* form = dynamic_cast<TForm*>(last);
        try {
            if (form != nullptr && form->OnSaveState)
                form->OnSaveState();
        } catch (const Exception& E) {
            ReportFailure(E);
        } catch (...) {
            // The box shows an empty message, as for any failure that is
            // not an Exception; standard error says where it came from.
            WriteToStderr(Exception("the window failed while closing"));
            if (!ReportingToStderrOnly())
                ShowException(Exception(""));
        }
        // Destroying it removes it from the list.
        delete last;
    }
}
