#pragma once

// The editing commands against the real main window: a test acts as a user
// would (a button pressed with the mouse, a key or a double-click in the
// list, the window's destruction) and answers the dialog the command opens
// through that dialog's own widgets and keys.

#include "controls/Button.h"
#include "controls/ComboBox.h"
#include "dialogs/LineField.h"
#include "listbox/ListBox.h"
#include "listbox/ListBoxView.h"
#include "controls/MenuItem.h"
#include "controls/PopupMenu.h"
#include "core/Text.h"
#include "app/Unit1.h"
#include "WindowTest.h"
#include "support/ItemsOf.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace edittest {

using Items = std::vector<String>;

// The three items most tests start from.
inline const Items abc = {"alpha", "beta", "gamma"};

inline String listText(const Items& items)
{
    String text;
    for (const String& item : items)
        text += item + ";";
    if (!text.empty())
        text.pop_back();
    return text;
}

// count items: the names given first, then "item <i>" up to count.
inline Items longList(const Items& first, int count)
{
    Items items = first;
    for (int i = static_cast<int>(items.size()); i < count; ++i)
        items.push_back("item " + std::to_string(i));
    return items;
}

// ------------------------------------------------------------ the dialog

// What an action showed of the dialog it opened, read before it was
// answered.
struct SeenDialog {
    int count = 0; // modal dialogs opened during the action

    // Where it stood and how it looked, against the window it belongs to.
    const QWidget* owner = nullptr;
    QPoint centre;      // of its frame
    QPoint ownerCentre; // of its owner's frame
    QFont font;

    // An input dialog: its field, and the prompt of the label that names it.
    bool input = false;
    QString title;
    QString prompt;
    QString startText;
    bool fieldHasFocus = false;
    QString endText; // the field's text when the dialog closed

    // A message box.
    bool box = false;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    int buttonCount = 0;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    Qt::TextFormat labelFormat = Qt::AutoText;
    QString labelText;
    QRect frame;     // where the box stands, its frame included
    QRect available; // the part of its screen that windows may take
};

// Answers an open dialog through its widgets and keys.
using Answer = std::function<void(QDialog& dialog)>;

// The widget that a user's keys reach while dialog is open.
inline QWidget* keyTarget(QDialog& dialog)
{
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && focus->window() == &dialog ? focus : &dialog;
}

inline void clickDialogButton(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QPushButton* button = buttons != nullptr ? buttons->button(which) : nullptr;
    if (button == nullptr) {
        ADD_FAILURE() << "the dialog lacks the button asked for";
        dialog.reject();
        return;
    }
    QTest::mouseClick(button, Qt::LeftButton);
}

inline Answer key(Qt::Key pressed)
{
    return [pressed](QDialog& dialog) { QTest::keyClick(keyTarget(dialog), pressed); };
}

inline Answer enter() { return key(Qt::Key_Return); }
inline Answer escape() { return key(Qt::Key_Escape); }
inline Answer clickOk() { return [](QDialog& d) { clickDialogButton(d, QDialogButtonBox::Ok); }; }
inline Answer clickCancel() { return [](QDialog& d) { clickDialogButton(d, QDialogButtonBox::Cancel); }; }
inline Answer clickYes() { return [](QDialog& d) { clickDialogButton(d, QDialogButtonBox::Yes); }; }
inline Answer clickNo() { return [](QDialog& d) { clickDialogButton(d, QDialogButtonBox::No); }; }
inline Answer clickRetry() { return [](QDialog& d) { clickDialogButton(d, QDialogButtonBox::Retry); }; }
inline Answer clickDiscard() { return [](QDialog& d) { clickDialogButton(d, QDialogButtonBox::Discard); }; }

// Closes the dialog from its title bar: a close event, no button.
inline Answer closeIt()
{
    return [](QDialog& dialog) { dialog.close(); };
}

