// The palettes of the desktop's colour schemes: what the portal's values
// mean, text that reads on every background a control draws it on, a
// selection and a disabled state that show, and the application's palette
// changed and given back.

#include "screen/DesktopPalette.h"

#include <QApplication>
#include <QListView>
#include <QStyle>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

struct PortalCase {
    const char* name;
    std::uint32_t colorScheme, contrast;
    ColorScheme expected;
};

void PrintTo(const PortalCase& row, std::ostream* out) { *out << row.name; }

class PortalValuesTest : public testing::TestWithParam<PortalCase> {};

TEST_P(PortalValuesTest, ReadAsTheDesktopMeansThem)
{
    const PortalCase& c = GetParam();
    EXPECT_EQ(ColorSchemeFromPortal(c.colorScheme, c.contrast), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalValuesTest,
    testing::Values(PortalCase{"PreferDarkIsDark", 1, 0, {true, false}},
                    PortalCase{"PreferLightIsLight", 2, 0, {false, false}},
                    PortalCase{"NoPreferenceIsLightAsGnomeReadsIt", 0, 0, {false, false}},
                    PortalCase{"AnUnknownValueIsLight", 7, 0, {false, false}},
                    PortalCase{"HigherContrastWithDark", 1, 1, {true, true}},
                    PortalCase{"HigherContrastWithNoPreference", 0, 1, {false, true}},
                    PortalCase{"AnUnknownContrastIsNormal", 1, 2, {true, false}}),
    [](const testing::TestParamInfo<PortalCase>& info) { return std::string(info.param.name); });

// WCAG's contrast ratio of two colours, 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct SchemeCase {
    const char* name;
    ColorScheme scheme;
    double textContrast; // at least, for every text on its background
};

void PrintTo(const SchemeCase& row, std::ostream* out) { *out << row.name; }

class SchemePaletteTest : public testing::TestWithParam<SchemeCase> {
protected:
    QPalette palette = PaletteFor(GetParam().scheme, QApplication::style()->standardPalette());
};

TEST_P(SchemePaletteTest, EveryTextReadsOnItsBackground)
{
    const struct {
        QPalette::ColorRole text, background;
    } pairs[] = {{QPalette::WindowText, QPalette::Window}, {QPalette::Text, QPalette::Base},
                 {QPalette::Text, QPalette::AlternateBase}, {QPalette::ButtonText, QPalette::Button},
                 {QPalette::HighlightedText, QPalette::Highlight}, {QPalette::ToolTipText, QPalette::ToolTipBase}};
    for (const auto& pair : pairs)
        EXPECT_GE(contrast(palette.color(QPalette::Active, pair.text), palette.color(QPalette::Active, pair.background)),
                  GetParam().textContrast)
            << "text role " << pair.text << " on " << pair.background;
    EXPECT_GE(contrast(palette.color(QPalette::PlaceholderText), palette.color(QPalette::Base)), 3.0);
}

TEST_P(SchemePaletteTest, SelectionAndDisabledTextShow)
{
    // The selection (and the focus frame, drawn in it) stands apart from
    // the field it is drawn on.
    EXPECT_GE(contrast(palette.color(QPalette::Highlight), palette.color(QPalette::Base)), 1.8);
    // Disabled text is told from enabled text, and can still be read.
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::Text);
    EXPECT_GE(contrast(disabled, palette.color(QPalette::Active, QPalette::Text)), 1.8);
    EXPECT_GE(contrast(disabled, palette.color(QPalette::Disabled, QPalette::Base)), 2.0);
}

TEST_P(SchemePaletteTest, DarkIsDarkAndLightIsLight)
{
    const bool dark = palette.color(QPalette::Window).lightness() < 128 && palette.color(QPalette::Base).lightness() < 128;
    EXPECT_EQ(dark, GetParam().scheme.dark);
}

INSTANTIATE_TEST_SUITE_P(Cases, SchemePaletteTest,
                         testing::Values(SchemeCase{"Dark", {true, false}, 4.5},
                                         SchemeCase{"DarkHigherContrast", {true, true}, 7.0},
                                         SchemeCase{"LightHigherContrast", {false, true}, 7.0}),
                         [](const testing::TestParamInfo<SchemeCase>& info) { return std::string(info.param.name); });

TEST(PaletteFor, TheNormalLightSchemeIsTheStylesOwnPalette)
{
    const QPalette light = QApplication::style()->standardPalette();
    EXPECT_EQ(PaletteFor({false, false}, light), light);
}

// The application's palette, which every test here leaves as it found it.
class ApplicationPaletteTest : public testing::Test {
protected:
    void TearDown() override
    {
        QApplication::setPalette(start);
        QToolTip::setPalette(startToolTip);
    }
    const QPalette start = QApplication::palette();
    const QPalette startToolTip = QToolTip::palette();
};

TEST_F(ApplicationPaletteTest, DarkReachesOpenWidgetsAndTooltipsAndLightGivesTheStartBack)
{
    QWidget window;
    const QListView* open = new QListView(&window);
    window.show();
    DesktopPalette palette;
    palette.Apply({true, false});
    // Open windows hear of it through an event, as the next turn of the
    // loop delivers it.
    QCoreApplication::processEvents();
    const QPalette dark = PaletteFor({true, false}, start);
    EXPECT_EQ(window.palette().color(QPalette::Window), dark.color(QPalette::Window));
    EXPECT_EQ(open->palette().color(QPalette::Base), dark.color(QPalette::Base));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), dark.color(QPalette::ToolTipBase));
    QListView later;
    EXPECT_EQ(later.palette().color(QPalette::Base), dark.color(QPalette::Base));
    palette.Apply({false, false});
    QCoreApplication::processEvents();
    EXPECT_EQ(open->palette().color(QPalette::Base), start.color(QPalette::Base));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), startToolTip.color(QPalette::ToolTipBase));
}

TEST_F(ApplicationPaletteTest, APaletteThatIsNotTheStylesOwnIsKept)
{
    // What a platform theme of the desktop (KDE's) does before the window
    // is made: the application starts with the desktop's own colours.
    QPalette desktops = start;
    desktops.setColor(QPalette::Window, QColor(0x28, 0x28, 0x28));
    QApplication::setPalette(desktops);
    DesktopPalette palette;
    palette.Apply({true, false});
    palette.Apply({false, true});
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x28, 0x28, 0x28));
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), start.color(QPalette::Base));
}

} // namespace
