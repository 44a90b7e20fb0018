// The list's own commands on the window that commands_bench.cpp loads and
// shows (1,000,000 items, or --items=N), each run through its menu entry's
// action, as its key and its entry run it, with the event processing it
// leaves behind:
//
//   MoveToTop/<where>, MoveToBottom/<where>
//                      the selected item in the middle or at the bottom (to
//                      the top), at the top or in the middle (to the bottom)
//   ContextMenu        a right-click on the middle item, until the menu has
//                      shown
//   Undo/<command>     the command below taken back (not timed: the command)
//   Redo/<command>     the command done again after its undo
//   Drop               an item dropped from the top below the last one
//   DragFrame/<where>  a drag over the list: the pointer moved in its middle,
//                      and one step of its scrolling at its bottom edge,
//                      each with the paint it leaves
//
// The commands that Undo and Redo take: New (accepted), Edit of the middle
// item, Delete of the top and of the bottom item, Up and Down of the middle
// item, Move to Top of the bottom item, Move to Bottom of the top item, and
// the drop. Undo also checks what the step holds: the bytes of the one text
// it gives back, no more (counters step_bytes, item_bytes).
//
// Goals (bench/commands/run.sh): those of the commands, a median of one
// frame (16 ms) at 1,000,000 items, a median and a slowest press of 100 ms
// at 10,000,000 and a median of 100 ms at 100,000,000; one frame for a
// drag's frame at every size.

#include "CommandsBench.h"
#include "listbox/ListBoxView.h"
#include "controls/MenuItem.h"
#include "controls/PopupMenu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>

#include <memory>

namespace {

TListBox* list() { return Form1->ListBox1; }
ListBoxView* view() { return Form1->ListBox1->View(); }

void run(TMenuItem* entry)
{
    entry->Action()->trigger();
    settle();
}

// ------------------------------------------------- Move to Top, to Bottom

// The selected item at state's place moved by entry, whose place for it
// target gives.
void moveBy(benchmark::State& state, TMenuItem* entry, int (*target)())
{
    const int from = indexAt(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        select(from);
        state.ResumeTiming();
        run(entry);
    }
    check(list()->ItemIndex() == target(), state, "the selection did not follow");
}

void MoveToTop(benchmark::State& state)
{
    moveBy(state, Form1->MoveToTopItem, [] { return 0; });
}

void MoveToBottom(benchmark::State& state)
{
    moveBy(state, Form1->MoveToBottomItem, [] { return list()->Count() - 1; });
}

// ------------------------------------------------------------- the menu

void ContextMenu(benchmark::State& state)
{
    QMenu* menu = Form1->PopupMenu1->View();
    const QPoint at = view()->viewport()->rect().center();
    int shown = 0;
    for (auto _ : state) {
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, view()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view()->viewport(), &click);
        settle();
        state.PauseTiming();
        shown += menu->isVisible() ? 1 : 0;
        menu->hide();
        settle();
        state.ResumeTiming();
    }
    check(shown == state.iterations(), state, "the menu did not show");
}

// -------------------------------------------------------------- the drop

// Drops the item at from where the list shows gap, its boundary nearest
// the viewport's y; returns whether the list took it.
bool dropAt(int from, int y)
{
    const std::unique_ptr<QMimeData> data(view()->dragData(from));
    const QPoint at(20, y);
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &enter);
    QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &drop);
    settle();
    return drop.isAccepted();
}

// The top item below the last, the list scrolled to its end first as the
// drag would have scrolled it.
bool dropTopAtTheBottom(benchmark::State* state)
{
    if (state != nullptr)
        state->PauseTiming();
    select(0);
    view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
    settle();
    const int below = view()->viewport()->height() - 2;
    if (state != nullptr)
        state->ResumeTiming();
    return dropAt(0, below);
}

void Drop(benchmark::State& state)
{
    int taken = 0;
    for (auto _ : state)
        taken += dropTopAtTheBottom(&state) ? 1 : 0;
    check(taken == state.iterations() && list()->ItemIndex() == list()->Count() - 1, state,
          "the drop did not move the item to the bottom");
}

// -------------------------------------------------------- Undo and Redo

// A command that Undo and Redo take: the item it acts on (0 the top, 1
// the middle, 2 the bottom; -1 for none selected first), and whether its
// step holds that item's text, which it gives back.
struct Command {
    int where;
    void (*act)();
    bool givesTextBack;
};

void press(TButton* button) { button->View()->click(); }

void deleteYes()
{
    answerNextDialog(pressYes);
    press(Form1->DeleteButton);
}