// Types text key by key into target; letters beyond ASCII come as the keys
// of a keyboard that has them, with their text.
inline void typeKeys(QWidget* target, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClicks(target, QString(c));
        else
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Selects the whole field and types text over it (nothing typed clears it).
inline Answer typeOver(const QString& text)
{
    return [text](QDialog& dialog) {
        QWidget* target = keyTarget(dialog);
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(target, Qt::Key_Backspace);
        else
            typeKeys(target, text);
    };
}

// Types text behind the field's text.
inline Answer typeAtEnd(const QString& text)
{
    return [text](QDialog& dialog) {
        QWidget* target = keyTarget(dialog);
        QTest::keyClick(target, Qt::Key_End);
        typeKeys(target, text);
    };
}

// Copies text to the clipboard and pastes it over the whole field.
inline Answer pasteOver(const QString& text)
{
    return [text](QDialog& dialog) {
        QApplication::clipboard()->setText(text);
        QWidget* target = keyTarget(dialog);
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    };
}

// One answer after the other.
inline Answer then(Answer first, Answer second)
{
    return [first, second](QDialog& dialog) {
        first(dialog);
        second(dialog);
    };
}

inline Answer typeAndEnter(const QString& text) { return then(typeOver(text), enter()); }
inline Answer pasteAndEnter(const QString& text) { return then(pasteOver(text), enter()); }

inline void record(SeenDialog& seen, QDialog& dialog)
{
    seen.owner = dialog.parentWidget();
    seen.centre = dialog.frameGeometry().center();
    if (seen.owner != nullptr)
        seen.ownerCentre = seen.owner->frameGeometry().center();
    seen.font = dialog.font();
    if (auto* field = dialog.findChild<LineField*>()) {
        seen.input = true;
        seen.title = dialog.windowTitle();
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            if (label->buddy() == field)
                seen.prompt = label->text();
        seen.startText = field->text();
        seen.fieldHasFocus = QApplication::focusWidget() == field;
        QObject::connect(&dialog, &QDialog::finished, field, [&seen, field] { seen.endText = field->text(); });
    }
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        seen.box = true;
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.buttonCount = static_cast<int>(box->buttons().size());
        seen.defaultButton = box->standardButton(box->defaultButton());
        seen.frame = box->frameGeometry();
        seen.available = box->screen()->availableGeometry();
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            seen.labelFormat = label->textFormat();
            seen.labelText = label->text();
        }
    }
}

// Runs action and answers each modal dialog that opens meanwhile with
// answer, once it is the active window. Returns what the dialogs showed. A
// dialog that the answer leaves open fails the test and is rejected after
// a few seconds, so that no test hangs.
inline SeenDialog answering(const std::function<void()>& action, const Answer& answer)
{
    SeenDialog seen;
    QPointer<QDialog> answered;
    int waited = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible())
            return;
        if (dialog == answered || (!dialog->isActiveWindow() && waited < 400)) {
            if (++waited == 1000) {
                ADD_FAILURE() << "the dialog was not answered";
                dialog->reject();
            }
            return;
        }
        answered = dialog;
        waited = 0;
        ++seen.count;
        record(seen, *dialog);
        if (answer)
            answer(*dialog);
        else
            ADD_FAILURE() << "the action opened a dialog";
    });
    poll.start(5);
    action();
    poll.stop();
    return seen;
}

// The one dialog an action opened, or none: dialog is the input dialog's
// title, "" for the confirmation, nullptr for no dialog.
inline void expectDialog(const SeenDialog& seen, const char* dialog)
{
    ASSERT_EQ(seen.count, dialog ? 1 : 0);
    if (dialog == nullptr)
        return;
    EXPECT_EQ(seen.box, *dialog == '\0');
    EXPECT_EQ(seen.input ? seen.title : QString(), QString::fromUtf8(dialog));
}

// Does what the user does in window (a click, a key) and answers each
// dialog that opens meanwhile (see answering).
inline SeenDialog act(QWidget* window, const std::function<void()>& action, const Answer& answer)
{
    const SeenDialog seen = answering(action, answer);
    // A window manager hands the activation back to the window when its
    // dialog closes; the offscreen platform has none, so the test does.
    // The window's keyboard focus comes back where the command left it.
    if (seen.count > 0 && QApplication::activeWindow() == nullptr) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    return seen;
}

// Clicks button with the mouse, as act does.
inline SeenDialog press(QPushButton* button, const Answer& answer)
{
    return act(button->window(), [button] { QTest::mouseClick(button, Qt::LeftButton); }, answer);
}

// ------------------------------------------------------------ the window

// A command on the selected item: a button's, or Move to Top and Move to
// Bottom by their keys.
enum class Command { New, Edit, Delete, Up, Down, Top, Bottom };

// The main window for one editing test, shown and active.
class EditCommandsTest : public WindowTest {
protected:
    // An empty clipboard, whatever an earlier test copied: Paste Items
    // applies only where a test puts text there.
    EditCommandsTest() { QApplication::clipboard()->clear(); }

