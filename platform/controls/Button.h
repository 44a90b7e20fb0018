#pragma once

#include "controls/Control.h"
#include "core/Text.h"

class QPushButton;
class QWidget;

// A push button with a caption and a click handler. It is never a default
// button, and its caption carries no access key.
class TButton : public TControl {
public:
    TButton(TComponent* owner, QWidget* parent, const String& caption);

    // Runs when the button is clicked, through DispatchEvent, which
    // reports a failure that leaves it.
    TNotifyEvent OnClick;

    QPushButton* View() const { return button_; }

private:
    QPushButton* button_;
};
