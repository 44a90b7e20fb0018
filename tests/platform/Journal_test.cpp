// The journal of a list's changes as a run that ended without its save
// leaves it, read back as the next start reads it: every kind of change
// rebuilt exactly; a journal cut short, torn or damaged on the disk; one
// that is no journal at all, set aside and never deleted; one of another
// settings file left alone; and one removed after a save.

#include "listbox/ListJournal.h"
#include "core/Strings.h"
#include "ini/StateFolder.h"
#include "journal/EndedJournal.h"
#include "journal/JournalFormat.h"
#include "storage/ListTextCodec.h"
#include "support/Files.h"
#include "support/ItemsOf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Items = std::vector<String>;

const String settingsPath = "/home/someone/itemlist.ini";
const SharedText baseText(" alpha ;beta;gamma;delta");

fs::path stateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    return fs::path(state != nullptr ? state : "") / "itemlist";
}

// The names in the state folder, sorted.
std::vector<String> namesInStateFolder()
{
    std::vector<String> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(stateFolder(), missing))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool isChange(journal::Kind kind) { return kind != journal::Kind::Header && kind != journal::Kind::BaseChunk; }

// One run's changes of every kind, made through the list as a window
// makes them, each synced before the next (a batch of its own).
const std::vector<std::function<void(TStrings&)>> changes = {
    [](TStrings& s) { s.Add("epsilon"); },
    // Bytes that no list text holds: the journal keeps every item as it is.
    [](TStrings& s) { s.SetStrings(1, String("semi;colon\0nul\r\n", 16)); },
    [](TStrings& s) { s.Move(0, 3); },
    [](TStrings& s) { s.Delete(2); },
    [](TStrings& s) {
        TStrings other;
        AddItems(other, {"one", "", "  three  ", "four"});
        s.Assign(other);
    },
    [](TStrings& s) { s.Add(""); },
    [](TStrings& s) { s.Move(4, 0); },
    [](TStrings& s) {
        const TStringsUpdate batch(s);
        s.Delete(0);
        s.Add("five");
    },
    [](TStrings& s) { s.Clear(); },
    [](TStrings& s) { s.Add("six"); },
    [](TStrings& s) { s.SetStrings(0, "seven"); },
};

// A run that made changes and ended without its save: its journal's path
// and the lists it showed, the first before any change.
struct EndedRun {
    String path;
    std::vector<Items> lists;
};

EndedRun runAndEndUnsaved()
{
    EndedRun run;
    TStrings items;
    storage::TextToList(items, baseText);
    run.lists.push_back(ItemsOf(items));
    {
        ListJournal journal(items, settingsPath, baseText);
        for (const auto& change : changes) {
            change(items);
            journal.Writer().Flush();
            run.lists.push_back(ItemsOf(items));
        }
        run.path = journal.Writer().Path();
        // The run holds its journal locked: no start takes it meanwhile.
        EXPECT_TRUE(EndedJournal::Find(settingsPath).empty());
    } // gone as a killed run's goes: the journal stays
    return run;
}

// What a start makes of the journals in the state folder: the list it
// rebuilds, or why it cannot.
struct Start {
    int found = 0;
    bool rebuilt = false;
    Items list;
    String why;
};

Start startOver(const SharedText& current)
{
    Start start;
    std::vector<EndedJournal> found = EndedJournal::Find(settingsPath);
    start.found = static_cast<int>(found.size());
    if (found.size() == 1) {
        TStrings items;
        start.rebuilt = found.front().Rebuild(current, storage::TextToList, items, start.why);
        if (start.rebuilt)
            start.list = ItemsOf(items);
    }
    return start;
}

class JournalTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Never the user's own state: the keeper puts it in the scratch.
        ASSERT_NE(std::getenv("XDG_STATE_HOME"), nullptr);
        clear();
    }
    void TearDown() override { clear(); }
    static void clear()
    {
        std::error_code ignored;
        fs::remove_all(stateFolder(), ignored);
    }

    // Puts bytes in the state folder under name, as a journal lies there.
    static void lay(const String& name, const String& bytes)
    {
        StateFolder::Open();
        const String path = (stateFolder() / name).string();
        testfiles::write(path, bytes);
        ::chmod(path.c_str(), 0600);
    }
};

