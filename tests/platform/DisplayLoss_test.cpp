// When the display goes, Qt's platform plugins end the process themselves:
// the X11 one with exit(1), the Wayland one with _exit(1), from the main
// thread and from its event thread. An armed run saves first, once and on
// the main thread, and ends with 0; outside the run, and in a forked
// child, the process ends as it was told. Each row runs in a process of
// its own (a death test).

#include "process/DisplayLoss.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The save of a row that expects one: it says on which thread it ran.
void reportingSave()
{
    std::fputs(gettid() == getpid() ? "SAVE-STEP on the main thread\n" : "SAVE-STEP on another thread\n", stderr);
}

// The save of a row that expects none: it ends the process with 99.
void forbiddenSave()
{
    syscall(SYS_exit_group, 99);
}

// Our line, then the save's line, and nothing after: the save ran once.
const char* const savedOnce =
    "the connection to the display broke; the list is saved and the program ends\n"
    "SAVE-STEP on the main thread\n$";

struct Ending {
    const char* name;
    std::function<void()> save;
    std::function<void()> end;
    int status;
    const char* output;
};

const Ending endings[] = {
    {"exit on the main thread, as the X11 plugin's, saves and ends with 0", reportingSave,
     [] { std::exit(1); }, 0, savedOnce},
    {"_exit on the main thread, as the Wayland plugin's, saves and ends with 0", reportingSave,
     [] { _exit(1); }, 0, savedOnce},
    {"_exit on another thread has the main thread save, between two events", reportingSave,
     [] {
         std::thread([] { _exit(1); }).detach();
         QCoreApplication::exec();
     },
     0, savedOnce},
    {"_exit on both threads saves once", reportingSave,
     [] {
         std::thread([] { _exit(1); }).detach();
         _exit(1);
     },
     0, savedOnce},
    {"_exit once the loop has ended saves nothing more and ends with 0", forbiddenSave,
     [] {
         DisplayLoss::Ending();
         _exit(1);
     },
     0, ""},
    {"_exit on another thread once the loop has ended waits for the run's end, which ends with 0",
     forbiddenSave,
     [] {
         DisplayLoss::Ending();
         static std::atomic<bool> calling{false};
         std::thread([] {
             calling = true;
             _exit(1);
         }).detach();
         // As the windows' destruction takes its time: the thread is in
         // its _exit by then.
         while (!calling)
             std::this_thread::yield();
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         DisplayLoss::Disarm();
         std::fputs("the run went on to its end\n", stderr);
         std::exit(1);
     },
     0, ""},
    {"a forked child's _exit ends the child as asked, and saves nothing", forbiddenSave,
     [] {
         const pid_t child = fork();
         if (child == 0)
             _exit(3);
         int status = 0;
         waitpid(child, &status, 0);
         DisplayLoss::Disarm();
         _exit(WIFEXITED(status) && WEXITSTATUS(status) == 3 ? 42 : 1);
     },
     42, ""},
    {"_exit after the run ends the process as asked", forbiddenSave,
     [] {
         DisplayLoss::Disarm();
         _exit(5);
     },
     5, ""},
};

TEST(DisplayLossTest, AForcedEndOfTheRunSavesOnceOnTheMainThread)
{
    // A fresh process for each row: it starts with the test program's own
    // QApplication, and no thread of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        EXPECT_EXIT(
            {
                DisplayLoss::Arm("the list", ending.save);
                ending.end();
            },
            ::testing::ExitedWithCode(ending.status), ending.output);
    }
}

} // namespace
