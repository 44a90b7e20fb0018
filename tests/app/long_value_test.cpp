// New with a value of 50,000,000 bytes pasted into its field: the dialog
// answers each key at once and lies idle between them, it holds a few
// times the value and no more, and the value comes back whole.

#include "EditCommandsTest.h"
#include "LongValue.h"
#include "ProcessUsage.h"

using namespace edittest;

namespace {

struct KeyPress {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// What a user does in a long value; all of it leaves the value as it was.
const KeyPress keys[] = {
    {"End", Qt::Key_End, Qt::NoModifier},
    {"a letter typed at the end", Qt::Key_X, Qt::NoModifier},
    {"Backspace at the end", Qt::Key_Backspace, Qt::NoModifier},
    {"Home", Qt::Key_Home, Qt::NoModifier},
    {"Delete at the start", Qt::Key_Delete, Qt::NoModifier},
    {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier},
    {"Shift+End, all selected", Qt::Key_End, Qt::ShiftModifier},
    {"Right, the selection dropped", Qt::Key_Right, Qt::NoModifier},
};

TEST_F(EditCommandsTest, NewWithAPastedValueOf50MBStaysIdleAndAnswersKeysAtOnce)
{
    const String value = LongValue(50'000'000);
    QApplication::clipboard()->setText(QString::fromStdString(value));
    open({"alpha"}, 0);
#if defined(__SANITIZE_ADDRESS__)
    const bool peakCounted = false; // freed memory waits in AddressSanitizer's quarantine
#else
    const bool peakCounted = usage::RestartPeak();
#endif
    const double held = usage::StatusBytes("VmRSS");

    double idle = -1;
    const SeenDialog seen = pressNew([&](QDialog& dialog) {
        QWidget* field = keyTarget(dialog);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        for (const KeyPress& press : keys) {
            const double before = usage::ProcessorSeconds();
            QTest::keyClick(field, press.key, press.modifiers);
            QCoreApplication::processEvents();
            EXPECT_LT(usage::ProcessorSeconds() - before, 0.5) << "seconds of processor time for " << press.name;
        }
        // A second with the dialog open and nothing pressed: the caret
        // blinks, and that is all.
        const double before = usage::ProcessorSeconds();
        QTest::qWait(1000);
        idle = usage::ProcessorSeconds() - before;
        QTest::keyClick(field, Qt::Key_Return);
    });
    const double peak = usage::StatusBytes("VmHWM") - held;

    EXPECT_EQ(seen.count, 1);
    EXPECT_GE(idle, 0) << "the dialog was not answered";
    EXPECT_LT(idle, 0.2) << "seconds of processor time in a second of the open dialog";
    if (peakCounted) {
        EXPECT_LT(peak, 10.0 * static_cast<double>(value.size())) << "bytes more at the peak";
    }
    ASSERT_EQ(form_->ListBox1->Count(), 2);
    EXPECT_TRUE(form_->ListBox1->Items->Strings(1) == value) << "the value did not come back as it was pasted";
    QApplication::clipboard()->clear();
}

} // namespace
