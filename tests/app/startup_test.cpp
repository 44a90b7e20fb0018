// The whole start-up, RunProgram to its result, in this process: a normal
// run, a failure of the window's construction that is an Exception, and one
// that is not. The error box is the real one, answered through its button.

#include "ChildProcess.h"
#include "Files.h"
#include "StartupWatcher.h"

#include "process/Startup.h"

#include <gtest/gtest.h>

#include <QMessageBox>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ITEMLIST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ITEMLIST_ASAN 1
#endif
#endif
#ifdef ITEMLIST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

using testfiles::SettingsFile;

namespace {

using testchild::addressSanitizer;
using testchild::capAddressSpace;

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { SettingsFile::Remove(); }
    void TearDown() override { SettingsFile::Remove(); }
};

TEST_F(StartupTest, ClosingTheWindowEndsTheRunAndSaves)
{
    SettingsFile::WriteValue("alpha ; beta");
    StartupWatcher watcher(/*closeMainWindow=*/true);

    EXPECT_EQ(RunProgram(), 0);

    EXPECT_EQ(watcher.shownWindows, QStringList{"Form1"});
    EXPECT_TRUE(watcher.boxTexts.isEmpty());
    EXPECT_EQ(SettingsFile::Read(), "[Last Used Items]\nString=alpha;beta\n");
}

TEST_F(StartupTest, AnExceptionShowsItsMessageAndTheWindowNever)
{
    // A settings "file" that is a folder cannot be read: the window's
    // construction throws an Exception naming the path.
    const std::filesystem::path folder = SettingsFile::Path();
    std::filesystem::create_directory(folder);
    { std::ofstream(folder / "inside") << "kept"; }
    struct stat before {};
    ASSERT_EQ(::stat(folder.c_str(), &before), 0);

    StartupWatcher watcher(/*closeMainWindow=*/false);
    EXPECT_EQ(RunProgram(), 0);

    ASSERT_EQ(watcher.boxTexts.size(), 1);
    EXPECT_TRUE(watcher.boxTexts[0].contains(QString::fromStdString(folder.string()))) << watcher.boxTexts[0].toStdString();
    EXPECT_FALSE(watcher.boxTexts[0].isEmpty());
    EXPECT_EQ(watcher.boxIcons[0], QMessageBox::Critical);
    EXPECT_EQ(watcher.shownWindows, QStringList{"QMessageBox"});

    struct stat after {};
    ASSERT_EQ(::stat(folder.c_str(), &after), 0);
    EXPECT_TRUE(S_ISDIR(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    std::vector<std::filesystem::path> entries(std::filesystem::directory_iterator(folder), {});
    EXPECT_EQ(entries, std::vector<std::filesystem::path>{folder / "inside"});
}

// The process's address space in use now, in bytes.
// Runs the program with the address space capped a little above what the
// process uses now, so that splitting the stored list runs out of memory
// inside the list's own operations, which report it as EOutOfMemory.
// Reports on standard error what was seen and ends the process; the caller
// reads the report.
[[noreturn]] void runOutOfMemory()
{
    if (!capAddressSpace(256u << 20)) {
        std::fprintf(stderr, "setrlimit failed\n");
        std::_Exit(1);
    }
    int result = -1;
    QStringList texts;
    QStringList shown;
    {
        StartupWatcher watcher(/*closeMainWindow=*/false);
        result = RunProgram();
        texts = watcher.boxTexts;
        shown = watcher.shownWindows;
    }
    std::fprintf(stderr, "result=%d boxes=%d message=[%s] shown=[%s]\n", result,
                 static_cast<int>(texts.size()), texts.value(0).toUtf8().constData(),
                 shown.join(QLatin1Char(',')).toUtf8().constData());
    std::fflush(stderr);
    std::_Exit(0);
}

// Not a StartupTest: the copy that runs the start-up must find the file as
// this test wrote it, not removed by a fixture.
TEST(StartupFailureTest, OutOfMemoryInTheListSaysSo)
{
    if (addressSanitizer)
        GTEST_SKIP() << "the address-space cap cannot be used with AddressSanitizer's shadow memory";
    // 64 million empty items: 64 MiB in the file, and an index of 256 MiB
    // (4 bytes an item) once split, more than the cap leaves.
    const String value(64u << 20, ';');
    const String contents = "[Last Used Items]\nString=" + value + "\n";
    // The copy that runs the start-up finds the file already written and
    // leaves it, so that its identity below is the one written here.
    if (SettingsFile::Read() != contents)
        SettingsFile::Write(contents);
    struct stat before {};
    ASSERT_EQ(::stat(SettingsFile::Path().c_str(), &before), 0);

    // The cap is set in a fresh copy of this test program, which runs this
    // test alone up to here and then the start-up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runOutOfMemory(), ::testing::ExitedWithCode(0),
                "result=0 boxes=1 message=\\[not enough memory to [a-z ]+\\] shown=\\[QMessageBox\\]");

    // A window whose construction failed is never saved.
    struct stat after {};
    ASSERT_EQ(::stat(SettingsFile::Path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(SettingsFile::Read() == contents);
    SettingsFile::Remove();
}

} // namespace
