#include "screen/DisplayText.h"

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
    // A piece at a time into the result, whose room for the longest UTF-8
    // (3 bytes a UTF-16 unit) is reserved first, so that it never moves and
    // only what is written becomes resident. QString::toStdString holds the
    // whole text once more on its way, as a QByteArray: for a long typed
    // text, a third copy at once. A piece ends before a surrogate pair, not
    // inside it, so that the bytes are those that the whole would give.
    constexpr qsizetype piece = qsizetype(1) << 16;
    String stored;
    stored.reserve(static_cast<std::size_t>(typed.size()) * 3);
    for (qsizetype start = 0; start < typed.size();) {
        qsizetype end = std::min(typed.size(), start + piece);
        if (end < typed.size() && typed.at(end - 1).isHighSurrogate())
            ++end;
        const QByteArray utf8 = QStringView(typed).sliced(start, end - start).toUtf8();
        stored.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        start = end;
    }
    return stored;
}
