// The commands on a list of 1,000,000 items (or --items=N), each pressed
// through its real button of the real, shown main window. A dialog is answered at
// once by a zero-timer, so a press costs what the program does, not the
// user's time in the dialog; the making and showing of the dialog counts.
// Every press is timed together with the event processing it leaves behind
// (the view's delayed layout and its repaint), as one frame would.
//
//   Up/<where>, Down/<where>   the selected item at the top, in the middle
//                              or at the bottom
//   Delete/<where>             answered Yes
//   DeleteListWork/<where>     Delete's work on the list alone: Items->Delete,
//                              Repaint and the selection, no dialog
//   New                        a new value, accepted
//   NewListWork                IndexOf, Add and the scroll, no dialog
//   Edit                       the middle item changed, accepted
//   EditListWork               IndexOf, the write and the scroll, no dialog
//   ConfirmDialog, InputDialog the dialogs alone, answered at once
//   Update                     the list copied into the combo box
//   UpAfterUpdate              Up pressed first after an Update: the change
//                              that stops the two lists sharing their items
//   FirstDropDown              the combo box's list opened for the first time
//                              after an Update, as its arrow opens it
//
// One press per repetition: the medians over the repetitions are medians of
// single presses. bench/commands/run.sh prints them in ms against the goal
// of one frame, 16 ms, at a million items, and 100 ms at ten million.
// navigation_bench.cpp adds the keys and the wheel of the list, and the
// confirmation of a long item; journal_bench.cpp the time until a change
// is on the disk; paste_find_bench.cpp Paste Items, Find and Copy All
// Items. The window keeps the journal of its changes as the
// program's does, so that every press here pays for it; the run fails
// where its presses left no journal in the state folder.

#include "process/Application.h"
#include "controls/Button.h"
#include "controls/ComboBox.h"
#include "CommandsBench.h"
#include "dialogs/Dialogs.h"
#include "listbox/ListBox.h"
#include "controls/Messages.h"
#include "journal/JournalWriter.h"
#include "storage/Settings.h"
#include "app/Unit1.h"

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

int itemCount = 1'000'000;
int fresh = 0;

namespace {

// Items of 1 to 16 bytes, all different: the index, then "x"s up to a
// length that cycles through 1 to 16.
String itemText(int i)
{
    String text = std::to_string(i);
    const std::size_t length = 1 + static_cast<std::size_t>(i) * 7 % 16;
    if (text.size() < length)
        text.append(length - text.size(), 'x');
    return text;
}

// ------------------------------------------------------------ Up, Down

void Up(benchmark::State& state)
{
    const int from = indexAt(static_cast<int>(state.range(0)));
    select(from);
    for (auto _ : state) {
        Form1->UpButton->View()->click();
        settle();
    }
    check(Form1->ListBox1->ItemIndex() == (from > 0 ? from - 1 : 0), state, "the selection did not follow");
}

void Down(benchmark::State& state)
{
    const int from = indexAt(static_cast<int>(state.range(0)));
    select(from);
    for (auto _ : state) {
        Form1->DownButton->View()->click();
        settle();
    }
    const int last = Form1->ListBox1->Count() - 1;
    check(Form1->ListBox1->ItemIndex() == (from < last ? from + 1 : last), state, "the selection did not follow");
}

// -------------------------------------------------------------- Delete

void Delete(benchmark::State& state)
{
    const int at = indexAt(static_cast<int>(state.range(0)));
    select(at);
    for (auto _ : state) {
        answerNextDialog(pressYes);
        Form1->DeleteButton->View()->click();
        settle();
    }
    check(Form1->ListBox1->Count() == itemCount - 1, state, "nothing was deleted");
    refill();
}

void DeleteListWork(benchmark::State& state)
{
    const int at = indexAt(static_cast<int>(state.range(0)));
    select(at);
    TListBox* list = Form1->ListBox1;
    for (auto _ : state) {
        list->Items->Delete(at);
        list->Repaint();
        list->SetItemIndex(at < list->Count() ? at : at - 1);
        settle();
    }
    refill();
}

// ------------------------------------------------------------ New, Edit

void New(benchmark::State& state)
{
    select(itemCount / 2);
    const String value = "new " + std::to_string(++fresh);
    for (auto _ : state) {
        answerNextDialog(enterValue(value));
        Form1->NewButton->View()->click();
        settle();
    }
    check(Form1->ListBox1->Items->Strings(Form1->ListBox1->Count() - 1) == value, state, "nothing was added");
    Form1->ListBox1->Items->Delete(Form1->ListBox1->Count() - 1);
    settle();
}

void NewListWork(benchmark::State& state)
{
    select(itemCount / 2);
    const String value = "new " + std::to_string(++fresh);
    TListBox* list = Form1->ListBox1;
    for (auto _ : state) {
        if (list->Items->IndexOf(value) == -1)
            list->Items->Add(value);
        SendMessage(list->View(), WM_VSCROLL, SB_BOTTOM, 0);
        settle();
    }
    list->Items->Delete(list->Count() - 1);
    settle();
}

void Edit(benchmark::State& state)
{
    const int at = itemCount / 2;
    select(at);
    const String value = "edited " + std::to_string(++fresh);
    for (auto _ : state) {
        answerNextDialog(enterValue(value));
        Form1->EditButton->View()->click();
        settle();
    }
    check(Form1->ListBox1->Items->Strings(at) == value, state, "nothing was changed");
}

void EditListWork(benchmark::State& state)
{
    const int at = itemCount / 2;
    select(at);
    const String value = "edited " + std::to_string(++fresh);
    TListBox* list = Form1->ListBox1;
    for (auto _ : state) {
        if (list->Items->IndexOf(value) == -1)
            list->Items->SetStrings(at, value);
        SendMessage(list->View(), WM_VSCROLL, SB_BOTTOM, 0);
        settle();
    }
}

// ------------------------------------------------------- the dialogs alone

void ConfirmDialog(benchmark::State& state)
{
    int answer = mrNo;
    for (auto _ : state) {
        answerNextDialog(pressYes);
        answer = MessageDlg("Delete\nitem ?", mtConfirmation, {mbYes, mbNo}, 0);
        settle();
    }
    check(answer == mrYes, state, "the dialog was not answered Yes");
}

void InputDialog(benchmark::State& state)
{
    bool accepted = false;
    for (auto _ : state) {
        String value;
        answerNextDialog(enterValue("value"));
        accepted = InputQuery("New", "Enter new value", value);
        settle();
    }
    check(accepted, state, "the dialog was not accepted");
}

// ----------------------------------------------------- Update, drop-down

void Update(benchmark::State& state)
{
    for (auto _ : state) {
        Form1->UpdateButton->View()->click();
        settle();
    }
    check(Form1->ComboBox1->Items->Count() == Form1->ListBox1->Count(), state, "the combo box was not filled");
}

void UpAfterUpdate(benchmark::State& state)
{
    const int from = indexAt(1);
    select(from);
    for (auto _ : state) {
        state.PauseTiming();
        Form1->UpdateButton->View()->click();
        settle();
        state.ResumeTiming();
        Form1->UpButton->View()->click();
        settle();
    }
    check(Form1->ListBox1->ItemIndex() == from - 1, state, "the selection did not follow");
}

void FirstDropDown(benchmark::State& state)
{
    QComboBox* combo = Form1->ComboBox1->View();
    for (auto _ : state) {
        state.PauseTiming();
        Form1->UpdateButton->View()->click();
        settle();
        state.ResumeTiming();
        combo->showPopup();
        settle();
        state.PauseTiming();
        const bool shown = combo->view()->isVisible();
        combo->hidePopup();
        settle();
        state.ResumeTiming();
        check(shown, state, "the list did not open");
    }
}

BENCHMARK(Up)->Apply(pressOnce)->ArgName("top_middle_bottom")->DenseRange(0, 2);
BENCHMARK(Down)->Apply(pressOnce)->ArgName("top_middle_bottom")->DenseRange(0, 2);
BENCHMARK(Delete)->Apply(pressOnce)->ArgName("top_middle_bottom")->DenseRange(0, 2);
BENCHMARK(DeleteListWork)->Apply(pressOnce)->ArgName("top_middle_bottom")->DenseRange(0, 2);
BENCHMARK(New)->Apply(pressOnce);
BENCHMARK(NewListWork)->Apply(pressOnce);
BENCHMARK(Edit)->Apply(pressOnce);
BENCHMARK(EditListWork)->Apply(pressOnce);
BENCHMARK(ConfirmDialog)->Apply(pressOnce);
BENCHMARK(InputDialog)->Apply(pressOnce);
BENCHMARK(Update)->Apply(pressOnce);
BENCHMARK(UpAfterUpdate)->Apply(pressOnce);
BENCHMARK(FirstDropDown)->Apply(pressOnce);

} // namespace

