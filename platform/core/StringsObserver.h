#pragma once

// Told by a TStrings about every change to its items, before and after it
// happens, so that a view can follow the one list without a copy of it.
class StringsObserver {
public:
    virtual ~StringsObserver() = default;

    virtual void BeforeInsert(int index) = 0;
    virtual void AfterInsert() = 0;
    virtual void BeforeRemove(int index) = 0;
    virtual void AfterRemove() = 0;
    // from and to are as for TStrings::Move: to is the item's final index.
    virtual void BeforeMove(int from, int to) = 0;
    virtual void AfterMove() = 0;
    // Before an item's text is replaced, while the old text can still be
    // read: only an observer that keeps old texts needs it.
    virtual void BeforeChange(int /*index*/) {}
    virtual void Changed(int index) = 0;
    // Brackets any change at all, such as a Clear, an Assign or a batch.
    virtual void BeforeReset() = 0;
    virtual void AfterReset() = 0;
};
