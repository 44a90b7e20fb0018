#include "screen/Dispatch.h"

#include "screen/DisplayText.h"
#include "screen/Placement.h"
#include "core/SysUtils.h"

#include <QMessageBox>

#include <atomic>
#include <cstdio>

namespace {

// Set once no display is left: no widget may be touched after that.
std::atomic<bool> stderrOnly{false};

void showBox(const Exception& E)
{
    // The platform's default title: the program sets none of its own.
    OwnedDialog<QMessageBox> box;
    box.setIcon(QMessageBox::Critical);
    box.setText(DisplayText(E.Message));
    box.setStandardButtons(QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void DispatchEvent(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const Exception& E) {
        ShowErrorBox(E);
    } catch (...) {
        ShowErrorBox(Exception(""));
    }
}

void ShowErrorBox(const Exception& E)
{
    if (stderrOnly)
        WriteToStderr(E);
    else
        showBox(E);
}

void ReportFailure(const Exception& E)
{
    WriteToStderr(E);
    if (!stderrOnly)
        showBox(E);
}

void WriteToStderr(const Exception& E)
{
    std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(),
                 E.Message.empty() ? "a failure with no message" : E.Message.c_str());
}

void ReportToStderrOnly()
{
    stderrOnly = true;
}

bool ReportingToStderrOnly()
{
    return stderrOnly;
}
