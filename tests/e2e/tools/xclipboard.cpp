// Prints the text that the X clipboard (the CLIPBOARD selection) holds,
// asked of its owner through the X server, byte for byte as UTF-8 with no
// line feed added. Prints nothing when the clipboard holds no text.
//
// With --set, puts the UTF-8 text read from standard input on the
// clipboard instead, prints "ready" once it owns the clipboard, and keeps
// serving it until another client takes the clipboard over or 60 seconds
// have passed.
//
// Usage: xclipboard [--set]   (the display from $DISPLAY)

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    char name[] = "xclipboard";
    char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (argc == 2 && std::strcmp(argv[1], "--set") == 0) {
        const std::string text(std::istreambuf_iterator<char>(std::cin), {});
        clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        QObject::connect(clipboard, &QClipboard::dataChanged, &app, &QCoreApplication::quit);
        QTimer::singleShot(60000, &app, &QCoreApplication::quit);
        std::puts("ready");
        std::fflush(stdout);
        return app.exec();
    }
    const QByteArray text = clipboard->text(QClipboard::Clipboard).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    return 0;
}
