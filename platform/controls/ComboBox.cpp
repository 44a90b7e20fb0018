#include "controls/ComboBox.h"

#include "screen/DisplayText.h"
#include "controls/StringsModel.h"
#include "controls/UniformRowsView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace {

// On Linux, Qt names a combo box for a screen reader by its text, whatever
// name it was given: the list of items is then heard as its first item.
// This one goes by its name where it has one, and gives its text as its
// value.
class NamedComboBoxAccessible : public QAccessibleWidget {
public:
    explicit NamedComboBoxAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        const QString value = static_cast<QComboBox*>(widget())->currentText();
        if (t == QAccessible::Value || (t == QAccessible::Name && widget()->accessibleName().isEmpty()))
            return value;
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = static_cast<QComboBox*>(widget())->isEditable();
        state.expandable = true;
        return state;
    }
};

QAccessibleInterface* namedComboBoxAccessible(const QString& className, QObject* object)
{
    auto* combo = qobject_cast<QComboBox*>(object);
    if (className != QLatin1String("QComboBox") || combo == nullptr)
        return nullptr;
    return new NamedComboBoxAccessible(combo);
}

// A screen reader may ask for a combo box while it is being built, and Qt
// keeps what it answered first: the factory comes before the first one.
QComboBox* newComboBox(QWidget* parent)
{
    static const bool named = (QAccessible::installFactory(namedComboBoxAccessible), true);
    (void)named;
    return new QComboBox(parent);
}

} // namespace

TComboBox::TComboBox(TComponent* owner, QWidget* parent, int itemHeight, const String& text)
    : TItemsControl(owner, newComboBox(parent), itemHeight), combo_(static_cast<QComboBox*>(TControl::Handle()))
{
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    // The default policies measure every item's text to size the box or
    // complete what is typed: far too slow for a long list.
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_->setCompleter(nullptr);
    // Its first opening lays out only the rows it shows.
    combo_->setView(new UniformRowsView(combo_, itemHeight));
    combo_->setModel(Model());
    combo_->setEditText(DisplayText(text));

    // Qt empties the edit field when the items are replaced; the field
    // keeps its text until an item is selected.
    QObject::connect(Model(), &QAbstractItemModel::modelAboutToBeReset, combo_, [this] {
        keptText_ = combo_->currentText();
    });
    QObject::connect(Model(), &QAbstractItemModel::modelReset, combo_, [this] {
        combo_->setCurrentIndex(-1);
        combo_->setEditText(keptText_);
    });
}

int TComboBox::ItemIndex() const
{
    return combo_->currentIndex();
}

void TComboBox::SetItemIndex(int index)
{
    if (index < 0 || index >= Items->Count()) {
        const QString kept = combo_->currentText();
        combo_->setCurrentIndex(-1);
        combo_->setEditText(kept);
        return;
    }
    combo_->setCurrentIndex(index);
}