TEST_F(JournalTest, AnEndedRunsChangesRebuildItsLastListExactly)
{
    const EndedRun run = runAndEndUnsaved();
    ASSERT_FALSE(run.path.empty());
    ASSERT_TRUE(fs::exists(run.path));

    std::vector<EndedJournal> found = EndedJournal::Find(settingsPath);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Path(), run.path);
    EXPECT_EQ(found[0].Changes(), static_cast<int>(changes.size()));
    EXPECT_GT(found[0].LastChangeMs(), 0u);
    // From the settings file's text as the run read it, and from the
    // journal's own copy of it where the file has changed since.
    for (const SharedText& current : {baseText, SharedText("changed;since")}) {
        TStrings items;
        String why;
        ASSERT_TRUE(found[0].Rebuild(current, storage::TextToList, items, why)) << why;
        EXPECT_EQ(ItemsOf(items), run.lists.back());
    }
}

TEST_F(JournalTest, ACutOrTornJournalGivesTheListBeforeTheFirstChangeLost)
{
    const EndedRun run = runAndEndUnsaved();
    const String bytes = testfiles::read(run.path);
    const journal::Parsed parsed = journal::ParseRecords(bytes);
    ASSERT_FALSE(parsed.tornTail || parsed.damaged);
    ASSERT_EQ(parsed.soundBytes, bytes.size());
    // Where each record starts, and how many changes the records before it hold.
    std::vector<std::size_t> starts;
    std::vector<int> changesBefore;
    int seen = 0;
    for (const journal::Record& record : parsed.records) {
        starts.push_back(static_cast<std::size_t>(record.payload.data() - bytes.data()) - 32);
        changesBefore.push_back(seen);
        seen += isChange(record.kind) ? 1 : 0;
    }
    ASSERT_EQ(seen, static_cast<int>(changes.size()));
    ASSERT_EQ(parsed.records.front().kind, journal::Kind::Header);

    for (std::size_t r = 0; r < starts.size(); ++r) {
        const std::size_t end = r + 1 < starts.size() ? starts[r + 1] : bytes.size();
        for (const std::size_t at : {starts[r], (starts[r] + end) / 2, end - 1}) {
            SCOPED_TRACE("cut at byte " + std::to_string(at) + " of " + std::to_string(bytes.size()) + ", in record "
                         + std::to_string(r));
            clear();
            const String left = bytes.substr(0, at);
            const journal::Parsed cut = journal::ParseRecords(left);
            // A header is synced before its journal takes its name: one
            // cut short is damage, no crash's tear.
            const bool torn = at != starts[r];
            EXPECT_EQ(cut.tornTail, torn && r > 0);
            EXPECT_EQ(cut.damaged, torn && r == 0);
            EXPECT_EQ(cut.soundBytes, starts[r]);
            lay(fs::path(run.path).filename().string(), left);
            const Start start = startOver(baseText);
            if (r == 0) {
                // No header: no journal. It is kept aside, never deleted.
                EXPECT_EQ(start.found, 0);
                ASSERT_EQ(namesInStateFolder().size(), 1u);
                EXPECT_NE(namesInStateFolder()[0].find(".journal.damaged-"), String::npos);
            } else if (changesBefore[r] == 0) {
                // A header alone holds nothing to lose: it is removed.
                EXPECT_EQ(start.found, 0);
                EXPECT_TRUE(namesInStateFolder().empty());
            } else {
                ASSERT_EQ(start.found, 1);
                EXPECT_TRUE(start.rebuilt) << start.why;
                EXPECT_EQ(start.list, run.lists[static_cast<std::size_t>(changesBefore[r])]);
            }
        }
    }
}

