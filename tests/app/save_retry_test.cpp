// A save at the window's destruction that fails: the box says why and
// offers Retry and Discard; Retry saves once the cause is gone, and
// Discard, Escape or closing the box give the save up. With no display
// left the failure goes to standard error alone.

#include "screen/Dispatch.h"
#include "core/SysUtils.h"
#include "EditCommandsTest.h"

#include <filesystem>
#include <memory>

#include <unistd.h>

using namespace edittest;

namespace {

namespace fs = std::filesystem;

const String saved = testfiles::SettingsFile::Text("alpha;beta;gamma");

// The i-th answer for the i-th dialog; a dialog beyond them is rejected.
Answer inTurn(std::vector<Answer> answers)
{
    auto next = std::make_shared<std::size_t>(0);
    return [answers, next](QDialog& dialog) {
        if (*next == answers.size()) {
            ADD_FAILURE() << "one dialog more than answers";
            dialog.reject();
            return;
        }
        answers[(*next)++](dialog);
    };
}

int linesSaying(const String& text, const String& start)
{
    int count = 0;
    for (std::size_t at = 0; (at = text.find(start, at)) != String::npos; at += start.size())
        count += at == 0 || text[at - 1] == '\n';
    return count;
}

// The cause of the failure taken away, as a user who fixes it would.
const Answer removeFolder = [](QDialog&) { testfiles::SettingsFile::Remove(); };

struct RetryCase {
    const char* name;
    Answer answer;
    int boxes;
    bool isSaved;
};

void PrintTo(const RetryCase& row, std::ostream* out) { *out << row.name; }

class SaveRetryTest : public EditCommandsTest, public ::testing::WithParamInterface<RetryCase> {
protected:
    // A window whose list has changed, and a folder where its settings
    // file belongs, which no save can replace.
    void openFailingSave()
    {
        open({"alpha", "beta"}, 0);
        form_->ListBox1->Items->Add("gamma");
        testfiles::SettingsFile::Remove();
        fs::create_directory(testfiles::SettingsFile::Path());
    }

    SeenDialog destroy(const Answer& answer)
    {
        return answering([this] { destroyAsTheRunEnds(); }, answer);
    }
};

TEST_P(SaveRetryTest, OffersRetryUntilTheSaveSucceedsOrIsDiscarded)
{
    const RetryCase& c = GetParam();
    openFailingSave();
    testing::internal::CaptureStderr();
    const SeenDialog seen = destroy(c.answer);
    const String said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(seen.count, c.boxes);
    EXPECT_TRUE(seen.box);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::Retry | QMessageBox::Discard);
    EXPECT_EQ(seen.defaultButton, QMessageBox::Retry);
    EXPECT_EQ(seen.labelFormat, Qt::PlainText);
    const QString why = QString::fromStdString("Cannot save the settings file \"" + testfiles::SettingsFile::Path() + "\"");
    EXPECT_TRUE(seen.text.startsWith(why)) << seen.text.toStdString();
    // Each line begins with the name of the program that runs: this test's.
    const String line = ProgramName() + ": " + why.toStdString();
    EXPECT_NE(said.find(line), String::npos) << said;
    EXPECT_EQ(linesSaying(said, line), c.boxes) << "one line for each failure: " << said;
    if (c.isSaved) {
        EXPECT_EQ(testfiles::SettingsFile::Read(), saved);
    } else {
        EXPECT_FALSE(fs::is_regular_file(testfiles::SettingsFile::Path()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SaveRetryTest,
    ::testing::Values(
        RetryCase{"retry_asks_again_while_the_cause_stays_and_saves_once_it_is_gone",
                  inTurn({clickRetry(), then(removeFolder, clickRetry())}), 2, true},
        RetryCase{"enter_answers_retry", then(removeFolder, enter()), 1, true},
        RetryCase{"discard_gives_the_save_up", clickDiscard(), 1, false},
        RetryCase{"escape_answers_discard", then(removeFolder, escape()), 1, false},
        RetryCase{"closing_the_box_answers_discard", then(removeFolder, closeIt()), 1, false}),
    rowName<RetryCase>);

// Once no display is left, no box may be shown: the failure is written to
// standard error and the save given up. Run in a child process, since the
// switch is for the rest of the run; a box would block its event loop,
// where a timer then ends the child with status 3. The child is the test
// program started anew: a fork of this one would hold none of its threads
// (the journal's writer among them), and its save waited for them at times
// for good.
TEST_F(SaveRetryTest, WithErrorsToStderrOnlyNoBoxShows)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    openFailingSave();
    EXPECT_EXIT(
        {
            ReportToStderrOnly();
            QTimer::singleShot(3000, [] { ::_exit(3); });
            destroyAsTheRunEnds();
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), ProgramName() + ": Cannot save the settings file");
    // This process's window still has its save to do, at the teardown.
    testfiles::SettingsFile::Remove();
}

} // namespace
