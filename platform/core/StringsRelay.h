#pragma once

#include "core/Strings.h"
#include "core/StringsObserver.h"

// An observer put in front of the one a list has: it hears of each change
// first and then tells it on to the observer behind, so that a view
// follows the list as before. What it makes of a change is its own: an
// item put in, taken out, moved or given another text (ExpectEdit before the
// change, RecordEdit once the list reports it done), or a reset of the list
// (ExpectReset, RecordReset).
class StringsRelay : protected StringsObserver {
public:
    StringsRelay(const StringsRelay&) = delete;
    StringsRelay& operator=(const StringsRelay&) = delete;

protected:
    // The changes of one item.
    enum class Edit { Insert, Remove, Move, Change };

    // Stands in front of the observer that items has now.
    explicit StringsRelay(TStrings& items) : items_(items), next_(items.Observer()) { items_.SetObserver(this); }

    // Puts the observer behind back on the list, unless it went first and
    // took this one off on its way.
    ~StringsRelay() override
    {
        if (items_.Observer() == this)
            items_.SetObserver(next_);
    }

    // Before an item is put in at index, taken out of it, given another
    // text there, or moved from index to to, its final place.
    virtual void ExpectEdit(Edit edit, int index, int to) = 0;
    // Once the list reports the change that ExpectEdit was told of done.
    virtual void RecordEdit() = 0;
    // Before and after a reset of the list.
    virtual void ExpectReset() = 0;
    virtual void RecordReset() = 0;

    // The list it stands in front of.
    TStrings& items_;

private:
    void BeforeInsert(int index) final { before(Edit::Insert, index, index, &StringsObserver::BeforeInsert, index); }
    void AfterInsert() final { after(&StringsObserver::AfterInsert); }
    void BeforeRemove(int index) final { before(Edit::Remove, index, index, &StringsObserver::BeforeRemove, index); }
    void AfterRemove() final { after(&StringsObserver::AfterRemove); }
    void BeforeMove(int from, int to) final { before(Edit::Move, from, to, &StringsObserver::BeforeMove, from, to); }
    void AfterMove() final { after(&StringsObserver::AfterMove); }
    void BeforeChange(int index) final { before(Edit::Change, index, index, &StringsObserver::BeforeChange, index); }
    void Changed(int index) final { after(&StringsObserver::Changed, index); }
    void BeforeReset() final
    {
        ExpectReset();
        tell(&StringsObserver::BeforeReset);
    }
    void AfterReset() final
    {
        RecordReset();
        tell(&StringsObserver::AfterReset);
    }

    template <class... Args>
    void before(Edit edit, int index, int to, void (StringsObserver::*notice)(Args...), Args... args)
    {
        ExpectEdit(edit, index, to);
        tell(notice, args...);
    }
    template <class... Args>
    void after(void (StringsObserver::*notice)(Args...), Args... args)
    {
        RecordEdit();
        tell(notice, args...);
    }
    template <class... Args>
    void tell(void (StringsObserver::*notice)(Args...), Args... args)
    {
        if (next_ != nullptr)
            (next_->*notice)(args...);
    }

    StringsObserver* next_;
};
