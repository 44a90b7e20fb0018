// Saves what a window shows as a PNG file, read from the X server.
//
// Usage: xgrab WINDOW-ID FILE.png   (the display from $DISPLAY)
// The picture is in the screen's own pixels, whatever the scale.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: xgrab WINDOW-ID FILE.png\n");
        return 2;
    }
    bool ok = false;
    const WId window = QString::fromLocal8Bit(argv[1]).toULongLong(&ok, 0);
    if (!ok || window == 0) {
        std::fprintf(stderr, "xgrab: not a window id: %s\n", argv[1]);
        return 2;
    }
    // Qt must talk to the X server itself, whatever the caller's platform.
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    char name[] = "xgrab";
    char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "xgrab: no screen\n");
        return 1;
    }
    const QPixmap picture = screen->grabWindow(window);
    if (picture.isNull()) {
        std::fprintf(stderr, "xgrab: window %s could not be grabbed\n", argv[1]);
        return 1;
    }
    if (!picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "xgrab: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
