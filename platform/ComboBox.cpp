#include "ComboBox.h"

#include "DisplayText.h"
#include "StringsModel.h"
#include "UniformRowsView.h"

#include <QComboBox>
#include <QLineEdit>

TComboBox::TComboBox(TComponent* owner, QWidget* parent, int itemHeight, const String& text)
    : TItemsControl(owner, new QComboBox(parent), itemHeight), combo_(static_cast<QComboBox*>(Widget()))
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

String TComboBox::Text() const
{
    return StoredText(combo_->currentText());
}
