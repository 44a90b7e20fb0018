// Another program's window for the drag and drop between programs: it
// takes any text dropped on it and prints "dropped " and the text on a
// line, and a press dragged out of it offers the text given and prints
// "dragged" and what became of the drag ("ignored" or "copied"); a text
// that begins with "file:" is offered as a file, its URL, with its path as
// text beside it, as a file manager offers one. It prints
// "ready" once shown, at the place and size given (in device-independent
// pixels), and ends after 60 seconds or when its window is closed.
//
// Usage: xdnd LEFT TOP WIDTH HEIGHT TEXT   (the display from $DISPLAY)

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

class DragAndDropWindow : public QWidget {
public:
    explicit DragAndDropWindow(QString text) : text_(std::move(text))
    {
        setWindowTitle(QStringLiteral("xdnd"));
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasText())
            event->acceptProposedAction();
    }

    void dropEvent(QDropEvent* event) override
    {
        std::printf("dropped %s\n", event->mimeData()->text().toUtf8().constData());
        std::fflush(stdout);
        event->acceptProposedAction();
    }

    void mousePressEvent(QMouseEvent* event) override { pressed_ = event->position().toPoint(); }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - pressed_).manhattanLength() < QApplication::startDragDistance())
            return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        if (text_.startsWith(QStringLiteral("file:"))) {
            data->setUrls({QUrl(text_)});
            data->setText(QUrl(text_).toLocalFile());
        } else {
            data->setText(text_);
        }
        drag->setMimeData(data);
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        std::printf("dragged %s\n", done == Qt::IgnoreAction ? "ignored" : "copied");
        std::fflush(stdout);
    }

private:
    QString text_;
    QPoint pressed_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: xdnd LEFT TOP WIDTH HEIGHT TEXT\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    char name[] = "xdnd";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    DragAndDropWindow window(QString::fromUtf8(argv[5]));
    window.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    window.show();
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
