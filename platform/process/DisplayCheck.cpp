#include "process/DisplayCheck.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

struct HeldMessage {
    QtMsgType type;
    // A message's context points at static texts (the file, function and
    // category names), which stay valid after it is delivered.
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
const char* program = "";
std::vector<HeldMessage> held;

// What Qt was given to try, as the failure's line names it.
std::string platformTried;

// The line that says which platform Qt could not start.
std::string failureLine()
{
    std::string line = std::string(program) + ": cannot open the window: Qt could not start ";
    if (!platformTried.empty())
        return line + "the platform \"" + platformTried + "\"\n";
    const char* variable = std::getenv("QT_QPA_PLATFORM");
    if (variable != nullptr && *variable != '\0')
        return line + "the platform \"" + variable + "\" (QT_QPA_PLATFORM)\n";
    return line + "a platform for the displays that answered\n";
}

void deliver(const HeldMessage& message)
{
    const QMessageLogContext context(message.file, message.line, message.function, message.category);
    previousHandler(message.type, context, message.text);
}

void hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        held.push_back({type, context.file, context.line, context.function, context.category, text});
        return;
    }
    // What Qt said before says why; its failure itself only advises to
    // reinstall the program.
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& message : held)
        deliver(message);
    std::fputs(failureLine().c_str(), stderr);
    std::fflush(nullptr);
    // The QApplication is half made: nothing of it may run again, and
    // there is nothing of the program's to save yet.
    _exit(0);
}

} // namespace

DisplayCheck::DisplayCheck(const char* programName, std::string platform)
{
    program = programName;
    platformTried = std::move(platform);
    previousHandler = qInstallMessageHandler(hold);
}

DisplayCheck::~DisplayCheck()
{
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& message : held)
        deliver(message);
    held.clear();
}
