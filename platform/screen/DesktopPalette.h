#pragma once

#include <QPalette>

#include <cstdint>

// The look the desktop asks its programs for, through its settings portal.
struct ColorScheme {
    bool dark = false;
    bool highContrast = false;

    bool operator==(const ColorScheme&) const = default;
};

// The portal's values read as the desktop means them: a colour scheme of 1
// is dark; 2 (light), 0 (no preference, what GNOME's Light style sends) and
// any value unknown are light. A contrast of 1 is higher contrast, any other
// the normal one.
ColorScheme ColorSchemeFromPortal(std::uint32_t colorScheme, std::uint32_t contrast);

// The palette for scheme, built over light, the palette Qt's style gives:
// light itself for the normal light scheme, black text on white with a
// strong selection for the light one of higher contrast, and dark palettes
// for both dark schemes, each with a readable text, selection, focus and
// disabled state in every role a control draws with.
QPalette PaletteFor(const ColorScheme& scheme, const QPalette& light);

// The application's palette, following the desktop's colour scheme. Where
// a platform theme of the desktop gives Qt its palette (KDE's, from the
// desktop's own colours), that palette is the desktop's choice already and
// stays as it is.
class DesktopPalette {
public:
    // Keeps the palette that Qt gave the application; the QApplication must
    // exist.
    DesktopPalette();

    // Gives every window, the ones open and the ones opened later, the menus,
    // drop-downs, dialogs and tooltips included, the palette for scheme;
    // repainted at once. Does nothing where a platform theme gives the
    // palette or scheme is the one shown.
    void Apply(const ColorScheme& scheme);

private:
    QPalette start_;
    QPalette startToolTip_;
    bool themePalette_ = false;
    ColorScheme shown_;
};
