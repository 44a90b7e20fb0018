#include "controls/StringsModel.h"

#include "screen/DisplayText.h"
#include "core/Strings.h"

#include <QSize>

StringsModel::StringsModel(TStrings& strings, int itemHeight, QObject* parent)
    : QAbstractListModel(parent), strings_(strings), itemHeight_(itemHeight)
{
    strings_.SetObserver(this);
}

StringsModel::~StringsModel()
{
    strings_.SetObserver(nullptr);
}

int StringsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : strings_.Count();
}

QVariant StringsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= strings_.Count())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // More than a screen's width of characters never shows in a row,
        // and laying a long item out whole on every paint stalls the view.
        return DisplayTextPrefix(strings_.Strings(index.row()), DisplayLimit);
    case Qt::EditRole:
        return DisplayText(strings_.Strings(index.row()));
    case Qt::SizeHintRole:
        // A fixed height and no measured width: no item's text is laid out
        // to size the list, however long it is.
        return QSize(1, itemHeight_);
    default:
        return {};
    }
}

Qt::ItemFlags StringsModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractListModel::flags(index);
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

void StringsModel::BeforeInsert(int index) { beginInsertRows({}, index, index); }
void StringsModel::AfterInsert() { endInsertRows(); }
void StringsModel::BeforeRemove(int index) { beginRemoveRows({}, index, index); }
void StringsModel::AfterRemove() { endRemoveRows(); }

void StringsModel::BeforeMove(int from, int to)
{
    // Qt names the row before which the moved row lands, counted before
    // the move.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
}

void StringsModel::AfterMove() { endMoveRows(); }

void StringsModel::Changed(int index)
{
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
}

void StringsModel::BeforeReset() { beginResetModel(); }
void StringsModel::AfterReset() { endResetModel(); }
