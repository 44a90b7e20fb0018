/*
 * Builds a window from a layout table: an entry becomes a Qt widget inside window_ and a control
 * object made with the form as its owner. A button's handler is looked up by name in the table
 * passed beside the layout. Name lookups afterwards go through controls_, filled in layout order.
 */
#include "Form.h"

#include "ComboBox.h"
#include "DisplayText.h"
#include "Exception.h"
#include "ListBox.h"

#include <algorithm>

#include <QFont>
#include <QWidget>

TForm::TForm(TComponent* owner, const TFormLayout& layout, const THandlerTable& handlers)
    : TComponent(owner), window_(std::make_unique<QWidget>(nullptr, Qt::Window))
{
    window_->setWindowTitle(DisplayText(layout.Caption));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif); // Linux has no MS Sans Serif: the system's sans-serif
    // In pixels, like the fixed control sizes below, so that the text does not outgrow them when
    // the screen's DPI differs.
    font.setPixelSize(layout.FontPixelHeight);
    window_->setFont(font);
    window_->move(layout.Left, layout.Top);
    window_->resize(layout.Width, layout.Height);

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
            // A button without a handler name is allowed and gets no handler; a name missing from
            // the table stops the window from being built.
            if (item.OnClick != nullptr) {
                const std::string_view wanted = item.OnClick;
                auto handler = std::find_if(handlers.begin(), handlers.end(),
                                            [&](const auto& entry) { return entry.first == wanted; });
                if (handler == handlers.end())
                    throw Exception("The window has no handler named " + String(wanted));
                button->OnClick = handler->second;
            }
            break;
        }
        }
        // Placed by hand, with no layout manager: the controls keep their
        // places and sizes when the window is resized.
        control->Widget()->setGeometry(item.Left, item.Top, item.Width, item.Height);
        control->Widget()->setFocusPolicy(Qt::StrongFocus);
        // Tab order follows layout order, linked pair by pair: controls A, B, C give (A, B), then
        // (B, C). The first has no predecessor to link.
        if (previous != nullptr)
            QWidget::setTabOrder(previous, control->Widget());
        previous = control->Widget();
        controls_.emplace_back(item.Name, control);
    }
}

TForm::~TForm() noexcept(false)
{
    // The widgets go first, with the window; the controls' objects after.
    window_.reset();
}

void TForm::Show()
{
    window_->show();
}

// Searches in layout order, so the first of two controls with the same name wins; an unknown name
// gives nullptr.
TControl* TForm::findControl(std::string_view name) const
{
    for (const auto& [controlName, control] : controls_)
        if (controlName == name)
            return control;
    return nullptr;
}

void TForm::throwMissing(std::string_view name)
{
    throw Exception("The window has no control named " + String(name));
}
