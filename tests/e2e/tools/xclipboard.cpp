// Prints the text that the X clipboard (the CLIPBOARD selection) holds,
// asked of its owner through the X server, byte for byte as UTF-8 with no
// line feed added. Prints nothing when the clipboard holds no text.
//
// Usage: xclipboard   (the display from $DISPLAY)

#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>

int main()
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    char name[] = "xclipboard";
    char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    const QByteArray text = QGuiApplication::clipboard()->text(QClipboard::Clipboard).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    return 0;
}
