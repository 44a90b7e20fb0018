#include "controls/Messages.h"

#include <QAbstractItemView>

LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM)
{
    if (Msg != WM_VSCROLL || wParam != SB_BOTTOM || hWnd == nullptr)
        return 0;
    // An item view lays out new rows late; scrollToBottom lays them out
    // first, so the bottom is the bottom of the list as it is now.
    if (auto* view = qobject_cast<QAbstractItemView*>(hWnd))
        view->scrollToBottom();
    return 0;
}
