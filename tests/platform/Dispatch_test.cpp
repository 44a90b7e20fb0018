// A button's click, and the key of a list box's menu entry, run their
// handler through the event dispatch: a failure that leaves the handler is
// shown in the error box, answered here through its OK button, and the
// control goes on working.

#include "controls/Button.h"
#include "core/Exception.h"
#include "listbox/ListBox.h"
#include "controls/MenuItem.h"
#include "controls/PopupMenu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Answers every error box shown while it lives by pressing its OK button,
// and keeps the texts it showed.
class ErrorBoxAnswerer {
public:
    ErrorBoxAnswerer()
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || box == last_)
                return;
            last_ = box;
            texts << box->text();
            icons.push_back(box->icon());
            owner = box->parentWidget();
            offset = box->frameGeometry().center() - (owner ? owner->frameGeometry().center() : QPoint());
            font = box->font();
            box->button(QMessageBox::Ok)->click();
        });
        poll_.start(10);
    }

    QStringList texts;
    std::vector<QMessageBox::Icon> icons;
    // Of the last box: the window it belongs to, how far its centre stood
    // from that window's, and its font.
    QWidget* owner = nullptr;
    QPoint offset;
    QFont font;

private:
    QTimer poll_;
    QPointer<QMessageBox> last_;
};

struct DispatchCase {
    const char* name;
    std::function<void()> handler;
    QStringList boxTexts;
};

void PrintTo(const DispatchCase& c, std::ostream* out) { *out << c.name; }

class DispatchTest : public testing::TestWithParam<DispatchCase> {
protected:
    // What the error boxes of two runs of the handler showed.
    QStringList twice() const
    {
        QStringList expected;
        for (int i = 0; i < 2; ++i)
            expected << GetParam().boxTexts;
        return expected;
    }
};

TEST_P(DispatchTest, MenuEntryKeyShowsWhatLeavesTheHandlerAndTheListGoesOn)
{
    const DispatchCase& c = GetParam();
    auto window = std::make_unique<QWidget>();
    TListBox listBox(nullptr, window.get(), 13);
    TPopupMenu menu(nullptr, window.get());
    TMenuItem* entry = menu.Add("Delete", {QKeySequence(Qt::Key_Delete)});
    listBox.SetPopupMenu(&menu);
    int presses = 0;
    entry->OnClick = [&](TObject* Sender) {
        EXPECT_EQ(Sender, entry);
        ++presses;
        c.handler();
    };
    window->show();
    ErrorBoxAnswerer answerer;

    // The key works where the list has the focus, as after the error box.
    for (int i = 0; i < 2; ++i) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        listBox.View()->setFocus();
        QTest::keyClick(listBox.View(), Qt::Key_Delete);
    }

    EXPECT_EQ(presses, 2);
    EXPECT_EQ(answerer.texts, twice());
    window.reset();
}

TEST_P(DispatchTest, ClickShowsWhatLeavesTheHandlerAndTheButtonGoesOn)
{
    const DispatchCase& c = GetParam();
    auto window = std::make_unique<QWidget>();
    TButton button(nullptr, window.get(), "Go");
    int clicks = 0;
    button.OnClick = [&](TObject* Sender) {
        EXPECT_EQ(Sender, &button);
        ++clicks;
        c.handler();
    };
    ErrorBoxAnswerer answerer;

    button.View()->click();
    button.View()->click();

    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(answerer.texts, twice());
    for (const QMessageBox::Icon icon : answerer.icons)
        EXPECT_EQ(icon, QMessageBox::Critical);
    window.reset(); // the widget goes with its window, the control after
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchTest,
    testing::Values(
        DispatchCase{"NoFailureShowsNoBox", [] {}, {}},
        DispatchCase{"ExceptionShowsItsMessage", [] { throw Exception("the list is gone"); },
                     {"the list is gone"}},
        DispatchCase{"AnythingElseShowsAnEmptyMessage", [] { throw 42; }, {""}},
        DispatchCase{"StandardExceptionShowsAnEmptyMessage", [] { throw std::runtime_error("not shown"); },
                     {""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorBoxTest, OpensCentredOverTheShownWindowInItsFont)
{
    auto window = std::make_unique<QWidget>();
    QFont font = window->font();
    font.setPixelSize(11);
    window->setFont(font);
    window->setGeometry(40, 50, 500, 300);
    TButton button(nullptr, window.get(), "Go");
    button.OnClick = [](TObject*) { throw Exception("the list is gone"); };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ErrorBoxAnswerer answerer;

    button.View()->click();

    ASSERT_EQ(answerer.texts, QStringList{"the list is gone"});
    EXPECT_EQ(answerer.owner, window.get());
    EXPECT_LE(answerer.offset.manhattanLength(), 2);
    EXPECT_EQ(answerer.font, font);
    window.reset();
}

} // namespace
