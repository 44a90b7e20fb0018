// The main window against its real widgets on the offscreen platform: what
// it shows at start, Update, the save when it is destroyed, its layout and
// its tab order.

#include "DesignedLayout.h"
#include "WindowTest.h"

#include "process/Application.h"
#include "controls/Button.h"
#include "controls/ComboBox.h"
#include "listbox/ListBox.h"
#include "app/Unit1.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

using testfiles::SettingsFile;

namespace {

// Drives the main window through its Qt widgets and compares what they show with the expected
// lists, selections and settings text. Small helpers turn the combo box, the list rows and the
// selection into plain values, so that a test can take them before and after an action and compare
// them whole. The tables of cases follow one path: open the window on stored text, act on it
// through keys, clicks or the item lists, then read widgets or the settings file. Saving is
// checked by reading the file after the window is destroyed or after SaveState. A reference to the
// form is of no use once destroyWindow has run.
QStringList texts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

// What the combo box shows: its drop-down list, its selection and its field.
struct ComboState {
    QStringList items;
    int index;
    QString text;

    // Compares items, index and text together, so one EXPECT_EQ covers the whole state, and a
    // member added later joins the comparison by itself.
    bool operator==(const ComboState&) const = default;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ComboState. A failure then reads like {[a,b], index 0, text "a"} and not like a dump of bytes.
void PrintTo(const ComboState& state, std::ostream* out)
{
    *out << "{[" << state.items.join(QLatin1Char(',')).toStdString() << "], index " << state.index
         << ", text \"" << state.text.toStdString() << "\"}";
}

ComboState comboState(const TForm1& form)
{
    const QComboBox* combo = form.ComboBox1->View();
    // In an editable combo box currentText is the text of the field, which need not match an item.
    // Index -1 with the text "typed" is therefore a state of its own, and index and text are read
    // separately.
    ComboState state{{}, combo->currentIndex(), combo->currentText()};
    for (int i = 0; i < combo->count(); ++i)
        state.items << combo->itemText(i);
    return state;
}

// The rows the list box's view shows, read through its model.
QStringList listRows(const TForm1& form)
{
    // DisplayRole gives the text as it is painted, already decoded. It can differ from the stored
    // bytes, which is why the start-up test compares Items->Strings as well.
    const QAbstractItemModel* model = form.ListBox1->View()->model();
    QStringList rows;
    for (int i = 0; i < model->rowCount(); ++i)
        rows << model->data(model->index(i, 0), Qt::DisplayRole).toString();
    return rows;
}

// The selected row of the list box's view, -1 for none.
int listSelection(const TForm1& form)
{
    // The selection model is asked, not the current index, because a view can have a current row
    // without a selected one. The empty list is handled first since first() needs an element.
    const QModelIndexList selected = form.ListBox1->View()->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

class MainWindowTest : public WindowTest {
protected:
    // Destroys the window as the end of the run does, which saves the list.
    void destroyWindow() { destroyAsTheRunEnds(); }

    // A real mouse click goes through the button widget, so the test also covers the connection
    // from the button to its handler.
    void clickUpdate() { QTest::mouseClick(form_->UpdateButton->View(), Qt::LeftButton); }

    void typeIntoCombo(const QString& text)
    {
        // Ctrl+A selects the old text so that the first typed letter replaces it; without it the
        // letters would be added to what the field holds. Return is not pressed, so the text stays
        // merely typed.
        QLineEdit* field = form_->ComboBox1->View()->lineEdit();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }

    void clickListRow(int row)
    {
        // Item views take their mouse events on the viewport, and visualRect is in viewport
        // coordinates, so the two fit together. The row has to be in view, or its centre lies
        // outside the viewport and the click misses.
        QListView* view = form_->ListBox1->View();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
    }
};

// ---------------------------------------------------------------- start-up

struct StartCase {
    const char* name;
    // The full text of the settings file, section line included; nullopt stands for no file, which
    // is a different start from a file without the key.
    std::optional<String> settings;
    QStringList list;
    // Expected both of the view and of ItemIndex, -1 for no selection.
    int listSelected;
    ComboState combo;
    std::vector<String> storedItems; // the bytes held, where they are not what is shown
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

// Each table has a fixture class of its own, because INSTANTIATE_TEST_SUITE_P feeds its values to
// every TEST_P of the suite it names.
class MainWindowStartTest : public MainWindowTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(MainWindowStartTest, ShowsTheStoredListInBothBoxes)
{
    const StartCase& c = GetParam();
    TForm1& form = open(c.settings);

    // The same facts are read from two sides, the Qt widgets and the form's own Items, Count and
    // ItemIndex, so that a widget out of step with its list shows up here.
    EXPECT_EQ(listRows(form), c.list);
    EXPECT_EQ(listSelection(form), c.listSelected);
    EXPECT_EQ(form.ListBox1->ItemIndex(), c.listSelected);
    EXPECT_EQ(comboState(form), c.combo);
    EXPECT_EQ(form.ComboBox1->ItemIndex(), c.combo.index);
    EXPECT_EQ(form.ListBox1->Count(), c.list.size());
    EXPECT_EQ(form.ComboBox1->Items->Count(), c.combo.items.size());
    // The loop runs over the expected bytes and not over the list, so a case with an empty
    // storedItems skips this check.
    for (std::size_t i = 0; i < c.storedItems.size(); ++i)
        EXPECT_EQ(form.ListBox1->Items->Strings(static_cast<int>(i)), c.storedItems[i]);
}

// With no file, no key or an empty value the boxes have no items and the combo box keeps its
// designed text, "ComboBox1". In "String= ;x" the blank piece becomes an empty item and does not
// vanish, so the list has two items and the selected first one shows as "". The lambda supplies
// the test names, which must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, MainWindowStartTest,
    ::testing::Values(
        StartCase{"NoFile", std::nullopt, {}, -1, {{}, -1, "ComboBox1"}, {}},
        StartCase{"NoKey", "[Last Used Items]\nOther=x\n", {}, -1, {{}, -1, "ComboBox1"}, {}},
        StartCase{"EmptyValue", "[Last Used Items]\nString=\n", {}, -1, {{}, -1, "ComboBox1"}, {}},
        StartCase{"AlphaBeta", "[Last Used Items]\nString=alpha;beta\n", texts({"alpha", "beta"}), 0,
                  {texts({"alpha", "beta"}), 0, "alpha"}, {"alpha", "beta"}},
        StartCase{"OneEmptyItem", "[Last Used Items]\nString= ;x\n", texts({"", "x"}), 0,
                  {texts({"", "x"}), 0, ""}, {"", "x"}},
        // Bytes that are not UTF-8 show as Windows-1252 and stay as stored.
        StartCase{"Encodings", "[Last Used Items]\nString=caf\xE9;na\xC3\xAFve\n",
                  texts({"caf\xC3\xA9", "na\xC3\xAFve"}), 0,
                  {texts({"caf\xC3\xA9", "na\xC3\xAFve"}), 0, QString::fromUtf8("caf\xC3\xA9")},
                  {"caf\xE9", "na\xC3\xAFve"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The window's own split and join: the codec over its list box, and the
// split ends with the first item selected whatever was selected before.
TEST_F(MainWindowTest, TextToListSelectsTheFirstItemAndListToTextKeepsTheSelection)
{
    TForm1& form = openWithList("alpha;beta;gamma");
    // Selects the last row first, so that the selection at 0 after the split can't be a leftover
    // from opening.
    form.ListBox1->SetItemIndex(2);

    // The pieces " x " and "y" lose their outer blanks, so the rows are "x" and "y", and the join
    // further down gives "x;y" without the blanks.
    form.TextToList(form.ListBox1, " x ;y");
    EXPECT_EQ(listRows(form), texts({"x", "y"}));
    EXPECT_EQ(listSelection(form), 0);

    form.ListBox1->SetItemIndex(1);
    EXPECT_EQ(form.ListToText(form.ListBox1), "x;y");
    EXPECT_EQ(listSelection(form), 1);

    // An empty text means no items at all, not one empty item, and so nothing is selected either.
    form.TextToList(form.ListBox1, "");
    EXPECT_EQ(listRows(form), QStringList());
    EXPECT_EQ(listSelection(form), -1);
}

TEST_F(MainWindowTest, OpensAMillionItems)
{
    String value;
    // Item i holds the number i, so the item at 999,999 must read "999999", and a lost or doubled
    // item would shift it.
    for (int i = 0; i < 1'000'000; ++i)
        value += std::to_string(i) + ';';
    // Takes off the last separator, which would otherwise make an empty item number 1,000,001.
    // What is left is 5,888,890 digits and 999,999 separators, 6,888,889 bytes in all.
    value.pop_back();
    TForm1& form = openWithList(value);

    EXPECT_EQ(form.ListBox1->Count(), 1'000'000);
    EXPECT_EQ(form.ListBox1->Items->Strings(999'999), "999999");
    EXPECT_EQ(form.ListBox1->View()->model()->rowCount(), 1'000'000);
    EXPECT_EQ(listSelection(form), 0);
    EXPECT_EQ(form.ComboBox1->View()->count(), 1'000'000);
    EXPECT_EQ(form.ComboBox1->View()->currentText(), "0");

    destroyWindow();
    // The value built above is compared whole with the file, so the join of a million items must
    // give back the very bytes that were split.
    EXPECT_EQ(SettingsFile::Read(), "[Last Used Items]\nString=" + value + "\n");
}

// ------------------------------------------------------------------ Update

struct UpdateCase {
    const char* name;
    std::optional<String> list; // the stored list, or no file
    // Changes the list box after the window has opened and the user's input is done; nullptr
    // leaves the list alone.
    std::function<void(TForm1&)> listEdit;
    // Also the number of Down presses: the combo box opens on item 0, so 2 presses go from 0
    // through 1 to 2.
    int comboPick;        // the combo item the user picks first, or -1
    QString typed;        // text the user types into the combo box last, or ""
    int listClick;        // the list row the user clicks, or -1
    ComboState comboAfter;
    // The selection expected in the list box after Update, which must also equal the one taken
    // just before the click.
    int listSelectedAfter;
};

void PrintTo(const UpdateCase& c, std::ostream* out) { *out << c.name; }

class MainWindowUpdateTest : public MainWindowTest, public ::testing::WithParamInterface<UpdateCase> {};

// The steps run in a fixed order: combo pick, typing, list click, list edit, Update. The typing
// comes after the pick so that it isn't overwritten by it, and the edit comes last, so its indexes
// count from the loaded list.
TEST_P(MainWindowUpdateTest, CopiesTheListIntoTheComboBox)
{
    const UpdateCase& c = GetParam();
    TForm1& form = c.list ? openWithList(*c.list) : open(std::nullopt);
    // With comboPick at -1 the loop does nothing, and the check below is skipped as well.
    for (int i = 0; i < c.comboPick; ++i)
        QTest::keyClick(form.ComboBox1->View(), Qt::Key_Down);
    if (c.comboPick >= 0) {
        ASSERT_EQ(form.ComboBox1->ItemIndex(), c.comboPick);
    }
    if (!c.typed.isEmpty())
        typeIntoCombo(c.typed);
    if (c.listClick >= 0) {
        clickListRow(c.listClick);
        // Stops the test if the click missed its row, since the later selection checks would then
        // be about another row.
        ASSERT_EQ(form.ListBox1->ItemIndex(), c.listClick);
    }
    if (c.listEdit)
        c.listEdit(form);
    // Taken after the edits and right before the click, so a difference found later can come from
    // Update alone.
    const QStringList listBefore = listRows(form);
    const int listSelectedBefore = listSelection(form);

    clickUpdate();

    EXPECT_EQ(comboState(form), c.comboAfter);
    EXPECT_EQ(form.ComboBox1->ItemIndex(), c.comboAfter.index);
    EXPECT_EQ(listRows(form), listBefore);
    EXPECT_EQ(listSelection(form), listSelectedBefore);
    EXPECT_EQ(listSelection(form), c.listSelectedAfter);
}

// A list with items makes Update select the first one, whatever was picked or typed in the combo
// box. An empty list leaves the combo box without items and at index -1, yet its text stays: "a"
// as shown, "b" as picked, or "typed".
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowUpdateTest,
    ::testing::Values(
        UpdateCase{"Unchanged", "a;b;c", nullptr, -1, "", -1, {texts({"a", "b", "c"}), 0, "a"}, 0},
        UpdateCase{"SelectsFirstAfterComboPick", "a;b;c", nullptr, 2, "", -1,
                   {texts({"a", "b", "c"}), 0, "a"}, 0},
        UpdateCase{"KeepsListSelection", "a;b;c", nullptr, -1, "", 2, {texts({"a", "b", "c"}), 0, "a"}, 2},
        UpdateCase{"ReplacesWithListOrder", "a;b;c",
                   [](TForm1& f) {
                       // Moves the last item to the front: a, b, c becomes c, a, b.
                       f.ListBox1->Items->Move(2, 0);
                       f.ListBox1->Items->Add("d");
                       // Takes out "a", which the move has put at index 1. From c, a, b, d this
                       // leaves c, b, d, the order the combo box must take over.
                       f.ListBox1->Items->Delete(1);
                   },
                   1, "typed", 1, {texts({"c", "b", "d"}), 0, "c"}, 1},
        UpdateCase{"EmptyListKeepsLayoutText", std::nullopt, nullptr, -1, "", -1, {{}, -1, "ComboBox1"}, -1},
        UpdateCase{"EmptiedListKeepsShownItem", "a;b", [](TForm1& f) { f.ListBox1->Clear(); }, -1, "", -1,
                   {{}, -1, "a"}, -1},
        UpdateCase{"EmptiedListKeepsPickedItem", "a;b", [](TForm1& f) { f.ListBox1->Clear(); }, 1, "", -1,
                   {{}, -1, "b"}, -1},
        UpdateCase{"EmptiedListKeepsTypedText", "a;b", [](TForm1& f) { f.ListBox1->Clear(); }, -1, "typed", -1,
                   {{}, -1, "typed"}, -1},
        UpdateCase{"NoListKeepsTypedText", std::nullopt, nullptr, -1, "typed", -1, {{}, -1, "typed"}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, UpdateTwiceShowsTheLatestList)
{
    TForm1& form = openWithList("a");
    form.ListBox1->Items->Add("b");
    clickUpdate();
    // Leaves only "b". Had the second Update added to the combo box's items and not replaced them,
    // "a" would still be there.
    form.ListBox1->Items->Delete(0);
    clickUpdate();
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ(comboState(form), (ComboState{texts({"b"}), 0, "b"}));
}

// Each edit of the list box's items, made through its TStrings, leaves the
// combo box as it was until Update.
struct EditCase {
    const char* name;
    // Gets the list box's strings and not the form, so an edit has no direct way to the combo box.
    std::function<void(TStrings&)> edit;
    QStringList listAfter;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class MainWindowEditTest : public MainWindowTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(MainWindowEditTest, EditsReachTheComboBoxOnlyThroughUpdate)
{
    const EditCase& c = GetParam();
    TForm1& form = openWithList("alpha;beta;gamma");
    // Holds items, index and text from before the edit; the comparison below thus also catches a
    // changed selection or field, not just changed items.
    const ComboState before = comboState(form);

    c.edit(*form.ListBox1->Items);

    EXPECT_EQ(listRows(form), c.listAfter);
    EXPECT_EQ(comboState(form), before);
    EXPECT_EQ(form.ComboBox1->Items->Count(), 3);

    clickUpdate();
    EXPECT_EQ(comboState(form).items, c.listAfter);
}

// Move(0, 2) takes "alpha" out and puts it where it ends up at index 2, giving beta, gamma, alpha.
// After Clear the combo box must have no items once Update has run.
INSTANTIATE_TEST_SUITE_P(
    Edits, MainWindowEditTest,
    ::testing::Values(
        EditCase{"Add", [](TStrings& s) { s.Add("delta"); }, texts({"alpha", "beta", "gamma", "delta"})},
        EditCase{"Change", [](TStrings& s) { s.SetStrings(0, "ALPHA"); }, texts({"ALPHA", "beta", "gamma"})},
        EditCase{"Move", [](TStrings& s) { s.Move(0, 2); }, texts({"beta", "gamma", "alpha"})},
        EditCase{"Delete", [](TStrings& s) { s.Delete(1); }, texts({"alpha", "gamma"})},
        EditCase{"Clear", [](TStrings& s) { s.Clear(); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ typed combo text

TEST_F(MainWindowTest, TypedComboTextIsNeitherListedNorSaved)
{
    TForm1& form = openWithList("alpha;beta");
    typeIntoCombo("typed");
    // An editable QComboBox by default adds its typed text as an item on Return. The checks below
    // hold the window to the opposite: the text stays in the field while both lists keep their two
    // items.
    QTest::keyClick(form.ComboBox1->View()->lineEdit(), Qt::Key_Return);

    EXPECT_EQ(form.ComboBox1->View()->currentText(), "typed");
    EXPECT_EQ(comboState(form).items, texts({"alpha", "beta"}));
    EXPECT_EQ(form.ComboBox1->Items->Count(), 2);
    EXPECT_EQ(listRows(form), texts({"alpha", "beta"}));

    destroyWindow();
    EXPECT_EQ(SettingsFile::Read(), "[Last Used Items]\nString=alpha;beta\n");
}

// ------------------------------------------------------ save at the end

struct SaveCase {
    const char* name;
    std::optional<String> before;
    // Runs between opening and destruction; nullptr saves the list just as it was loaded.
    std::function<void(TForm1&)> change;
    // The whole file expected after the destruction, not only the value, so the section and key
    // lines are checked too.
    String after;
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class MainWindowSaveTest : public MainWindowTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(MainWindowSaveTest, DestructionWritesTheListBoxItems)
{
    const SaveCase& c = GetParam();
    TForm1& form = open(c.before);
    if (c.change)
        c.change(form);
    destroyWindow();
    EXPECT_EQ(SettingsFile::Read(), c.after);
}

// The file is written even when nothing has changed. "a ; b" loads as "a" and "b" and goes back as
// "a;b", while "a;;b;" is four items, two of them empty, and joins to the same text again. Without
// a file beforehand, one with an empty value appears.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowSaveTest,
    ::testing::Values(
        SaveCase{"NoFileNoChange", std::nullopt, nullptr, "[Last Used Items]\nString=\n"},
        SaveCase{"NoChangeRewritesTheJoin", "[Last Used Items]\nString=a ; b\n", nullptr,
                 "[Last Used Items]\nString=a;b\n"},
        SaveCase{"NoChangeRewritesEmptyPieces", "[Last Used Items]\nString=a;;b;\n", nullptr,
                 "[Last Used Items]\nString=a;;b;\n"},
        SaveCase{"EmptiedList", "[Last Used Items]\nString=alpha;beta\n",
                 [](TForm1& f) { f.ListBox1->Clear(); }, "[Last Used Items]\nString=\n"},
        SaveCase{"EditedList", "[Last Used Items]\nString=alpha;beta\n",
                 [](TForm1& f) {
                     f.ListBox1->Items->Add("gamma");
                     // From alpha, beta, gamma the first item moves to the end, which gives the
                     // beta;gamma;alpha expected in the file.
                     f.ListBox1->Items->Move(0, 2);
                 },
                 "[Last Used Items]\nString=beta;gamma;alpha\n"},
        // The combo box's copy is never saved, only the list box's items.
        SaveCase{"ComboCopyNotSaved", "[Last Used Items]\nString=alpha;beta\n",
                 [](TForm1& f) {
                     // Update is not clicked, so the combo box still holds alpha and beta when the
                     // window goes. A file with "only" in it shows which of the two lists was
                     // saved.
                     f.ListBox1->Clear();
                     f.ListBox1->Items->Add("only");
                 },
                 "[Last Used Items]\nString=only\n"},
        SaveCase{"BytesKept", "[Last Used Items]\nString=caf\xE9;na\xC3\xAFve\n", nullptr,
                 "[Last Used Items]\nString=caf\xE9;na\xC3\xAFve\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ layout

// The eight controls' widgets, in tab order.
std::vector<QWidget*> controlWidgets(const TForm1& form)
{
    // The order matters: the layout tests pair entry i with design.controls[i], and the Tab test
    // expects step i to land on entry i. A control added to the window has to be put at its tab
    // position here.
    return {form.ComboBox1->View(), form.ListBox1->View(), form.UpButton->View(),
            form.DownButton->View(), form.NewButton->View(), form.EditButton->View(),
            form.DeleteButton->View(), form.UpdateButton->View()};
}

TEST_F(MainWindowTest, LayoutMatchesTheDesign)
{
    const DesignedLayout& design = DesignedLayout::get();
    TForm1& form = open(std::nullopt);
    QWidget* window = form.Window();
    EXPECT_EQ(window->windowTitle(), design.caption);
    EXPECT_EQ(window->frameGeometry().size(), design.size);
    // QFontInfo tells the size of the font really in use, where the QFont itself only tells what
    // was asked for.
    EXPECT_EQ(QFontInfo(window->font()).pixelSize(), 11);

    const std::vector<QWidget*> widgets = controlWidgets(form);
    // An ASSERT, because the loop below indexes both vectors with the same i.
    ASSERT_EQ(widgets.size(), design.controls.size());
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        const DesignedLayout::Control& c = design.controls[i];
        SCOPED_TRACE(c.object.toStdString());
        // Geometry is relative to the parent widget, so the comparison with the design means
        // something only if the parent is the window itself.
        EXPECT_EQ(widgets[i]->parentWidget(), window);
        EXPECT_EQ(widgets[i]->geometry(), c.geometry);
        EXPECT_TRUE(widgets[i]->isVisible());
        // The cast gives null for the combo box and the list box, which skips the button checks
        // for them.
        if (auto* button = qobject_cast<QPushButton*>(widgets[i])) {
            EXPECT_EQ(button->text(), c.text);
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        }
    }

    QComboBox* combo = form.ComboBox1->View();
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->currentText(), design.controls[0].text);
    EXPECT_EQ(form.ListBox1->View()->selectionMode(), QAbstractItemView::SingleSelection);
}

// The designed Left, Top, Width and Height are the window's outer ones,
// its frame included: once the platform reports its frame (2 pixels a side
// offscreen), the window takes it off its client area, so that the outer
// size stays 527 x 241 rather than growing to 531 x 245. The offscreen
// screen is 800 pixels wide, too narrow for the designed Left, 303: the
// window moves left just far enough to end at the screen's right edge.
TEST_F(MainWindowTest, OuterGeometryIsTheDesignedOneKeptOnTheScreen)
{
    // The expected position is worked out for a screen 800 pixels wide, so any other screen ends
    // the test here.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
    const DesignedLayout& design = DesignedLayout::get();
    TForm1& form = open(std::nullopt);
    // At its designed Left the window would end at 303 + 527 = 830, 30 pixels past the edge, so
    // the expected left is 800 - 527 = 273. The top stays as designed.
    EXPECT_EQ(form.Window()->frameGeometry(),
              QRect(QPoint(800 - design.size.width(), design.position.y()), design.size));
}

TEST_F(MainWindowTest, RowsAreOfTheDesignedHeight)
{
    const int rowHeight = DesignedLayout::get().rowHeight;
    TForm1& form = openWithList("alpha;beta;gamma");
    QListView* list = form.ListBox1->View();
    for (int row = 0; row < 3; ++row) {
        // The size hint is the height a row asks for, the visual rectangle the height it gets;
        // both must match the design.
        EXPECT_EQ(list->sizeHintForRow(row), rowHeight);
        EXPECT_EQ(list->visualRect(list->model()->index(row, 0)).height(), rowHeight);
    }
    QComboBox* combo = form.ComboBox1->View();
    EXPECT_EQ(combo->model()->data(combo->model()->index(0, 0), Qt::SizeHintRole).toSize().height(), rowHeight);
    // The popup has to be open before its rows can be measured as laid out, and it is closed again
    // at the end of the test.
    combo->showPopup();
    QAbstractItemView* popup = combo->view();
    EXPECT_EQ(popup->visualRect(popup->model()->index(1, 0)).height(), rowHeight);
    combo->hidePopup();
}

TEST_F(MainWindowTest, ResizingLeavesEveryControlInPlace)
{
    const DesignedLayout& design = DesignedLayout::get();
    TForm1& form = open(std::nullopt);
    // A size too small for the controls, a far larger one, and then the designed one, all on the
    // same window, so a shift caused by one step would still be seen in the next.
    for (const QSize size : {QSize(200, 100), QSize(1000, 700), design.size}) {
        form.Window()->resize(size);
        QCoreApplication::processEvents();
        // If the window refused the size, unmoved controls would prove nothing, so the test stops.
        ASSERT_EQ(form.Window()->size(), size);
        const std::vector<QWidget*> widgets = controlWidgets(form);
        for (std::size_t i = 0; i < widgets.size(); ++i)
            EXPECT_EQ(widgets[i]->geometry(), design.controls[i].geometry)
                << design.controls[i].object.toStdString() << " at " << size.width() << "x" << size.height();
    }
}

TEST_F(MainWindowTest, TabVisitsTheControlsInOrder)
{
    TForm1& form = openWithList("alpha;beta");
    QWidget* window = form.Window();
    window->activateWindow();
    // Focus and Tab work as for a user only in the active window, so the test waits for that
    // before it sends a key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const std::vector<QWidget*> widgets = controlWidgets(form);

    // The control that holds the focus: the combo box's field counts as
    // the combo box.
    auto focusedControl = [&]() -> int {
        // Walks up from the focused widget until one of the eight matches. With the focus in the
        // combo box's field, the field itself matches nothing, its parent the combo box does, and
        // the result is 0.
        for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget())
            for (std::size_t i = 0; i < widgets.size(); ++i)
                if (widgets[i] == w)
                    return static_cast<int>(i);
        return -1;
    };

    form.ComboBox1->SetFocus();
    ASSERT_EQ(focusedControl(), 0);
    // Eight steps go once round: step 7 lands on entry 7, the Update button, and step 8 on 8 % 8 =
    // 0, the combo box again.
    for (int step = 1; step <= 8; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focusedControl(), step % 8) << "after " << step << " Tab";
    }
    for (int step = 1; step <= 8; ++step) {
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier. The first step goes from 0
        // to entry 7 and the eighth is back at 0.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focusedControl(), (8 - step) % 8) << "after " << step << " Shift+Tab";
    }
}

// At logout, when the session manager asks for the program's data
// (commitDataRequest), the application has the window save while it still
// lives; the run goes on, and the destruction saves again at its end.
// The save is a step of the run's end, not of the destructor, which can
// throw nothing: a window destroyed some other way (held by a smart
// pointer, or during unwinding) neither saves nor ends the program.
static_assert(std::is_nothrow_destructible_v<TForm1>);
static_assert(std::is_nothrow_destructible_v<TApplication>);

TEST_F(MainWindowTest, DestroyingTheWindowItselfDoesNotSave)
{
    TForm1& form = openWithList("alpha");
    form.ListBox1->Items->Add("beta");
    std::unique_ptr<TForm1> held(form_);
    // The smart pointer now owns the window. Clearing form_ leaves a single owner, so the window
    // is not deleted twice.
    form_ = nullptr;
    held.reset();
    // "beta" was added to the list but must not be in the file, which still holds the text the
    // window was opened with.
    EXPECT_EQ(SettingsFile::Read(), SettingsFile::Text("alpha"));
}

TEST_F(MainWindowTest, SaveStateSavesTheListAndLeavesTheWindowRunning)
{
    TForm1& form = openWithList("alpha;beta");
    form.ListBox1->Items->Add("gamma");

    Application->SaveState();

    EXPECT_EQ(SettingsFile::Read(), SettingsFile::Text("alpha;beta;gamma"));
    EXPECT_TRUE(form.Window()->isVisible());
    // Changes the list after the first save, so the last check can tell the second save from the
    // first.
    form.ListBox1->Items->Add("delta");
    destroyAsTheRunEnds();
    EXPECT_EQ(SettingsFile::Read(), SettingsFile::Text("alpha;beta;gamma;delta"));
}

} // namespace
