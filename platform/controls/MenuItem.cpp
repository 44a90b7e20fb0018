#include "controls/MenuItem.h"

#include "screen/Dispatch.h"
#include "screen/DisplayText.h"

#include <QAction>

TMenuItem::TMenuItem(TComponent* owner, QObject* parent, const String& caption, const QList<QKeySequence>& keys)
    : TComponent(owner), action_(new QAction(parent))
{
    SetCaption(caption);
    action_->setShortcuts(keys);
    // The keys work where the control the menu belongs to has the focus,
    // not all over the window.
    action_->setShortcutContext(Qt::WidgetShortcut);
    // A key held down runs its command once: the repeats would answer the
    // dialog it opens, or open it again and again.
    action_->setAutoRepeat(false);
    QObject::connect(action_, &QAction::triggered, action_, [this] {
        if (OnClick)
            DispatchEvent([this] { OnClick(this); });
    });
}

String TMenuItem::Caption() const
{
    return StoredText(action_->text().replace(QLatin1String("&&"), QLatin1String("&")));
}

void TMenuItem::SetCaption(const String& caption)
{
    // As plain text: "&" in a caption is no access key.
    action_->setText(DisplayText(caption).replace(QLatin1Char('&'), QLatin1String("&&")));
}

bool TMenuItem::Enabled() const
{
    return action_->isEnabled();
}

void TMenuItem::SetEnabled(bool enabled)
{
    action_->setEnabled(enabled);
}
