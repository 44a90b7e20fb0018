#pragma once

#include "controls/Control.h"
#include "core/Strings.h"

class QWidget;
class StringsModel;

// A control that shows a list of its own: its items are the one list
// behind its widget, which reads them through a StringsModel and keeps no
// copy.
class TItemsControl : public TControl {
public:
    // Makes the control shown by widget with no items, and the model over
    // them, which goes with the widget; rows are itemHeight pixels high.
    TItemsControl(TComponent* owner, QWidget* widget, int itemHeight);

protected:
    // Returns the model the widget shows the items through.
    StringsModel* Model() const { return model_; }

private:
    TStrings items_;
    StringsModel* model_;

public:
    TStrings* const Items = &items_;
};
