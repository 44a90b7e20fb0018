/*
 * Shows the items in a Qt list view attached to the model from the base class. The selected index
 * is not stored here: reading and setting it both go through the view's selection model.
 */
#include "ListBox.h"

#include "StringsModel.h"
#include "UniformRowsView.h"

#include <QListView>

TListBox::TListBox(TComponent* owner, QWidget* parent, int itemHeight)
    : TItemsControl(owner, new UniformRowsView(parent, itemHeight), itemHeight),
      view_(static_cast<QListView*>(Widget()))
{
    view_->setUniformItemSizes(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Attaching the model also gives the view its selection model, which ItemIndex and
    // SetItemIndex use.
    view_->setModel(Model());
}

void TListBox::Clear()
{
    Items->Clear();
}

int TListBox::ItemIndex() const
{
    const QModelIndexList selected = view_->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TListBox::SetItemIndex(int index)
{
    QItemSelectionModel* selection = view_->selectionModel();
    if (index < 0 || index >= Count()) {
        selection->clearSelection();
        return;
    }
    selection->setCurrentIndex(Model()->index(index), QItemSelectionModel::ClearAndSelect);
}
