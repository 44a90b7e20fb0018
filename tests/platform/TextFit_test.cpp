// Fitting a text into a box: lines wrapped where they are too wide, the
// middle given up for "…" where the lines are too many, and a text that
// fits left alone, whatever the text's length.

#include "screen/TextFit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QSize>
#include <QStringList>

#include <ostream>
#include <string>

namespace {

const QString ellipsis = QStringLiteral("\u2026");

struct FitCase {
    const char* name;
    QString text;
    QSize room;
    bool shortened; // whether the middle gives way
};

void PrintTo(const FitCase& row, std::ostream* out) { *out << row.name; }

class FitTextTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitTextTest, FitsTheRoomAndKeepsBothEnds)
{
    const FitCase& c = GetParam();
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);

    // How long it takes is the command benchmark's to judge (Delete's
    // confirmation of a million-character item), not a timed test's.
    const QString fitted = FitText(c.text, font, c.room);

    const QStringList lines = fitted.split(QLatin1Char('\n'));
    EXPECT_LE(lines.size() * metrics.lineSpacing(), std::max(c.room.height(), 3 * metrics.lineSpacing()));
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), c.room.width()) << line.left(40).toStdString();
    // Both ends show, whatever is given up between them.
    const QString first = c.text.left(5);
    EXPECT_TRUE(fitted.startsWith(first));
    EXPECT_TRUE(fitted.endsWith(c.text.right(2)));
    EXPECT_EQ(fitted.contains(ellipsis), c.shortened);
    if (!c.shortened) {
        EXPECT_EQ(QString(fitted).remove(QLatin1Char('\n')), QString(c.text).remove(QLatin1Char('\n')))
            << "only line breaks may be added to a text that fits";
    }
    EXPECT_TRUE(fitted.isValidUtf16()) << "a surrogate pair was cut";
}

QString repeated(const char* piece, int times)
{
    return QString::fromUtf8(piece).repeated(times);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FitTextTest,
    testing::Values(
        FitCase{"a_short_question", QStringLiteral("Delete\nalpha ?"), {300, 300}, false},
        FitCase{"an_empty_text", QString(), {300, 300}, false},
        FitCase{"one_long_word_wraps_anywhere", QStringLiteral("Delete\n") + repeated("x", 300) + " ?", {300, 400},
                false},
        FitCase{"words_wrap_at_their_boundaries", QStringLiteral("Delete\n") + repeated("word ", 100) + "?",
                {300, 400}, false},
        FitCase{"too_many_lines_give_up_their_middle", QStringLiteral("Delete\n") + repeated("x", 5000) + "yz ?",
                {300, 200}, true},
        FitCase{"a_million_characters", QStringLiteral("Delete\n") + repeated("x", 1000000) + "yz ?", {400, 600},
                true},
        FitCase{"a_million_characters_in_many_lines", repeated("line\n", 200000) + "end", {400, 600}, true},
        // Characters that take no width fill no lines: only the cut of the
        // text itself, marked by its "…", bounds them.
        FitCase{"a_million_zero_width_spaces", QStringLiteral("Delete\n") + repeated("\xE2\x80\x8B", 1000000) + "yz ?",
                {400, 600}, true},
        FitCase{"a_million_combining_accents", QStringLiteral("Delete\na") + repeated("\xCC\x81", 1000000) + "yz ?",
                {400, 600}, true},
        FitCase{"characters_beyond_the_basic_plane", QStringLiteral("Delete\n") + repeated("\xF0\x9F\x98\x80", 100001) +
                                                         " ?",
                {400, 600}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitTextTest, AWrappedWordKeepsItsCharactersInOrder)
{
    const QString text = QStringLiteral("alpha ") + QString(400, QLatin1Char('b')) + QStringLiteral(" gamma");
    const QString fitted = FitText(text, QApplication::font(), {200, 1000});
    EXPECT_GT(fitted.count(QLatin1Char('\n')), 1);
    EXPECT_EQ(QString(fitted).remove(QLatin1Char('\n')), text);
    EXPECT_TRUE(fitted.startsWith(QStringLiteral("alpha \n"))) << "the word did not move to a line of its own";
}

} // namespace
