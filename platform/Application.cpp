#include "Application.h"

#include "Dispatch.h"
#include "Form.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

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
    mainForm_->Show();
    QApplication::exec();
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
