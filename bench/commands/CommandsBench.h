#pragma once

// What the command benchmarks share: the wait for what a press leaves to
// the event loop, the check of what a press did, the answer to a dialog,
// and one press per repetition.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

// Runs what the press left for the event loop: the view's delayed layout
// and the repaints it asked for.
inline void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Fails the benchmark, with what as its message, unless holds.
inline void check(bool holds, benchmark::State& state, const char* what)
{
    if (!holds)
        state.SkipWithError(what);
}

// Answers the next modal dialog as soon as it is open.
inline void answerNextDialog(std::function<void(QDialog&)> answer)
{
    QTimer::singleShot(0, [answer] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            answer(*dialog);
        else
            answerNextDialog(answer);
    });
}

// One press per repetition, with the median and the slowest; the clock is
// left to the caller. The file output keeps every press, so that one press
// whose check failed shows there (reporting aggregates only would drop it
// and keep a median).
inline void onePressPerRepetition(benchmark::internal::Benchmark* b)
{
    b->Iterations(1)->Repetitions(31)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);
    b->ComputeStatistics("max", [](const std::vector<double>& times) {
        return *std::max_element(times.begin(), times.end());
    });
}

// One press per repetition on the wall clock.
inline void pressOnce(benchmark::internal::Benchmark* b)
{
    onePressPerRepetition(b);
    b->UseRealTime();
}
