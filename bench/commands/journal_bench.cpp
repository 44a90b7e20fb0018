// The journal of the window's changes, which the window that
// commands_bench.cpp loads and shows keeps as the program's own does
// (TForm1 starts it): each command pressed as the other benchmarks press
// it, timed until its change is on the disk (JournalWriter::Flush), as
// the journal's thread writes and syncs it.
//
//   Durable/<command>  Up of the middle item, New accepted, Edit of the
//                      middle item accepted, Delete of the middle item
//                      answered Yes
//
// Each press must make the journal's file grow: a change that does not
// reach it fails the benchmark. Goals (bench/commands/run.sh): those of
// the commands, one frame (16 ms) for the median at 1,000,000 items, 100 ms
// for the median and the slowest press at 10,000,000 and 100 ms for the
// median at 100,000,000.

#include "CommandsBench.h"
#include "controls/Button.h"
#include "listbox/ListBox.h"
#include "journal/JournalWriter.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace {

std::uintmax_t journalBytes()
{
    std::error_code none;
    const std::uintmax_t size = std::filesystem::file_size(Form1->ListBox1->Journal()->Path(), none);
    return none ? 0 : size;
}

void answerWithAValueOfItsOwn()
{
    answerNextDialog(enterValue("durable " + std::to_string(++fresh)));
}

// A command: the item it acts on (as indexAt takes it), and its press.
struct Command {
    int where;
    void (*press)();
};

const Command commands[] = {
    {1, [] { Form1->UpButton->View()->click(); }},
    {1,
     [] {
         answerWithAValueOfItsOwn();
         Form1->NewButton->View()->click();
     }},
    {1,
     [] {
         answerWithAValueOfItsOwn();
         Form1->EditButton->View()->click();
     }},
    {1,
     [] {
         answerNextDialog(pressYes);
         Form1->DeleteButton->View()->click();
     }},
};

void Durable(benchmark::State& state)
{
    const Command& command = commands[state.range(0)];
    JournalWriter* journal = Form1->ListBox1->Journal();
    if (journal == nullptr) {
        state.SkipWithError("the window keeps no journal");
        return;
    }
    int grew = 0;
    for (auto _ : state) {
        state.PauseTiming();
        select(indexAt(command.where));
        journal->Flush();
        const std::uintmax_t before = journalBytes();
        state.ResumeTiming();
        command.press();
        settle();
        journal->Flush();
        state.PauseTiming();
        grew += journalBytes() > before ? 1 : 0;
        state.ResumeTiming();
    }
    check(grew == state.iterations(), state, "a change did not reach the journal's file");
    while (Form1->ListBox1->Count() > itemCount)
        Form1->ListBox1->Items->Delete(Form1->ListBox1->Count() - 1);
    refill();
}

BENCHMARK(Durable)->Apply(pressOnce)->ArgName("up_new_edit_delete")->DenseRange(0, 3);

} // namespace
