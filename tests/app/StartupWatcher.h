#pragma once

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <vector>

// Watches the whole application while a test runs start-up: it records
// every top-level window that is shown, answers each message box by pressing
// its OK button, and closes the main window once it is shown (or, when
// closeMainWindow is false, still closes it after a while so that a test
// cannot hang in the message loop).
class StartupWatcher : public QObject {
public:
    explicit StartupWatcher(bool closeMainWindow) : closeMainWindow_(closeMainWindow)
    {
        qApp->installEventFilter(this);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { check(); });
        poll_.start(10);
    }

    ~StartupWatcher() override { qApp->removeEventFilter(this); }

    // The texts of the message boxes answered, in order.
    QStringList boxTexts;
    // The icons of those boxes.
    std::vector<QMessageBox::Icon> boxIcons;
    // The titles of the top-level windows shown, in order; a message box is
    // recorded as "QMessageBox".
    QStringList shownWindows;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && widget->isWindow()) {
                shownWindows << (qobject_cast<QMessageBox*>(widget) != nullptr ? QStringLiteral("QMessageBox")
                                                                               : widget->windowTitle());
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void check()
    {
        ++ticks_;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (box->isVisible() && box != lastBox_) {
                lastBox_ = box;
                boxTexts << box->text();
                boxIcons.push_back(box->icon());
                QPushButton* ok = qobject_cast<QPushButton*>(box->button(QMessageBox::Ok));
                if (ok != nullptr)
                    QTest::mouseClick(ok, Qt::LeftButton);
            }
            return;
        }
        // 10 ms a tick: a main window that should stay hidden is still
        // closed after 5 s, so that the test fails rather than hangs.
        if (closeMainWindow_ || ticks_ > 500) {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible() && window->windowTitle() == QLatin1String("Form1"))
                    window->close();
        }
    }

    bool closeMainWindow_;
    QTimer poll_;
    int ticks_ = 0;
    QPointer<QMessageBox> lastBox_;
};