void refill()
{
    while (Form1->ListBox1->Count() < itemCount)
        Form1->ListBox1->Items->Add("refill " + std::to_string(++fresh));
    settle();
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // Our one flag, taken out before the benchmark library reads the rest.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--items=", 8) != 0)
            continue;
        itemCount = std::atoi(argv[i] + 8);
        std::copy(argv + i + 1, argv + argc + 1, argv + i);
        --argc;
        break;
    }
    if (itemCount < 3) {
        std::fprintf(stderr, "--items needs 3 or more\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RegisterCopyAll();
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication application(argc, argv);

    // The window loads its items from its settings file, as at a
    // real start.
    const String settings = storage::SettingsPath();
    {
        String text = "[Last Used Items]\nString=";
        for (int i = 0; i < itemCount; ++i)
            text += itemText(i) + ';';
        text.back() = '\n';
        std::ofstream(settings, std::ios::binary) << text;
    }
    Application = new TApplication;
    Form1 = new TForm1(Application);
    Form1->Show();
    Form1->Window()->activateWindow();
    for (int wait = 0; wait < 200 && !Form1->Window()->isActiveWindow(); ++wait) {
        QThread::msleep(10);
        settle();
    }
    if (Form1->ListBox1->Count() != itemCount) {
        std::fprintf(stderr, "the window holds %d items, not %d\n", Form1->ListBox1->Count(), itemCount);
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The presses were kept as a run's are: in a journal in the state
    // folder, which the close then removes. (A run of benchmarks that
    // change nothing has none, and fails here.)
    const JournalWriter* journal = Form1->ListBox1->Journal();
    const String kept = journal != nullptr ? journal->Path() : String();
    const char* state = std::getenv("XDG_STATE_HOME");
    if (kept.empty() || state == nullptr || kept.rfind(String(state) + "/itemlist/", 0) != 0
        || !std::filesystem::is_regular_file(kept)) {
        std::fprintf(stderr, "the presses left no journal in the state folder (%s)\n", kept.c_str());
        return 1;
    }

    // The window saves the list when it goes; the file is of no use after.
    Application->DestroyForms();
    delete Application;
    Application = nullptr;
    std::filesystem::remove(settings);
    return 0;
}
