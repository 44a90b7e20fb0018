#include "screen/DesktopPalette.h"

#include <QApplication>
#include <QColor>
#include <QStyle>
#include <QToolTip>

namespace {

// The colours of one scheme, by what they are for. The style draws a
// control's edges and its focus frame from these (Fusion's outline is the
// window colour darkened, its focus frame the highlight), so each edge is
// as strong as the step between them.
struct Colours {
    QColor window, windowText, base, alternateBase, text, button, buttonText, brightText;
    QColor highlight, highlightedText, toolTipBase, toolTipText, placeholder, link, linkVisited;
    QColor light, midlight, mid, dark, shadow;
    // The disabled state: its text, and its selection.
    QColor disabledText, disabledHighlight, disabledHighlightedText;
};

const Colours darkColours = {
    QColor(0x35, 0x35, 0x35), QColor(0xea, 0xea, 0xea), QColor(0x24, 0x24, 0x24), QColor(0x2d, 0x2d, 0x2d),
    QColor(0xea, 0xea, 0xea), QColor(0x3c, 0x3c, 0x3c), QColor(0xea, 0xea, 0xea), QColor(0xff, 0x70, 0x70),
    QColor(0x2f, 0x6f, 0xc4), QColor(0xff, 0xff, 0xff), QColor(0x45, 0x45, 0x45), QColor(0xf0, 0xf0, 0xf0),
    QColor(0x92, 0x92, 0x92), QColor(0x7c, 0xb2, 0xff), QColor(0xc0, 0x9c, 0xf5),
    QColor(0x55, 0x55, 0x55), QColor(0x48, 0x48, 0x48), QColor(0x28, 0x28, 0x28), QColor(0x1e, 0x1e, 0x1e),
    QColor(0x0a, 0x0a, 0x0a),
    QColor(0x80, 0x80, 0x80), QColor(0x4a, 0x4a, 0x4a), QColor(0xa8, 0xa8, 0xa8),
};

// Higher contrast: pure white text on black fields, a window light enough
// for its edges to stand out, a yellow selection with black text.
const Colours darkHighContrast = {
    QColor(0x4a, 0x4a, 0x4a), QColor(0xff, 0xff, 0xff), QColor(0x00, 0x00, 0x00), QColor(0x14, 0x14, 0x14),
    QColor(0xff, 0xff, 0xff), QColor(0x1e, 0x1e, 0x1e), QColor(0xff, 0xff, 0xff), QColor(0xff, 0x80, 0x80),
    QColor(0xff, 0xd8, 0x00), QColor(0x00, 0x00, 0x00), QColor(0x00, 0x00, 0x00), QColor(0xff, 0xff, 0xff),
    QColor(0xc0, 0xc0, 0xc0), QColor(0x8c, 0xc8, 0xff), QColor(0xd8, 0xb4, 0xff),
    QColor(0xff, 0xff, 0xff), QColor(0xc0, 0xc0, 0xc0), QColor(0x80, 0x80, 0x80), QColor(0xff, 0xff, 0xff),
    QColor(0xff, 0xff, 0xff),
    QColor(0xa0, 0xa0, 0xa0), QColor(0x50, 0x50, 0x50), QColor(0xd0, 0xd0, 0xd0),
};

// Black text on white fields, a window dark enough for its edges to stand
// out, a deep blue selection with white text.
const Colours lightHighContrast = {
    QColor(0xd4, 0xd4, 0xd4), QColor(0x00, 0x00, 0x00), QColor(0xff, 0xff, 0xff), QColor(0xf0, 0xf0, 0xf0),
    QColor(0x00, 0x00, 0x00), QColor(0xe8, 0xe8, 0xe8), QColor(0x00, 0x00, 0x00), QColor(0xff, 0xff, 0xff),
    QColor(0x00, 0x2f, 0x9a), QColor(0xff, 0xff, 0xff), QColor(0xff, 0xff, 0xff), QColor(0x00, 0x00, 0x00),
    QColor(0x50, 0x50, 0x50), QColor(0x00, 0x2f, 0xc0), QColor(0x5c, 0x00, 0x9c),
    QColor(0xff, 0xff, 0xff), QColor(0xe0, 0xe0, 0xe0), QColor(0x60, 0x60, 0x60), QColor(0x00, 0x00, 0x00),
    QColor(0x00, 0x00, 0x00),
    QColor(0x5a, 0x5a, 0x5a), QColor(0xa0, 0xa0, 0xa0), QColor(0x30, 0x30, 0x30),
};

QPalette paletteOf(const Colours& c)
{
    QPalette p;
    const auto all = [&p](QPalette::ColorRole role, const QColor& colour) { p.setColor(role, colour); };
    all(QPalette::Window, c.window);
    all(QPalette::WindowText, c.windowText);
    all(QPalette::Base, c.base);
    all(QPalette::AlternateBase, c.alternateBase);
    all(QPalette::Text, c.text);
    all(QPalette::Button, c.button);
    all(QPalette::ButtonText, c.buttonText);
    all(QPalette::BrightText, c.brightText);
    all(QPalette::Highlight, c.highlight);
    all(QPalette::HighlightedText, c.highlightedText);
    all(QPalette::ToolTipBase, c.toolTipBase);
    all(QPalette::ToolTipText, c.toolTipText);
    all(QPalette::PlaceholderText, c.placeholder);
    all(QPalette::Link, c.link);
    all(QPalette::LinkVisited, c.linkVisited);
    all(QPalette::Light, c.light);
    all(QPalette::Midlight, c.midlight);
    all(QPalette::Mid, c.mid);
    all(QPalette::Dark, c.dark);
    all(QPalette::Shadow, c.shadow);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.disabledHighlight);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, c.disabledHighlightedText);
    return p;
}

} // namespace

ColorScheme ColorSchemeFromPortal(std::uint32_t colorScheme, std::uint32_t contrast)
{
    return ColorScheme{colorScheme == 1, contrast == 1};
}

QPalette PaletteFor(const ColorScheme& scheme, const QPalette& light)
{
    if (scheme.dark)
        return paletteOf(scheme.highContrast ? darkHighContrast : darkColours);
    if (scheme.highContrast)
        return paletteOf(lightHighContrast);
    return light;
}

DesktopPalette::DesktopPalette() : start_(QApplication::palette()), startToolTip_(QToolTip::palette())
{
    // Qt starts from the style's own palette unless the platform theme gives
    // one of the desktop's.
    themePalette_ = start_ != QApplication::style()->standardPalette();
}

void DesktopPalette::Apply(const ColorScheme& scheme)
{
    if (themePalette_ || scheme == shown_)
        return;
    shown_ = scheme;
    // Each widget, the top-level menus, drop-downs and dialogs too, is told
    // of the change and repaints; a tooltip keeps a palette of its own.
    QApplication::setPalette(PaletteFor(scheme, start_));
    QToolTip::setPalette(PaletteFor(scheme, startToolTip_));
}
