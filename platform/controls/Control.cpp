/*
 * Passes focus and redraw requests straight to the control's widget.
 */
#include "controls/Control.h"

#include <QWidget>

void TControl::SetFocus()
{
    widget_->setFocus(Qt::OtherFocusReason);
}

void TControl::Repaint()
{
    widget_->repaint();
}
