#include "DisplayText.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <algorithm>

namespace {

QString fromWindows1252(QByteArrayView bytes)
{
    // Items written on Windows hold bytes of its ANSI code page.
    static thread_local QStringDecoder windows1252("windows-1252", QStringDecoder::Flag::Stateless);
    return windows1252.decode(bytes);
}

} // namespace

QString DisplayText(std::string_view text)
{
    const QByteArrayView bytes(text.data(), static_cast<qsizetype>(text.size()));
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    return fromWindows1252(bytes);
}

QString DisplayTextPrefix(std::string_view text, qsizetype limit)
{
    const QByteArrayView bytes(text.data(), static_cast<qsizetype>(text.size()));
    // Whether the text is UTF-8 is a matter of all its bytes, so that a
    // row shows the same characters as the whole text does.
    QString shown;
    qsizetype end = 0;
    if (bytes.isValidUtf8()) {
        // A character is 4 bytes at most; the cut goes before a character's
        // first byte.
        end = std::min(bytes.size(), 4 * limit + 4);
        while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
            --end;
        shown = QString::fromUtf8(bytes.first(end));
    } else {
        end = std::min(bytes.size(), limit + 1);
        shown = fromWindows1252(bytes.first(end));
    }
    if (end == bytes.size() && shown.size() <= limit)
        return shown;
    qsizetype cut = std::min(limit, shown.size());
    if (cut > 0 && shown.at(cut - 1).isHighSurrogate())
        --cut;
    return shown.left(cut) + QStringLiteral("\u2026");
}

String StoredText(const QString& typed)
{
    return typed.toStdString();
}