const Command commands[] = {
    {-1,
     [] {
         answerNextDialog(enterValue("new " + std::to_string(++fresh)));
         press(Form1->NewButton);
     },
     false},
    {1,
     [] {
         answerNextDialog(enterValue("edited " + std::to_string(++fresh)));
         press(Form1->EditButton);
     },
     true},
    {0, deleteYes, true},
    {2, deleteYes, true},
    {1, [] { press(Form1->UpButton); }, false},
    {1, [] { press(Form1->DownButton); }, false},
    {2, [] { run(Form1->MoveToTopItem); }, false},
    {0, [] { run(Form1->MoveToBottomItem); }, false},
    {-1, [] { dropTopAtTheBottom(nullptr); }, false},
};

// Runs command untimed; returns whether its step holds the bytes it must
// and no more.
bool prepare(benchmark::State& state, const Command& command)
{
    state.PauseTiming();
    const std::size_t wanted =
        command.givesTextBack ? list()->Items->Strings(indexAt(command.where)).size() : std::size_t{0};
    if (command.where >= 0)
        select(indexAt(command.where));
    command.act();
    settle();
    const std::size_t held = list()->History().CanUndo() ? list()->History().NextUndo().Bytes : 0;
    state.counters["step_bytes"] = static_cast<double>(held);
    state.counters["item_bytes"] = static_cast<double>(wanted);
    state.ResumeTiming();
    return held == wanted && list()->History().CanUndo();
}

void Undo(benchmark::State& state)
{
    const Command& command = commands[state.range(0)];
    bool kept = true;
    int undone = 0;
    for (auto _ : state) {
        kept &= prepare(state, command);
        run(Form1->UndoItem);
        state.PauseTiming();
        undone += list()->History().CanRedo() ? 1 : 0;
        state.ResumeTiming();
    }
    check(kept, state, "a step held other bytes than the text it gives back");
    check(undone == state.iterations(), state, "nothing was undone");
    refill();
}

void Redo(benchmark::State& state)
{
    const Command& command = commands[state.range(0)];
    int redone = 0;
    for (auto _ : state) {
        prepare(state, command);
        state.PauseTiming();
        run(Form1->UndoItem);
        state.ResumeTiming();
        run(Form1->RedoItem);
        state.PauseTiming();
        redone += list()->History().CanUndo() && !list()->History().CanRedo() ? 1 : 0;
        state.ResumeTiming();
    }
    check(redone == state.iterations(), state, "nothing was redone");
    refill();
}

// ---------------------------------------------------------- a drag's frame

void DragFrame(benchmark::State& state)
{
    const bool atTheEdge = state.range(0) == 1;
    select(indexAt(1));
    const std::unique_ptr<QMimeData> data(view()->dragData(indexAt(1)));
    QWidget* viewport = view()->viewport();
    const int middle = viewport->height() / 2;
    const auto over = [&](int y) {
        QDragMoveEvent move(QPoint(20, y), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    };
    QDragEnterEvent enter(QPoint(20, middle), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    settle();
    int framed = 0;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        if (!atTheEdge) {
            // A row's height up and down in turn, which moves the line.
            const int before = view()->shownGap();
            timer.start();
            over(middle + (++step % 2 == 0 ? 1 : -1) * view()->sizeHintForRow(0));
            settle();
            record(state, timer);
            framed += view()->shownGap() != before ? 1 : 0;
            continue;
        }
        // Held at the edge, the list scrolls by a timer: the frame is the
        // event processing in which it scrolled, and the paint after it.
        over(viewport->height() - 2);
        const int top = view()->verticalScrollBar()->value();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 1000) {
            timer.start();
            QCoreApplication::processEvents();
            if (view()->verticalScrollBar()->value() != top) {
                settle();
                record(state, timer);
                ++framed;
                break;
            }
        }
        over(middle); // away from the edge, the scrolling stops
        settle();
    }
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    settle();
    check(framed == state.iterations(), state, "the drag did not move the line or scroll the list");
}

// The top item cannot go to the top, nor the bottom one to the bottom: their
// entries are off there.
BENCHMARK(MoveToTop)->Apply(pressOnce)->ArgName("top_middle_bottom")->Arg(1)->Arg(2);
BENCHMARK(MoveToBottom)->Apply(pressOnce)->ArgName("top_middle_bottom")->Arg(0)->Arg(1);
BENCHMARK(ContextMenu)->Apply(pressOnce);
BENCHMARK(Drop)->Apply(pressOnce);
BENCHMARK(Undo)->Apply(pressOnce)->ArgName("command")->DenseRange(0, 8);
BENCHMARK(Redo)->Apply(pressOnce)->ArgName("command")->DenseRange(0, 8);
BENCHMARK(DragFrame)->Apply(timedPress)->ArgName("middle_edge")->DenseRange(0, 1);

} // namespace
