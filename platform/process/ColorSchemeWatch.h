#pragma once

#include "process/SessionBusCheck.h"
#include "screen/DesktopPalette.h"

#include <QDBusMessage>
#include <QObject>

#include <cstdint>

// The application's palette, kept to the desktop's colour scheme as its
// settings portal gives it: the scheme read at start, and every change the
// portal announces (its SettingChanged signal), applied to the open windows
// as it comes, with no restart.
class ColorSchemeWatch : public QObject {
    Q_OBJECT
public:
    // Applies the scheme of start; where followChanges (the session bus
    // answered), listens for the portal's changes on Qt's session bus
    // connection. The QApplication must exist.
    ColorSchemeWatch(const SessionBusCheck::Appearance& start, bool followChanges);

private slots:
    // The portal's SettingChanged: namespace, key, value.
    void settingChanged(const QDBusMessage& signal);

private:
    void apply();

    DesktopPalette palette_;
    std::uint32_t colorScheme_ = 0;
    std::uint32_t contrast_ = 0;
};