TEST_F(JournalTest, ABitFlippedInARecordIsATornTailOnlyWhereNoLaterBatchFollows)
{
    const EndedRun run = runAndEndUnsaved();
    const String bytes = testfiles::read(run.path);
    const journal::Parsed parsed = journal::ParseRecords(bytes);
    // The change records, in order, where they start and their batch.
    struct At {
        std::size_t start;
        std::uint64_t batch;
    };
    std::vector<At> records;
    for (const journal::Record& record : parsed.records)
        if (isChange(record.kind))
            records.push_back(At{static_cast<std::size_t>(record.payload.data() - bytes.data()), record.batch});
    ASSERT_EQ(records.size(), changes.size());
    // Each change was synced before the next was made: batches in order.
    for (std::size_t i = 1; i < records.size(); ++i)
        ASSERT_GT(records[i].batch, records[i - 1].batch);

    // A crash tears the last batch or the one before it, never one that a
    // batch two or more later than the last sound record follows.
    struct Flip {
        const char* where;
        std::size_t change; // the change whose record is damaged
        bool torn;          // read as a crash's torn tail
    };
    const std::size_t last = changes.size() - 1;
    for (const Flip& flip : {Flip{"the first change", 0, false}, Flip{"a change in the middle", last / 2, false},
                             Flip{"the last change but one", last - 1, false}, Flip{"the last change", last, true}}) {
        SCOPED_TRACE(flip.where);
        clear();
        String damaged = bytes;
        damaged[records[flip.change].start] ^= 0x10;
        const journal::Parsed read = journal::ParseRecords(damaged);
        EXPECT_EQ(read.tornTail, flip.torn);
        EXPECT_EQ(read.damaged, !flip.torn);
        lay(fs::path(run.path).filename().string(), damaged);
        const Start start = startOver(baseText);
        ASSERT_EQ(start.found, 1);
        EXPECT_EQ(start.rebuilt, flip.torn);
        if (flip.torn)
            EXPECT_EQ(start.list, run.lists[flip.change]);
        else
            EXPECT_FALSE(start.why.empty());
        // Damaged or torn, it is left where it is for the user's choice.
        EXPECT_EQ(namesInStateFolder(), std::vector<String>{fs::path(run.path).filename().string()});
    }
}

