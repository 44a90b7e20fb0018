#pragma once

#include "controls/Component.h"
#include "controls/Button.h"
#include "listbox/ListBox.h"
#include "core/Text.h"

#include <QRect>

#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;
class TControl;

enum class TControlKind { ComboBox, ListBox, Button };

// One control of a window's layout, in pixels relative to the client area.
struct TControlLayout {
    TControlKind Kind;
    const char* Name;
    int Left, Top, Width, Height;
    const char* Text;   // a button's caption, a combo box's text, or ""
    int ItemHeight;     // rows of a list box or combo box; 0 otherwise
    const char* OnClick; // the name of the click handler, or nullptr
    const char* AccessibleName; // what a screen reader calls it, or nullptr for its caption
};

// The events of a list box (TListBox::OnDblClick, OnChange, OnTextDrop).
enum class TListBoxEvent { OnDblClick, OnChange, OnTextDrop };

// An event of a list box of the layout bound to a handler, by their names.
struct TEventBinding {
    const char* Control;
    TListBoxEvent Event;
    const char* Handler;
};

// One entry of a popup menu: its name, its caption, its keys in the
// portable form of QKeySequence separated by "; " (the first is the one
// the menu shows), and the name of its click handler. An entry with no
// name is a separator.
struct TMenuItemLayout {
    const char* Name;
    const char* Caption;
    const char* Keys;
    const char* OnClick;
};

// A popup menu of a list box of the layout, by their names.
struct TPopupMenuLayout {
    const char* Name;
    const char* Control;
    std::vector<TMenuItemLayout> Items;
};

// A window's layout: its outer geometry in screen pixels, its font, its
// controls in tab order, the events of its list boxes that run handlers,
// and their popup menus.
struct TFormLayout {
    const char* Caption;
    int Left, Top, Width, Height;
    int FontPixelHeight;
    std::vector<TControlLayout> Controls;
    std::vector<TEventBinding> Events;
    std::vector<TPopupMenuLayout> Menus;
};

// The handlers a window offers to its layout, by name.
using THandlerTable = std::vector<std::pair<std::string_view, TNotifyEvent>>;

// A top-level window built from a layout: every control and menu exists
// once the constructor has returned, with each OnClick and each event bound
// to the handler of the name the layout gives. The window keeps its controls where
// the layout puts them, whatever its size. A screen reader sees it as a
// window named by its caption.
class TForm : public TComponent {
public:
    // Builds the window, its controls and its menus. Throws Exception when
    // the layout names a handler that handlers lacks, or binds an event or
    // a menu to a control that is no list box of the layout.
    TForm(TComponent* owner, const TFormLayout& layout, const THandlerTable& handlers);
    ~TForm() override;

    // Returns the control, menu or menu entry of that name and kind; throws
    // Exception when the layout has none.
    template <class T>
    T* FindComponent(std::string_view name) const
    {
        T* component = dynamic_cast<T*>(findComponent(name));
        if (component == nullptr)
            throwMissing(name);
        return component;
    }

    // Shows the window, with its frame at the layout's place and of the
    // layout's outer size once the frame is known.
    void Show();

    QWidget* Window() const { return window_.get(); }

    // The window's own save of what it keeps from one run to the next,
    // while it still lives: the application runs it at logout, before the
    // session ends, when the display has gone, and at the end of the run
    // just before it destroys the window. It must touch no widget. Empty:
    // the window keeps nothing.
    std::function<void()> OnSaveState;
    // Runs once, from the message loop, just after the window was first
    // shown, through DispatchEvent: where a window asks what it must know
    // before its user goes on. Empty: nothing.
    std::function<void()> OnShown;
    // What OnSaveState saves, in the user's words ("the list"), for the
    // program's messages about it.
    String SavedWhat = "what the window keeps";

private:
    TComponent* findComponent(std::string_view name) const;
    TListBox* findListBox(std::string_view name) const;
    [[noreturn]] static void throwMissing(std::string_view name);

    std::unique_ptr<QWidget> window_;
    QRect outer_;
    std::vector<std::pair<String, TComponent*>> named_;
};
