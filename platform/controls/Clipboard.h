#pragma once

#include "controls/Control.h"
#include "core/Text.h"

class TStrings;

// The desktop's clipboard, as text. Whoever owns it, another program or
// this one, its text is asked for when it is wanted, never kept here; only
// whether it holds text is kept, asked again each time its content
// changes, since asking another program costs a round trip to it. What this
// program puts on it stays there while it runs, and its end hands it to
// the desktop's clipboard manager where there is one, as the toolkit does.
class TClipboard : public TObject {
public:
    // Returns whether the clipboard holds text, as it said at its last
    // change; false until the message loop has first run.
    bool HasText() const { return hasText_; }

    // Returns the clipboard's text as UTF-8, the empty text when it holds
    // none.
    String AsText() const;

    // Puts every item of items on the clipboard as text, each as a row
    // shows it whole (UTF-8, or Windows-1252 where its bytes are not
    // UTF-8), one a line with LF between and none after the last.
    void SetItems(const TStrings& items);

    // Runs after the clipboard's content has changed, here or in another
    // program, through DispatchEvent; nullptr for nothing. One handler for
    // the whole program.
    TNotifyEvent OnChange;

private:
    friend TClipboard* Clipboard();
    void changed();

    bool hasText_ = false;
};

// The program's one clipboard, made on first use; the QApplication must
// exist.
TClipboard* Clipboard();
