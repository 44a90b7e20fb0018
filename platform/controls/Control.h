#pragma once

#include "controls/Component.h"

#include <functional>

class QWidget;

// An event handler, such as a click's: it takes the sender, which handlers
// may ignore.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A window's handle: the widget that shows a control.
using HWND = QWidget*;

// A control of a window: a component shown by one widget, which belongs to
// the window's widget and goes with it.
class TControl : public TComponent {
public:
    TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {}

    // Gives the control the keyboard focus.
    void SetFocus();

    // Redraws the control at once.
    void Repaint();

    // Returns the window that messages to the control are sent to
    // (SendMessage): the widget that shows it. Each kind of control gives
    // the same widget by its own type as View().
    HWND Handle() const { return widget_; }

private:
    QWidget* widget_;
};
