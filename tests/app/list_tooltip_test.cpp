// An item that its row shows shortened shows its whole text as a tooltip,
// as much of it as fits half the screen; an item shown whole has none.

#include "EditCommandsTest.h"

#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>

using namespace edittest;

namespace {

struct TooltipCase {
    const char* name;
    String item;
    bool tip;      // whether the row shows a tooltip
    bool complete; // whether the tooltip holds the whole text
};

void PrintTo(const TooltipCase& row, std::ostream* out) { *out << row.name; }

class ListTooltipTest : public EditCommandsTest, public ::testing::WithParamInterface<TooltipCase> {};

TEST_P(ListTooltipTest, ShowsTheWholeTextOfAShortenedItem)
{
    const TooltipCase& c = GetParam();
    open({"first", c.item}, 0);
    QWidget* viewport = view()->viewport();
    const QPoint at = view()->visualRect(view()->model()->index(1, 0)).center();

    QHelpEvent hover(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &hover);

    EXPECT_EQ(QToolTip::isVisible(), c.tip);
    if (c.tip) {
        QTextDocument document;
        document.setHtml(QToolTip::text());
        const QString lines = document.toPlainText();
        const QString text = QString(lines).remove(QLatin1Char('\n'));
        const QString item = QString::fromStdString(c.item);
        EXPECT_TRUE(text.startsWith(item.left(20)));
        EXPECT_TRUE(text.endsWith(item.right(20)));
        EXPECT_EQ(text == item, c.complete);
        const QRect screen = viewport->screen()->availableGeometry();
        for (const QString& line : lines.split(QLatin1Char('\n')))
            EXPECT_LE(QFontMetrics(QToolTip::font()).horizontalAdvance(line), screen.width() / 2);
    }
    QToolTip::hideText();
}

String words(int count)
{
    String text;
    for (int i = 0; i < count; ++i)
        text += "word" + std::to_string(i) + " ";
    return text + "end";
}

INSTANTIATE_TEST_SUITE_P(
    Items, ListTooltipTest,
    ::testing::Values(TooltipCase{"a_short_item_has_none", "beta", false, false},
                      TooltipCase{"an_item_a_little_too_wide", words(8), true, true},
                      TooltipCase{"markup_shows_as_it_is", "<b>bold</b> " + words(8), true, true},
                      TooltipCase{"a_million_characters_show_their_ends", String(1000000, 'x') + words(3), true,
                                  false}),
    rowName<TooltipCase>);

} // namespace