// The list text read at start goes out behind the first change, in a
// round of its own. A crash in that round may lose any of its pages and
// keep later ones: its first page gone, the sound pieces of the text after
// it are that round's, a crash's tear, and the change before it stands.
TEST_F(JournalTest, ACrashWhileTheListTextGoesOutKeepsTheChangeBeforeIt)
{
    String text;
    for (int i = 0; i < 200'000; ++i)
        text += "item " + std::to_string(i) + ";";
    text.pop_back();
    const SharedText base(text);
    TStrings items;
    storage::TextToList(items, base);
    String path;
    Items changed;
    {
        ListJournal journal(items, settingsPath, base);
        items.Move(0, 5);
        journal.Writer().Flush();
        changed = ItemsOf(items);
        path = journal.Writer().Path();
        // The text goes out on the journal's own time; the end of the run
        // waits for a round under way.
        for (int wait = 0; wait < 1000 && fs::file_size(path) < text.size(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    String bytes = testfiles::read(path);
    const journal::Parsed parsed = journal::ParseRecords(bytes);
    ASSERT_GE(parsed.records.size(), 4u);
    ASSERT_EQ(parsed.records[1].kind, journal::Kind::Move);
    std::size_t baseBytes = 0;
    for (std::size_t i = 2; i < parsed.records.size(); ++i) {
        ASSERT_EQ(parsed.records[i].kind, journal::Kind::BaseChunk);
        baseBytes += parsed.records[i].payload.size() - sizeof(std::uint64_t);
    }
    ASSERT_EQ(baseBytes, text.size());

    const std::size_t round = static_cast<std::size_t>(parsed.records[2].payload.data() - bytes.data()) - 32;
    const std::size_t page = 4096;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(round),
              bytes.begin() + static_cast<std::ptrdiff_t>((round / page + 1) * page), '\0');
    const journal::Parsed torn = journal::ParseRecords(bytes);
    EXPECT_TRUE(torn.tornTail);
    EXPECT_FALSE(torn.damaged);
    lay(fs::path(path).filename().string(), bytes);
    const Start start = startOver(base);
    ASSERT_EQ(start.found, 1);
    EXPECT_TRUE(start.rebuilt) << start.why;
    EXPECT_EQ(start.list, changed);
}

TEST_F(JournalTest, WhatIsNoJournalIsSetAsideAndNeverDeleted)
{
    const String name = StateFolder::KeyOf(settingsPath) + "-0123456789abcdef.journal";
    String header;
    journal::Header whose;
    whose.settingsPath = settingsPath;
    journal::AppendRecord(header, journal::Kind::Header, 0, 1, journal::HeaderPayload(whose));
    String noHeader;
    journal::AppendRecord(noHeader, journal::Kind::Insert, 0, 1,
                          journal::ChangePayload(journal::Change{journal::Kind::Insert, 0, 0, "item"}));
    struct Case {
        const char* what;
        String bytes;
    };
    for (const Case& c : {Case{"empty", ""}, Case{"garbage", String(5000, '\x5a')},
                          Case{"a header that is cut short", header.substr(0, header.size() - 1)},
                          Case{"a change before any header", noHeader}}) {
        SCOPED_TRACE(c.what);
        clear();
        lay(name, c.bytes);
        EXPECT_EQ(startOver(baseText).found, 0);
        const std::vector<String> names = namesInStateFolder();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind(name + ".damaged-", 0), 0u) << names[0];
        EXPECT_EQ(testfiles::read((stateFolder() / names[0]).string()), c.bytes);
    }
}

TEST_F(JournalTest, AJournalOfAnotherSettingsFileIsNotFoundAndLeftAlone)
{
    const EndedRun run = runAndEndUnsaved();
    const String other = "/home/someone/other.ini";
    EXPECT_TRUE(EndedJournal::Find(other).empty());
    // Also where its name has the other file's key: its header tells.
    const fs::path renamed = stateFolder() / (StateFolder::KeyOf(other) + "-0123456789abcdef.journal");
    fs::rename(run.path, renamed);
    EXPECT_TRUE(EndedJournal::Find(other).empty());
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_EQ(namesInStateFolder().size(), 1u);
}

TEST_F(JournalTest, RemoveLeavesNoFileAndTheNextJournalHoldsTheWholeList)
{
    TStrings items;
    storage::TextToList(items, baseText);
    Items shown;
    {
        ListJournal journal(items, settingsPath, baseText);
        items.Add("saved");
        journal.Writer().Flush();
        const String path = journal.Writer().Path();
        ASSERT_TRUE(fs::exists(path));
        journal.Writer().Remove(); // the list is saved
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(namesInStateFolder().empty());
        EXPECT_TRUE(journal.Writer().Path().empty());
        // The file now holds the list saved, not the text the run read:
        // the next journal begins with the whole list.
        items.Move(4, 0);
        journal.Writer().Flush();
        shown = ItemsOf(items);
    }
    for (const SharedText& current : {SharedText("alpha;beta;gamma;delta;saved"), baseText}) {
        const Start start = startOver(current);
        ASSERT_EQ(start.found, 1);
        EXPECT_TRUE(start.rebuilt) << start.why;
        EXPECT_EQ(start.list, shown);
    }
}

} // namespace

namespace {

// An Undo that puts an item back adds it at the end and moves it to its
// place: one step of two changes, which a cut journal holds whole or not
// at all, never the item left at the end.
TEST_F(JournalTest, AStepOfSeveralChangesIsKeptWholeOrNotAtAll)
{
    TStrings items;
    storage::TextToList(items, baseText);
    const Items before = ItemsOf(items);
    String path;
    {
        ListJournal journal(items, settingsPath, baseText);
        items.Add("first");
        journal.BeginStep();
        items.Add("back");
        items.Move(items.Count() - 1, 1);
        journal.EndStep();
        journal.Writer().Flush();
        path = journal.Writer().Path();
    }
    const Items withFirst = {"alpha", "beta", "gamma", "delta", "first"};
    const Items after = {"alpha", "back", "beta", "gamma", "delta", "first"};
    ASSERT_EQ(ItemsOf(items), after);
    ASSERT_EQ(before.size(), 4u);

    const String bytes = testfiles::read(path);
    const journal::Parsed parsed = journal::ParseRecords(bytes);
    std::vector<std::size_t> stepStarts; // the Add before the step, and the step's two
    std::size_t stepEnd = 0;
    for (const journal::Record& record : parsed.records)
        if (record.kind == journal::Kind::Insert || record.kind == journal::Kind::Move) {
            stepStarts.push_back(static_cast<std::size_t>(record.payload.data() - bytes.data()) - 32);
            stepEnd = static_cast<std::size_t>(record.payload.data() - bytes.data()) + record.payload.size() + 8;
        }
    ASSERT_EQ(stepStarts.size(), 3u);
    const String name = fs::path(path).filename().string();
    for (const auto& [at, expected] : std::vector<std::pair<std::size_t, Items>>{
             {stepStarts[1], withFirst}, {stepStarts[2], withFirst}, {stepStarts[2] + 40, withFirst},
             {stepEnd - 1, withFirst}, {stepEnd, after}}) {
        SCOPED_TRACE("cut at byte " + std::to_string(at) + " of " + std::to_string(bytes.size()));
        clear();
        lay(name, bytes.substr(0, at));
        const Start start = startOver(baseText);
        ASSERT_EQ(start.found, 1) << testing::PrintToString(namesInStateFolder());
        EXPECT_TRUE(start.rebuilt) << start.why;
        EXPECT_EQ(start.list, expected);
    }
}

} // namespace
