#include "form/Form.h"

#include "controls/ComboBox.h"
#include "screen/DisplayText.h"
#include "core/Exception.h"
#include "listbox/ListBox.h"
#include "controls/MenuItem.h"
#include "controls/PopupMenu.h"
#include "screen/Dispatch.h"
#include "screen/Placement.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QTimer>
#include <QWidget>

namespace {

// The layout gives a window's outer size, frame included, while Qt sizes
// its client area; the frame is known only once the window is shown, and
// under a window manager only some events later. Takes the frame off the
// client area the first time it is known, then gets out of the way.
class FrameFitter : public QObject {
public:
    FrameFitter(QWidget* window, QRect outer) : QObject(window), window_(window), outer_(outer) {}

    // Fits the frame if it is known now; returns whether it was.
    bool fit()
    {
        const QSize frame = window_->frameGeometry().size() - window_->size();
        if (frame.isNull())
            return false;
        window_->resize(outer_.size() - frame);
        window_->move(outer_.topLeft());
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        if (watched == window_ && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Expose)) {
            if (fit())
                deleteLater();
        }
        return false;
    }

private:
    QWidget* window_;
    QRect outer_;
};

const TNotifyEvent& findHandler(const THandlerTable& handlers, std::string_view wanted)
{
    auto handler = std::find_if(handlers.begin(), handlers.end(),
                                [&](const auto& entry) { return entry.first == wanted; });
    if (handler == handlers.end())
        throw Exception("The window has no handler named " + String(wanted));
    return handler->second;
}

// Qt gives a plain widget the role of a client area, which a screen reader
// calls a filler; a top-level one is a window.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object)
{
    if (className != QLatin1String("QWidget") || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    return widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

} // namespace

TForm::TForm(TComponent* owner, const TFormLayout& layout, const THandlerTable& handlers)
    : TComponent(owner), window_(std::make_unique<QWidget>(nullptr, Qt::Window))
{
    static const bool accessibleWindows = (QAccessible::installFactory(windowAccessible), true);
    (void)accessibleWindows;
    window_->setWindowTitle(DisplayText(layout.Caption));
    // The design's MS Sans Serif is not on Linux: the system's own
    // sans-serif font at the same pixel height stands in for it.
    QFont font = QApplication::font();
    font.setPixelSize(layout.FontPixelHeight);
    window_->setFont(font);
    // The designed place, unless that would put part of the window off the
    // screen: on a scaled or small screen it moves in just far enough.
    outer_ = KeptOnScreen(QRect(layout.Left, layout.Top, layout.Width, layout.Height));
    window_->move(outer_.topLeft());
    window_->resize(outer_.size());

    QWidget* previous = nullptr;
    for (const TControlLayout& item : layout.Controls) {
        TControl* control = nullptr;
        switch (item.Kind) {
        case TControlKind::ComboBox:
            control = new TComboBox(this, window_.get(), item.ItemHeight, item.Text);
            break;
        case TControlKind::ListBox:
            control = new TListBox(this, window_.get(), item.ItemHeight);
            break;
        case TControlKind::Button: {
            auto* button = new TButton(this, window_.get(), item.Text);
            control = button;
            if (item.OnClick != nullptr)
                button->OnClick = findHandler(handlers, item.OnClick);
            break;
        }
        }
        if (item.AccessibleName != nullptr)
            control->Handle()->setAccessibleName(DisplayText(item.AccessibleName));
        // Placed by hand, with no layout manager: the controls keep their
        // places and sizes when the window is resized.
        control->Handle()->setGeometry(item.Left, item.Top, item.Width, item.Height);
        control->Handle()->setFocusPolicy(Qt::StrongFocus);
        if (previous != nullptr)
            QWidget::setTabOrder(previous, control->Handle());
        previous = control->Handle();
        named_.emplace_back(item.Name, control);
    }
    for (const TEventBinding& binding : layout.Events) {
        TListBox* listBox = findListBox(binding.Control);
        TNotifyEvent& event = binding.Event == TListBoxEvent::OnDblClick ? listBox->OnDblClick
                              : binding.Event == TListBoxEvent::OnTextDrop ? listBox->OnTextDrop
                                                                            : listBox->OnChange;
        event = findHandler(handlers, binding.Handler);
    }
    for (const TPopupMenuLayout& menuLayout : layout.Menus) {
        TListBox* listBox = findListBox(menuLayout.Control);
        auto* menu = new TPopupMenu(this, window_.get());
        named_.emplace_back(menuLayout.Name, menu);
        for (const TMenuItemLayout& entry : menuLayout.Items) {
            if (entry.Name == nullptr) {
                menu->AddSeparator();
                continue;
            }
            TMenuItem* item = menu->Add(entry.Caption, QKeySequence::listFromString(QString::fromUtf8(entry.Keys)));
            item->OnClick = findHandler(handlers, entry.OnClick);
            named_.emplace_back(entry.Name, item);
        }
        listBox->SetPopupMenu(menu);
    }
}

TForm::~TForm()
{
    // The widgets go first, with the window; the controls' objects after.
    window_.reset();
}

void TForm::Show()
{
    window_->show();
    if (OnShown) {
        // Queued, so that it runs inside the message loop, whose end (a
        // stop signal) also ends a dialog it shows.
        QTimer::singleShot(0, window_.get(), [this] {
            const std::function<void()> shown = std::exchange(OnShown, nullptr);
            DispatchEvent(shown);
        });
    }
    auto* fitter = new FrameFitter(window_.get(), outer_);
    if (fitter->fit())
        delete fitter;
    else
        window_->installEventFilter(fitter);
}

TComponent* TForm::findComponent(std::string_view name) const
{
    for (const auto& [componentName, component] : named_)
        if (componentName == name)
            return component;
    return nullptr;
}

TListBox* TForm::findListBox(std::string_view name) const
{
    auto* listBox = dynamic_cast<TListBox*>(findComponent(name));
    if (listBox == nullptr)
        throw Exception("The window has no list box named " + String(name));
    return listBox;
}

void TForm::throwMissing(std::string_view name)
{
    throw Exception("The window has no control named " + String(name));
}
