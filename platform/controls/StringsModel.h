#pragma once

#include "core/StringsObserver.h"

#include <QAbstractListModel>

class TStrings;

// Shows a TStrings to Qt's views without copying it: each row is decoded
// only when a view asks for it, so a view costs only the rows on screen.
class StringsModel : public QAbstractListModel, private StringsObserver {
    Q_OBJECT

public:
    // Observes strings, which must outlive the model; rows are itemHeight
    // pixels high.
    StringsModel(TStrings& strings, int itemHeight, QObject* parent = nullptr);
    ~StringsModel() override;

    // The characters of an item that its row shows at most, before "…".
    static constexpr qsizetype DisplayLimit = 2048;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Every row may be dragged; a view that allows it lets the user.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The rows whose text as shown matches value, as Qt's own match finds
    // them; the search of a view's typed keys (the first row from start on,
    // wrapping, whose text starts with what was typed) reads the items'
    // bytes and decodes only those whose first character may match.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

private:
    void BeforeInsert(int index) override;
    void AfterInsert() override;
    void BeforeRemove(int index) override;
    void AfterRemove() override;
    void BeforeMove(int from, int to) override;
    void AfterMove() override;
    void Changed(int index) override;
    void BeforeReset() override;
    void AfterReset() override;

    TStrings& strings_;
    int itemHeight_;
};
