// The stop signals and the write failures' signals are taken only where
// their action is still the default: a handler that something else in the
// process installed first (a sanitizer, a profiler's SIGPROF, a preloaded
// library) keeps the signal. One row for each way a signal is taken: by
// name, in the real-time range, among the write failures' signals. Each
// row runs in a process of its own (a death test).

#include "process/StopSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

extern "C" void handlerInstalledFirst(int)
{
    const char said[] = "the handler installed first ran\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, said, sizeof said - 1);
    syscall(SYS_exit_group, 7);
}

TEST(StopSignalsTest, ASignalHandledBeforeKeepsItsHandler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int handledFirst[] = {SIGTERM, SIGRTMIN, SIGPIPE};
    for (const int signal : handledFirst) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                struct sigaction first = {};
                first.sa_handler = handlerInstalledFirst;
                sigemptyset(&first.sa_mask);
                sigaction(signal, &first, nullptr);
                StopSignals::KeepWriteFailuresFromEnding();
                StopSignals::Install();
                raise(signal);
                std::fputs("the signal went to another handler\n", stderr);
                std::_Exit(1);
            },
            ::testing::ExitedWithCode(7), "the handler installed first ran\n$");
    }
}

} // namespace
