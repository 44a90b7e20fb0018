#pragma once

#include "controls/Control.h"
#include "core/Text.h"

#include <QKeySequence>
#include <QList>

class QAction;
class QObject;

// One entry of a popup menu: a command with its caption and its keys, as
// one QAction that the menu shows and that the keys of the control the
// menu belongs to run while that control has the focus. A disabled entry
// runs neither way; a key held down runs it once.
class TMenuItem : public TComponent {
public:
    // Makes an enabled entry whose action belongs to parent; the menu shows
    // the first of keys beside the caption, which carries no access key.
    TMenuItem(TComponent* owner, QObject* parent, const String& caption, const QList<QKeySequence>& keys);

    String Caption() const;
    void SetCaption(const String& caption);

    bool Enabled() const;
    void SetEnabled(bool enabled);

    // Runs when the entry is chosen or one of its keys is pressed, through
    // DispatchEvent with the entry as sender.
    TNotifyEvent OnClick;

    QAction* Action() const { return action_; }

private:
    QAction* action_;
};
