#pragma once

// What the command benchmarks share: the wait for what a press leaves to
// the event loop, the check of what a press did, the answer to a dialog,
// and one press per repetition.

#include "app/Unit1.h"
#include "listbox/ListBox.h"
#include "core/Text.h"
#include "dialogs/LineField.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// The number of items the window holds (--items), and a counter that
// numbers the texts the benchmarks add, so that each is new.
extern int itemCount;
extern int fresh;

// Puts items back until the window holds itemCount again, so that every
// press meets all of them.
void refill();

// Registers Copy All Items where the list is short enough to be copied
// 31 times (paste_find_bench.cpp).
void RegisterCopyAll();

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

// The index of the item at the top (0), in the middle (1) or at the
// bottom (2) of the window's list.
inline int indexAt(int where)
{
    const int count = Form1->ListBox1->Count();
    return where == 0 ? 0 : where == 1 ? count / 2 : count - 1;
}

// Selects the middle item and shows it, with the list's focus; returns
// its index.
inline int fromTheMiddle()
{
    TListBox* list = Form1->ListBox1;
    const int middle = list->Count() / 2;
    list->View()->setFocus();
    list->SetItemIndex(middle);
    settle();
    return middle;
}

inline void select(int index)
{
    Form1->ListBox1->SetItemIndex(index);
    settle();
}

inline void pressYes(QDialog& dialog)
{
    static_cast<QMessageBox&>(dialog).button(QMessageBox::Yes)->click();
}

// Types value into an input dialog's field and accepts it.
inline std::function<void(QDialog&)> enterValue(const String& value)
{
    return [value](QDialog& dialog) {
        dialog.findChild<LineField*>()->setText(QString::fromStdString(value));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };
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

// One press per repetition, which times itself with record.
inline void timedPress(benchmark::internal::Benchmark* b)
{
    onePressPerRepetition(b);
    b->UseManualTime();
}

// Gives a press that times itself the time timer has run.
inline void record(benchmark::State& state, const QElapsedTimer& timer)
{
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::nanoseconds(timer.nsecsElapsed())).count());
}
