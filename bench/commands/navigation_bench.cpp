// The list on 1,000,000 and on 10,000,000 items (--items=N) as a keyboard
// and a wheel move through it, and the confirmation of Delete for a long
// item, on the window that commands_bench.cpp loads and shows.
//
//   Key/<key>          a key pressed in the list: Up, Down, PageUp,
//                      PageDown, Home, End, from the middle item
//   Wheel/<way>        one notch of the wheel over the list, down or up,
//                      from the middle
//   Letter/<where>     a letter typed in the list from the middle item,
//                      which no item starts with, or only the item above
//   Confirm/<length>   Delete pressed on an item of 5 or 1,000,000
//                      characters, until its confirmation has been painted
//
// Each repetition times one press and the event processing it leaves
// behind; what puts the list back between presses is not timed. Goals (in
// bench/commands/run.sh): for the keys and the wheel one frame (16 ms) at
// 1,000,000 items and 100 ms at 10,000,000; 100 ms for the confirmation to
// appear at either size.

#include "CommandsBench.h"
#include "listbox/ListBox.h"
#include "app/Unit1.h"
#include "controls/Button.h"

#include <QElapsedTimer>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <string>

namespace {

constexpr Qt::Key keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};

void Key(benchmark::State& state)
{
    const Qt::Key key = keys[state.range(0)];
    QListView* view = Form1->ListBox1->View();
    int moved = 0;
    for (auto _ : state) {
        const int middle = fromTheMiddle();
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(view, key);
        settle();
        record(state, timer);
        moved += Form1->ListBox1->ItemIndex() != middle ? 1 : 0;
    }
    check(moved == state.iterations(), state, "the key did not move the selection");
}

void Wheel(benchmark::State& state)
{
    const int notch = state.range(0) == 0 ? -120 : 120; // down, up
    QListView* view = Form1->ListBox1->View();
    QWidget* viewport = view->viewport();
    int scrolled = 0;
    for (auto _ : state) {
        fromTheMiddle();
        const int top = view->verticalScrollBar()->value();
        const QPointF at = QRectF(viewport->rect()).center();
        QElapsedTimer timer;
        timer.start();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        settle();
        record(state, timer);
        scrolled += view->verticalScrollBar()->value() != top ? 1 : 0;
    }
    check(scrolled == state.iterations(), state, "the wheel did not scroll the list");
}

void Letter(benchmark::State& state)
{
    // "z", which no item starts with, or which only the item above the
    // selected one does, so that the search goes round the whole list.
    const bool above = state.range(0) == 1;
    TListBox* list = Form1->ListBox1;
    QListView* view = list->View();
    const int middle = list->Count() / 2;
    const String kept(list->Items->Strings(middle - 1));
    if (above)
        list->Items->SetStrings(middle - 1, "zebra");
    int landed = 0;
    for (auto _ : state) {
        // A new search, not one that goes on from the last key; it moves
        // the selection on, so the middle is selected after it.
        view->keyboardSearch(QString());
        fromTheMiddle();
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(view, Qt::Key_Z);
        settle();
        record(state, timer);
        landed += list->ItemIndex() == (above ? middle - 1 : middle) ? 1 : 0;
    }
    list->Items->SetStrings(middle - 1, kept);
    settle();
    check(landed == state.iterations(), state, "the letter selected another item");
}

void Confirm(benchmark::State& state)
{
    TListBox* list = Form1->ListBox1;
    const int at = list->Count() / 2;
    const String kept(list->Items->Strings(at));
    list->Items->SetStrings(at, String(static_cast<std::size_t>(state.range(0)) - 3, 'x') + "end");
    int asked = 0;
    for (auto _ : state) {
        list->SetItemIndex(at);
        settle();
        QElapsedTimer timer;
        answerNextDialog([&](QDialog& dialog) {
            // Appeared: shown, and painted once.
            dialog.repaint();
            record(state, timer);
            ++asked;
            static_cast<QMessageBox&>(dialog).button(QMessageBox::No)->click();
        });
        timer.start();
        Form1->DeleteButton->View()->click();
        settle();
    }
    check(asked == state.iterations() && list->Items->Strings(at).size() == static_cast<std::size_t>(state.range(0)), state,
          "the confirmation was not answered No");
    list->Items->SetStrings(at, kept);
    settle();
}

// One press per repetition, timed by the benchmark itself.
BENCHMARK(Key)->Apply(timedPress)->ArgName("up_down_pageup_pagedown_home_end")->DenseRange(0, 5);
BENCHMARK(Wheel)->Apply(timedPress)->ArgName("down_up")->DenseRange(0, 1);
BENCHMARK(Letter)->Apply(timedPress)->ArgName("none_above")->DenseRange(0, 1);
BENCHMARK(Confirm)->Apply(timedPress)->ArgName("length")->Arg(5)->Arg(1'000'000);

} // namespace
