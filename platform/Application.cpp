#include "Application.h"

#include "Dispatch.h"
#include "DisplayLoss.h"
#include "Form.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QSessionManager>

TApplication* Application = nullptr;

TApplication::TApplication() : TComponent(nullptr) {}

void TApplication::Initialize()
{
    // The program's icon, compiled in as the resource MAINICON. Its format
    // is named and guessing is off: otherwise Qt loads every image plugin,
    // and the libraries they need, to ask each whether it reads the file.
    QImageReader reader(QStringLiteral(":/MAINICON"), "XPM");
    reader.setAutoDetectImageFormat(false);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(reader.read())));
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
            ReportFailure(E);
        } catch (...) {
            // The box shows an empty message, as for any failure that is
            // not an Exception; standard error says where it came from.
            WriteToStderr(Exception("the window failed while closing"));
            if (!ReportingToStderrOnly())
                ShowException(Exception(""));
        }
    }
}
