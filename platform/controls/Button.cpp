/*
 * Wraps a Qt push button and passes its clicks to OnClick through DispatchEvent.
 */
#include "controls/Button.h"

#include "screen/Dispatch.h"
#include "screen/DisplayText.h"

#include <QPushButton>

TButton::TButton(TComponent* owner, QWidget* parent, const String& caption)
    : TControl(owner, new QPushButton(parent)), button_(static_cast<QPushButton*>(TControl::Handle()))
{
    // Set as plain text: "&" in a caption is no access key.
    button_->setText(DisplayText(caption).replace(QLatin1Char('&'), QLatin1String("&&")));
    button_->setAutoDefault(false);
    button_->setDefault(false);
    // OnClick is looked up at each click, so it may be set after construction; while it is empty,
    // a click does nothing.
    QObject::connect(button_, &QPushButton::clicked, button_, [this] {
        if (OnClick)
            DispatchEvent([this] { OnClick(this); });
    });
}
