#pragma once

#include "core/Text.h"

#include <initializer_list>

// Shows a modal dialog titled caption with prompt above a one-line field
// that starts with value. Returns true when the user confirms with OK or
// Enter, and value then holds the field's text (unchanged bytes when the
// field was not touched); returns false for Cancel, Esc or closing the
// dialog, and value is then left alone.
bool InputQuery(const String& caption, const String& prompt, String& value);

// The kind of message box: a report, or a question to confirm. The values
// are the Windows ones.
enum TMsgDlgType { mtInformation = 2, mtConfirmation = 3 };
enum TMsgDlgBtn { mbYes, mbNo, mbOK };

// A set of dialog buttons, written as {mbYes, mbNo}.
class TMsgDlgButtons {
public:
    TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn button : buttons)
            bits_ |= 1u << button;
    }
    bool Contains(TMsgDlgBtn button) const { return (bits_ & (1u << button)) != 0; }

private:
    unsigned bits_ = 0;
};

// The answers MessageDlg returns.
constexpr int mrOk = 1;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

// Shows a modal message box with the icon of type, the text msg as plain
// text and exactly the buttons asked for, and returns the answer. Yes, or
// else OK, is the default button; Esc and closing the box answer No, or
// OK where the box has no No. helpContext names no help and is ignored.
int MessageDlg(const String& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
