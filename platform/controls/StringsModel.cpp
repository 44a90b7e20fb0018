#include "controls/StringsModel.h"

#include "screen/DisplayText.h"
#include "core/Strings.h"

#include <QSize>

#include <array>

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

QModelIndexList StringsModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                    Qt::MatchFlags flags) const
{
    // Qt's own match decodes every row it passes: a letter typed in a list
    // of ten million items that none starts with took 0.77 s. Other
    // searches than a view's keys are left to it.
    const bool typedKeys = role == Qt::DisplayRole && hits == 1 &&
                           (flags & Qt::MatchTypeMask) == Qt::MatchStartsWith &&
                           value.typeId() == QMetaType::QString && start.isValid() && start.model() == this;
    const QString typed = typedKeys ? value.toString() : QString();
    if (typed.isEmpty() || typed.size() >= DisplayLimit)
        return QAbstractListModel::match(start, role, value, hits, flags);
    const Qt::CaseSensitivity cs = flags & Qt::MatchCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // A first byte below 128 is the first character in either decoding of
    // an item; only one that may be typed's first character, or a first
    // byte of 128 or more, needs the item decoded. That first character
    // compares as startsWith compares it, folded unless case counts.
    const auto fold = [cs](char32_t c) { return cs == Qt::CaseSensitive ? c : QChar::toCaseFolded(c); };
    const char32_t first = fold(QStringView(typed).toUcs4().front());
    std::array<bool, 128> mayStart{};
    for (char32_t c = 0; c < 128; ++c)
        mayStart[c] = fold(c) == first;
    const auto matches = [&](std::string_view bytes) {
        if (bytes.empty())
            return false;
        const auto lead = static_cast<unsigned char>(bytes.front());
        if (lead < 128 && !mayStart[lead])
            return false;
        // One character more than typed shows the text's own characters
        // as far as typed reaches, and no "…" inside that.
        return DisplayTextPrefix(bytes, typed.size() + 1).startsWith(typed, cs);
    };
    const int from = start.row();
    int found = strings_.IndexOfFirst(from, strings_.Count(), matches);
    if (found == -1 && flags & Qt::MatchWrap)
        found = strings_.IndexOfFirst(0, from, matches);
    if (found == -1)
        return {};
    return {index(found)};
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
