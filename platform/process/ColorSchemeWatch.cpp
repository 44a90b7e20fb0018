/*
 * Holds the desktop's colour scheme and contrast as two numbers and sets the palette from both
 * together. The constructor applies the values read at start, even where no changes are followed;
 * after that, each matching signal replaces one number and applies the pair again. A missing or
 * unreadable number counts as 0.
 */
#include "process/ColorSchemeWatch.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");

// A portal's value, inside however many variants it comes.
std::optional<std::uint32_t> number(QVariant value)
{
    // toUInt cannot read through a QDBusVariant, so each layer is taken off first, however deep
    // they nest.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    bool ok = false;
    const uint n = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

} // namespace

ColorSchemeWatch::ColorSchemeWatch(const SessionBusCheck::Appearance& start, bool followChanges)
    : colorScheme_(start.colorScheme.value_or(0)), contrast_(start.contrast.value_or(0))
{
    apply();
    if (!followChanges)
        return;
    // No sender named: Qt would ask the bus who owns the portal's name, a
    // call that waits; the path and interface are the portal's alone.
    QDBusConnection::sessionBus().connect(QString(), portalPath, portalSettings, QStringLiteral("SettingChanged"),
                                          QStringLiteral("ssv"), this, SLOT(settingChanged(QDBusMessage)));
}

void ColorSchemeWatch::settingChanged(const QDBusMessage& signal)
{
    const QList<QVariant> arguments = signal.arguments();
    // The size is tested first, since the indexing here and below needs all three arguments.
    if (arguments.size() != 3 || arguments[0].toString() != appearanceNamespace)
        return;
    const QString key = arguments[1].toString();
    const std::optional<std::uint32_t> n = number(arguments[2]);
    if (key == QLatin1String("color-scheme"))
        colorScheme_ = n.value_or(0);
    else if (key == QLatin1String("contrast"))
        contrast_ = n.value_or(0);
    else
        return;
    // The number not named keeps its last value: with the scheme at 2, a contrast signal of 1
    // applies 2 and 1.
    apply();
}

void ColorSchemeWatch::apply()
{
    palette_.Apply(ColorSchemeFromPortal(colorScheme_, contrast_));
}
