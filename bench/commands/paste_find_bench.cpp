// Paste Items, Find and Copy All Items by their keys in the list, on the
// window that commands_bench.cpp loads and shows (--items=N).
//
//   Paste              Ctrl+V with 1,000,000 lines on the clipboard, half of
//                      them items of the list already, until the box that
//                      tells of the refused half has appeared; the paste is
//                      taken back afterwards, untimed
//   Find/<where>       F3 for a text that only the item above the selected
//                      one holds (0), so that the search goes round the
//                      whole list; Shift+F3 for one that only the item below
//                      holds (1), the same way back; F3 for a text that no
//                      item holds (2), until the box that says so appeared
//   CopyAll            Ctrl+Shift+C until the clipboard holds the list, with
//                      the peak memory growth over the bytes of the items
//                      (counter peak_growth); not run above 10,000,000 items
//
// Goals (in bench/commands/run.sh): a second for the paste, 100 ms for
// Find, 500 ms and 4 times the items' bytes for Copy All.

#include "CommandsBench.h"
#include "ProcessUsage.h"
#include "app/Unit1.h"
#include "listbox/ListBox.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>

#include <malloc.h>

namespace {

constexpr int pastedLines = 1'000'000;

// The list's own view with the focus, the middle item selected. The window
// is made active again first: the keys of the list's commands work only
// in the active window, and the offscreen platform, which has no window
// manager, does not give the activation back when a dialog closes.
int selectMiddle()
{
    QWidget* window = Form1->Window();
    if (!window->isActiveWindow()) {
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window);
    }
    return fromTheMiddle();
}

// Answers the next box as soon as it has appeared: shown and painted
// once; timer then stops.
void answerBoxOk(benchmark::State& state, const QElapsedTimer& timer, int& answered)
{
    answerNextDialog([&state, &timer, &answered](QDialog& dialog) {
        dialog.repaint();
        record(state, timer);
        ++answered;
        if (auto* box = qobject_cast<QMessageBox*>(&dialog); box != nullptr && box->button(QMessageBox::Ok))
            box->button(QMessageBox::Ok)->click();
        else
            dialog.reject();
    });
}

void Paste(benchmark::State& state)
{
    TListBox* list = Form1->ListBox1;
    const int before = list->Count();
    // Every other line is an item, taken from all over the list; the others
    // are new.
    QString text;
    text.reserve(pastedLines * 16);
    for (int i = 0; i < pastedLines; ++i) {
        const String line = i % 2 == 0 ? String(list->Items->Strings(int(std::int64_t(i) * before / pastedLines)))
                                       : "pasted " + std::to_string(i);
        text += QString::fromStdString(line);
        text += QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
    text.clear();
    settle();
    int answered = 0;
    int added = 0;
    for (auto _ : state) {
        selectMiddle();
        QElapsedTimer timer;
        answerBoxOk(state, timer, answered);
        timer.start();
        QTest::keyClick(list->View(), Qt::Key_V, Qt::ControlModifier);
        settle();
        added += list->Count() - before == pastedLines / 2 ? 1 : 0;
        list->Undo();
        settle();
    }
    check(answered == state.iterations(), state, "the paste showed no box of refused lines");
    check(added == state.iterations() && list->Count() == before, state, "the paste did not add the new half");
    QApplication::clipboard()->clear();
    settle();
}

// Answers the next message box with OK once it is open; other dialogs are
// left to their own answer.
void answerNextBox()
{
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->button(QMessageBox::Ok) != nullptr)
            box->button(QMessageBox::Ok)->click();
        else
            answerNextBox();
    });
}

// Searches for text once through the dialog, so that F3 looks for it; the
// box that says where nothing holds it is answered too.
void searchOnce(const String& text, bool nothingHoldsIt)
{
    selectMiddle();
    answerNextDialog(enterValue(text));
    if (nothingHoldsIt)
        answerNextBox();
    QTest::keyClick(Form1->ListBox1->View(), Qt::Key_F, Qt::ControlModifier);
    settle();
}

void Find(benchmark::State& state)
{
    const int where = int(state.range(0));
    TListBox* list = Form1->ListBox1;
    const int middle = selectMiddle();
    // Item texts hold digits and "x" alone.
    const int holder = where == 0 ? middle - 1 : middle + 1;
    const String kept(list->Items->Strings(holder));
    if (where != 2)
        list->Items->SetStrings(holder, "the Needle here");
    searchOnce(where == 2 ? "nowhere" : "needle", where == 2);
    int found = 0;
    int answered = 0;
    for (auto _ : state) {
        selectMiddle();
        QElapsedTimer timer;
        if (where == 2)
            answerBoxOk(state, timer, answered);
        timer.start();
        QTest::keyClick(list->View(), Qt::Key_F3, where == 1 ? Qt::ShiftModifier : Qt::NoModifier);
        settle();
        if (where != 2)
            record(state, timer);
        found += list->ItemIndex() == (where == 2 ? middle : holder) ? 1 : 0;
    }
    if (where != 2)
        list->Items->SetStrings(holder, kept);
    settle();
    check(found == state.iterations(), state, "Find selected another item");
    check(where != 2 || answered == state.iterations(), state, "no box said that nothing was found");
}

void CopyAll(benchmark::State& state)
{
    TListBox* list = Form1->ListBox1;
    const double bytes = double(list->Items->JoinedLength());
    double peakGrowth = 0;
    bool counted = true;
    int copied = 0;
    for (auto _ : state) {
        QApplication::clipboard()->clear();
        selectMiddle();
        // Memory the allocator holds free would take the copy unseen: it
        // goes back to the system first, so that the peak shows the copy.
        ::malloc_trim(0);
        const bool reset = usage::RestartPeak();
        const double held = usage::StatusBytes("VmRSS");
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(list->View(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        record(state, timer);
        counted &= reset;
        peakGrowth = std::max(peakGrowth, (usage::StatusBytes("VmHWM") - held) / bytes);
        copied += QApplication::clipboard()->text().size() == qsizetype(bytes) ? 1 : 0;
    }
    check(copied == state.iterations(), state, "the clipboard does not hold the whole list");
    check(counted, state, "the peak memory could not be read");
    state.counters["peak_growth"] = peakGrowth;
    QApplication::clipboard()->clear();
    settle();
}

BENCHMARK(Paste)->Apply(timedPress);
BENCHMARK(Find)->Apply(timedPress)->ArgName("above_below_none")->DenseRange(0, 2);

} // namespace

void RegisterCopyAll()
{
    // The whole list as text on the clipboard, twice its bytes as
    // characters: at a hundred million items some 3 GB a press.
    if (itemCount <= 10'000'000)
        benchmark::RegisterBenchmark("CopyAll", CopyAll)->Apply(timedPress);
}
