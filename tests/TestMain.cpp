#include "support/KeptScratch.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

int main(int argc, char** argv)
{
    RunUnderKeeper(argv);
    // The list box is a real widget; no test needs a screen.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // Without a runtime folder Qt makes /tmp/runtime-<user> and leaves it:
    // a private one goes with this program. A copy started by a test (a
    // death test's, a forked child's) inherits it and leaves it alone.
    std::unique_ptr<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/itemlist-runtime-XXXXXX"));
        if (runtime->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
