/*
 * Joins a control's list to its widget through a model.
 */
#include "controls/ItemsControl.h"

#include "controls/StringsModel.h"

#include <QWidget>

// items_ must stay declared before model_, whose initializer uses it.
TItemsControl::TItemsControl(TComponent* owner, QWidget* widget, int itemHeight)
    : TControl(owner, widget), model_(new StringsModel(items_, itemHeight, widget))
{
}
