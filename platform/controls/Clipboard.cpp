#include "controls/Clipboard.h"

#include "core/Strings.h"
#include "screen/DisplayText.h"
#include "screen/Dispatch.h"

#include <QApplication>
#include <QByteArrayView>
#include <QClipboard>
#include <QMimeData>
#include <QTimer>

namespace {

// Well before anyone opens a menu or presses a key after the window shows.
constexpr int firstAskDelay = 250;

} // namespace

TClipboard* Clipboard()
{
    static TClipboard* const clipboard = [] {
        auto* made = new TClipboard; // lives as long as the program
        const auto changed = [made] {
            made->changed();
            if (made->OnChange)
                DispatchEvent([made] { made->OnChange(made); });
        };
        QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, QApplication::instance(), changed);
        // What another program holds is first asked once the start has
        // settled: neither the window nor a close that comes at once waits
        // for a round trip to the clipboard's owner, and a change after
        // the start is told by the signal above.
        QTimer::singleShot(firstAskDelay, QApplication::instance(), changed);
        return made;
    }();
    return clipboard;
}

void TClipboard::changed()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    hasText_ = data != nullptr && data->hasText();
}

String TClipboard::AsText() const
{
    return StoredText(QApplication::clipboard()->text());
}

void TClipboard::SetItems(const TStrings& items)
{
    // Where the joined bytes are UTF-8, every item's are (LF is a whole
    // character), so the list decodes in one go, as each row would: the
    // bytes, then the characters, at most three times the text at once.
    QString text;
    {
        const String joined = items.Joined('\n');
        const QByteArrayView bytes(joined.data(), static_cast<qsizetype>(joined.size()));
        if (bytes.isValidUtf8())
            text = QString::fromUtf8(bytes);
    }
    if (text.isEmpty() && items.Count() > 0) {
        for (int i = 0; i < items.Count(); ++i) {
            if (i > 0)
                text += QLatin1Char('\n');
            text += DisplayText(items.Strings(i));
        }
    }
    QApplication::clipboard()->setText(text);
}
