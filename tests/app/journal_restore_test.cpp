// A run that ends without its save (killed, a power cut) leaves the
// journal of its changes; the next start offers them back in a box, once
// the window shows: Restore (Enter) makes the list the one the ended run
// last showed, as one step that Undo takes back; Discard drops them;
// Escape or closing the box keep them for a later start.

#include "EditCommandsTest.h"

#include "journal/JournalWriter.h"

#include <cstdlib>
#include <filesystem>

using namespace edittest;

namespace {

namespace fs = std::filesystem;

const Items saved = {"alpha", "beta"};
// What the ended run last showed: gamma added and moved to the top,
// alpha edited, and that edit taken back.
const Items shown = {"gamma", "alpha", "beta"};

// The journals in the state folder.
int journals()
{
    const fs::path folder = fs::path(std::getenv("XDG_STATE_HOME")) / "itemlist";
    std::error_code missing;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder, missing))
        count += entry.path().extension() == ".journal";
    return count;
}

Answer clickButton(const char* text)
{
    return [text](QDialog& dialog) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == QString::fromUtf8(text) && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "the box lacks the button " << text;
        dialog.reject();
    };
}

struct RestoreCase {
    const char* name;
    Answer answer;
    Items list;         // the list after the answer
    bool undoRestores;  // Undo then names the restore, and gives the saved list
    int journalsLeft;   // once the window has closed in order
    String savedText;   // the list the close saved
};

void PrintTo(const RestoreCase& row, std::ostream* out) { *out << row.name; }

class JournalRestoreTest : public EditCommandsTest, public ::testing::WithParamInterface<RestoreCase> {
protected:
    // A run over the saved list that changes it and ends as a killed run
    // does: its changes on the disk, no save.
    void runAndEndUnsaved()
    {
        open(saved, 0);
        TStrings& items = *form_->ListBox1->Items;
        items.Add("gamma");
        items.Move(2, 0);
        items.SetStrings(1, "ALPHA");
        form_->ListBox1->Undo();
        ASSERT_EQ(itemsOf(), shown);
        form_->ListBox1->Journal()->Flush();
        delete form_;
        form_ = nullptr;
    }

    // Starts the next run and answers what it asks.
    SeenDialog startAnswering(const Answer& answer)
    {
        // The saved file stays as it is: writing it would take the state
        // folder with it. The offer comes from the message loop.
        return answering(
            [this] {
                WindowTest::open(std::nullopt);
                QTest::qWait(20);
            },
            answer);
    }
};

TEST_P(JournalRestoreTest, TheNextStartOffersTheChangesBack)
{
    const RestoreCase& c = GetParam();
    runAndEndUnsaved();
    ASSERT_EQ(journals(), 1);

    const SeenDialog seen = startAnswering(c.answer);
    ASSERT_EQ(seen.count, 1);
    EXPECT_TRUE(seen.box);
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_TRUE(seen.text.contains("ended before it could save the list")) << seen.text.toStdString();
    EXPECT_TRUE(seen.text.contains("4 changes")) << seen.text.toStdString();
    EXPECT_EQ(itemsOf(), c.list);
    EXPECT_EQ(form_->UndoItem->Caption() == "Undo Restore", c.undoRestores);
    if (c.undoRestores) {
        form_->ListBox1->Undo();
        EXPECT_EQ(itemsOf(), saved);
        form_->ListBox1->Redo();
        EXPECT_EQ(itemsOf(), c.list);
    }
    destroyAsTheRunEnds();
    EXPECT_EQ(testfiles::SettingsFile::Read(), testfiles::SettingsFile::Text(c.savedText));
    EXPECT_EQ(journals(), c.journalsLeft);
    if (c.journalsLeft == 0)
        return;
    // Kept, it is offered again.
    EXPECT_EQ(startAnswering(clickButton("Discard")).count, 1);
    EXPECT_EQ(journals(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, JournalRestoreTest,
    ::testing::Values(
        RestoreCase{"enter_restores_the_list_the_run_last_showed", enter(), shown, true, 0, "gamma;alpha;beta"},
        RestoreCase{"restore_by_its_button", clickButton("Restore"), shown, true, 0, "gamma;alpha;beta"},
        RestoreCase{"discard_drops_the_changes", clickButton("Discard"), saved, false, 0, "alpha;beta"},
        RestoreCase{"escape_keeps_them_for_a_later_start", escape(), saved, false, 1, "alpha;beta"},
        RestoreCase{"closing_the_box_keeps_them", closeIt(), saved, false, 1, "alpha;beta"}),
    rowName<RestoreCase>);

// Lines put in side by side, at the end and between items, and a paste
// taken back and done again, are in the journal as the list showed them.
TEST_F(JournalRestoreTest, PastedLinesAreRestoredInTheirPlaces)
{
    open(saved, 0);
    TListBox& list = *form_->ListBox1;
    const std::vector<std::string_view> atEnd = {"one", "two", "three"};
    const std::vector<std::string_view> between = {"x", "y"};
    list.InsertItems(2, atEnd);
    list.InsertItems(1, between);
    list.Undo();
    list.Redo();
    list.InsertItems(0, std::vector<std::string_view>{"gone"});
    list.Undo();
    const Items last = {"alpha", "x", "y", "beta", "one", "two", "three"};
    ASSERT_EQ(itemsOf(), last);
    list.Journal()->Flush();
    delete form_;
    form_ = nullptr;

    const SeenDialog seen = startAnswering(enter());
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(itemsOf(), last);
    destroyAsTheRunEnds();
    EXPECT_EQ(journals(), 0);
}

// A run that saves in order leaves nothing for the next start to offer,
// and no journal behind.
TEST_F(JournalRestoreTest, ASavedRunLeavesNothingToOffer)
{
    open(saved, 0);
    form_->ListBox1->Items->Add("gamma");
    form_->ListBox1->Journal()->Flush();
    EXPECT_EQ(journals(), 1);
    destroyAsTheRunEnds();
    EXPECT_EQ(journals(), 0);
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("XDG_STATE_HOME")) / "itemlist"));
    EXPECT_EQ(startAnswering(nullptr).count, 0);
}

} // namespace