    // Starts the window on a stored list of items, selects the item at
    // selected (-1: none), and puts the keyboard focus on the combo box, so
    // that a command's focus shows.
    TForm1& open(const Items& items, int selected)
    {
        settings_ = testfiles::SettingsFile::Text(listText(items));
        WindowTest::open(settings_);
        form_->Window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form_->Window()));
        EXPECT_EQ(itemsOf(), items) << "the stored list did not load as given";
        form_->ListBox1->SetItemIndex(selected);
        form_->ComboBox1->View()->setFocus();
        comboBefore_ = comboItems();
        return *form_;
    }

    SeenDialog pressNew(const Answer& answer) { return press(form_->NewButton->View(), answer); }
    SeenDialog pressEdit(const Answer& answer) { return press(form_->EditButton->View(), answer); }
    SeenDialog pressUp() { return press(form_->UpButton->View(), nullptr); }
    SeenDialog pressDown() { return press(form_->DownButton->View(), nullptr); }
    SeenDialog pressDelete(const Answer& answer) { return press(form_->DeleteButton->View(), answer); }

    // Presses key in the list, focused first as a click or Tab would, as
    // act does.
    SeenDialog keyInList(Qt::Key key, Qt::KeyboardModifiers modifiers, const Answer& answer = nullptr)
    {
        view()->setFocus();
        return act(form_->Window(), [&] { QTest::keyClick(view(), key, modifiers); }, answer);
    }

    // Undo and Redo by their keys in the list.
    void undo() { keyInList(Qt::Key_Z, Qt::ControlModifier); }
    void redo() { keyInList(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

    // Runs command on the selected item; a dialog it opens gets answer.
    SeenDialog run(Command command, const Answer& answer)
    {
        switch (command) {
        case Command::New: return pressNew(answer);
        case Command::Edit: return pressEdit(answer);
        case Command::Delete: return pressDelete(answer);
        case Command::Up: return pressUp();
        case Command::Down: return pressDown();
        case Command::Top: return keyInList(Qt::Key_Home, Qt::AltModifier);
        case Command::Bottom: return keyInList(Qt::Key_End, Qt::AltModifier);
        }
        return {};
    }

    // Right-clicks the list at row, or below its items with -1, as a user
    // asks for its menu; returns the menu, which must have opened.
    QMenu* rightClick(int row)
    {
        const QPoint at = row >= 0 ? view()->visualRect(view()->model()->index(row, 0)).center()
                                   : view()->viewport()->rect().bottomLeft() + QPoint(20, -5);
        QTest::mouseClick(view()->viewport(), Qt::RightButton, Qt::NoModifier, at);
        // A window system asks for the menu after the press or the release
        // of the button; Qt's test clicks do neither.
        QContextMenuEvent asked(QContextMenuEvent::Mouse, at, view()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view()->viewport(), &asked);
        QMenu* menu = form_->PopupMenu1->View();
        EXPECT_TRUE(menu->isVisible()) << "the menu did not open";
        return menu;
    }

    // Clicks entry in the open menu and answers the dialog its command
    // opens, as act does.
    SeenDialog choose(TMenuItem* entry, const Answer& answer)
    {
        QMenu* menu = form_->PopupMenu1->View();
        const QPoint at = menu->actionGeometry(entry->Action()).center();
        return act(form_->Window(), [&] { QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at); }, answer);
    }

    // The captions of the menu's entries that apply now, in order.
    std::vector<String> enabledEntries() const
    {
        std::vector<String> enabled;
        for (const TMenuItem* item : form_->PopupMenu1->Items())
            if (item->Enabled())
                enabled.push_back(item->Caption());
        return enabled;
    }

    // A dialog belongs to the main window: it opened centred over it (to
    // the pixel that halving an odd size leaves), in the window's font.
    void expectOwnedByWindow(const SeenDialog& seen) const
    {
        EXPECT_EQ(seen.owner, form_->Window());
        EXPECT_LE((seen.centre - seen.ownerCentre).manhattanLength(), 2)
            << "the dialog's centre " << seen.centre.x() << "," << seen.centre.y() << " is not the window's "
            << seen.ownerCentre.x() << "," << seen.ownerCentre.y();
        EXPECT_EQ(seen.font, form_->Window()->font());
    }

    ListBoxView* view() const { return form_->ListBox1->View(); }
    QScrollBar* scrollBar() const { return view()->verticalScrollBar(); }

    Items itemsOf() const { return ItemsOf(*form_->ListBox1->Items); }

    // The selected row as the view shows it, checked against ItemIndex.
    int selection() const
    {
        const QModelIndexList rows = view()->selectionModel()->selectedRows();
        const int shown = rows.isEmpty() ? -1 : rows.first().row();
        EXPECT_EQ(form_->ListBox1->ItemIndex(), shown);
        EXPECT_LE(rows.size(), 1);
        return shown;
    }

    bool rowInView(int row) const
    {
        const QRect rect = view()->visualRect(view()->model()->index(row, 0));
        return rect.isValid() && view()->viewport()->rect().contains(rect);
    }

    // Scrolls the list to the middle of its range.
    int scrollToMiddle() const
    {
        EXPECT_GT(scrollBar()->maximum(), 10) << "the list is too short to scroll";
        scrollBar()->setValue(scrollBar()->maximum() / 2);
        return scrollBar()->value();
    }

    // What every command leaves: the focus on the list box, the view showing
    // exactly the items, and the combo box and the settings file untouched.
    void expectCommandAftermath() const
    {
        EXPECT_EQ(QApplication::focusWidget(), view()) << "the list box lacks the focus";
        EXPECT_TRUE(view()->hasFocus());
        EXPECT_EQ(view()->model()->rowCount(), form_->ListBox1->Count());
        EXPECT_EQ(comboItems(), comboBefore_) << "the combo box changed";
        EXPECT_EQ(testfiles::SettingsFile::Read(), settings_) << "the settings file changed";
    }

    QStringList comboItems() const
    {
        QStringList items;
        for (int i = 0; i < form_->ComboBox1->View()->count(); ++i)
            items << form_->ComboBox1->View()->itemText(i);
        return items;
    }

    String settings_;
    QStringList comboBefore_;
};

template <class Row>
std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

} // namespace edittest
