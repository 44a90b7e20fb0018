// New with a value of 50,000,000 bytes pasted into its field, on the window
// that commands_bench.cpp loads and shows. One press of New holds all of it:
// the value is put on the clipboard, New is clicked, Ctrl+V pastes it into
// the field, keys are pressed in the field one by one, the event loop then
// runs idle for a second with the dialog open, and Enter accepts.
//
//   NewLongValue  counters (bench/commands/run.sh holds them to their goals):
//     key_ms       median time from a key's press to its repaint done, over
//                  the keys below (goal: 100 ms)
//     key_max_ms   the slowest of them
//     paste_ms     Ctrl+V until its repaint is done (no goal)
//     idle_cpu     process CPU time over wall time during the idle second,
//                  in cores (goal: 0.05)
//     peak_growth  the process's peak resident memory during the press, less
//                  what it held before, over the value's bytes (goal: 4)
//
// The keys leave the value as it was pasted, so that the item the press
// adds must be those bytes exactly: a key that went astray fails the check.
// The figures come from the clock and from the kernel (/proc/self), not
// from the program.

#include "controls/Button.h"
#include "CommandsBench.h"
#include "listbox/ListBox.h"
#include "LongValue.h"
#include "ProcessUsage.h"
#include "app/Unit1.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t valueBytes = 50'000'000;

struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// What a user does in a long value; together they leave it unchanged.
const std::vector<Press> presses = [] {
    const std::vector<Press> round = {
        {Qt::Key_End, Qt::NoModifier},      {Qt::Key_X, Qt::NoModifier},
        {Qt::Key_Backspace, Qt::NoModifier}, {Qt::Key_Left, Qt::NoModifier},
        {Qt::Key_Right, Qt::NoModifier},    {Qt::Key_Home, Qt::NoModifier},
        {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Left, Qt::NoModifier},
        {Qt::Key_Delete, Qt::NoModifier},   {Qt::Key_Z, Qt::ControlModifier},
        {Qt::Key_Y, Qt::NoModifier},        {Qt::Key_Backspace, Qt::NoModifier},
    };
    std::vector<Press> all;
    for (int i = 0; i < 3; ++i)
        all.insert(all.end(), round.begin(), round.end());
    return all;
}();

double elapsedMs(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) * 1e-6; }

void NewLongValue(benchmark::State& state)
{
    const String value = LongValue(valueBytes);
    TListBox* list = Form1->ListBox1;
    const int before = list->Count();
    QApplication::clipboard()->setText(QString::fromStdString(value));
    settle();

    std::vector<double> keys;
    double pasteMs = 0;
    double idleCpu = -1;
    double peakGrowth = -1;
    for (auto _ : state) {
        const bool reset = usage::RestartPeak();
        const double held = usage::StatusBytes("VmRSS");
        answerNextDialog([&](QDialog& dialog) {
            for (int wait = 0; wait < 200 && !dialog.isActiveWindow(); ++wait)
                QTest::qWait(10);
            QWidget* field = QApplication::focusWidget();
            if (field == nullptr || field->window() != &dialog)
                return;
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            settle();
            pasteMs = elapsedMs(timer);
            for (const Press& press : presses) {
                timer.start();
                QTest::keyClick(field, press.key, press.modifiers);
                settle();
                keys.push_back(elapsedMs(timer));
            }
            const double cpu = usage::ProcessorSeconds();
            timer.start();
            QEventLoop idle;
            QTimer::singleShot(1000, &idle, &QEventLoop::quit);
            idle.exec();
            idleCpu = (usage::ProcessorSeconds() - cpu) / (elapsedMs(timer) * 1e-3);
            QTest::keyClick(field, Qt::Key_Return);
        });
        Form1->NewButton->View()->click();
        settle();
        if (reset)
            peakGrowth = (usage::StatusBytes("VmHWM") - held) / static_cast<double>(valueBytes);
    }

    check(list->Count() == before + 1 && list->Items->Strings(before) == value, state,
          "the item added is not the pasted value");
    check(keys.size() == presses.size(), state, "the keys did not reach the field");
    check(peakGrowth >= 0, state, "the peak memory could not be read");
    if (!keys.empty()) {
        std::sort(keys.begin(), keys.end());
        state.counters["key_ms"] = keys[keys.size() / 2];
        state.counters["key_max_ms"] = keys.back();
    }
    state.counters["paste_ms"] = pasteMs;
    state.counters["idle_cpu"] = idleCpu;
    state.counters["peak_growth"] = peakGrowth;
    if (list->Count() > before)
        list->Items->Delete(before);
    QApplication::clipboard()->clear();
    settle();
}

BENCHMARK(NewLongValue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
