#include "DisplayText.h"

#include <QByteArrayView>
#include <QStringDecoder>

QString DisplayText(std::string_view text)
{
    const QByteArrayView bytes(text.data(), static_cast<qsizetype>(text.size()));
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    // Items written on Windows hold bytes of its ANSI code page.
    static thread_local QStringDecoder windows1252("windows-1252", QStringDecoder::Flag::Stateless);
    return windows1252.decode(bytes);
}

String StoredText(const QString& typed)
{
    return typed.toStdString();
}
