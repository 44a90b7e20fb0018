/*
 * Edits the list in memory and tells the observer of a change by a call before and a call after
 * it; SetStrings reports only afterwards. Indexes are checked first, so a bad one throws with the
 * list unchanged and the observer not called. Between BeginUpdate and EndUpdate the single calls
 * fall silent, and one reset pair encloses the whole run.
 */
#include "Strings.h"

#include "Exception.h"
#include "StringsObserver.h"

#include <algorithm>

void TStrings::SetStrings(int index, String text)
{
    checkIndex(index);
    items_[static_cast<std::size_t>(index)] = std::move(text);
    if (notifying())
        observer_->Changed(index);
}

int TStrings::Add(String text)
{
    const int index = Count();
    if (notifying())
        observer_->BeforeInsert(index);
    items_.push_back(std::move(text));
    if (notifying())
        observer_->AfterInsert();
    return index;
}

void TStrings::beforeInsert(int index) { observer_->BeforeInsert(index); }
void TStrings::afterInsert() { observer_->AfterInsert(); }

int TStrings::IndexOf(const String& text) const
{
    const auto found = std::find(items_.begin(), items_.end(), text);
    return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

void TStrings::Move(int from, int to)
{
    checkIndex(from);
    checkIndex(to);
    if (from == to)
        return;
    if (notifying())
        observer_->BeforeMove(from, to);
    // A rotation of the stretch between the two places: neighbours cost a
    // swap, however long the list is.
    const auto first = items_.begin();
    // In A B C D, moving 1 to 3 rotates B C D left by one and gives A C D B; moving 3 to 1 takes
    // the other branch and gives A D B C.
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else
        std::rotate(first + to, first + from, first + from + 1);
    if (notifying())
        observer_->AfterMove();
}

void TStrings::Delete(int index)
{
    checkIndex(index);
    if (notifying())
        observer_->BeforeRemove(index);
    items_.erase(items_.begin() + index);
    if (notifying())
        observer_->AfterRemove();
}

void TStrings::Clear()
{
    if (notifying())
        observer_->BeforeReset();
    items_.clear();
    if (notifying())
        observer_->AfterReset();
}

void TStrings::Assign(const TStrings& source)
{
    if (&source == this)
        return;
    // Copied before the reset is announced: if memory runs out here, the observer is not left
    // waiting for an AfterReset.
    std::vector<String> copy = source.items_;
    if (notifying())
        observer_->BeforeReset();
    items_.swap(copy);
    if (notifying())
        observer_->AfterReset();
}

void TStrings::BeginUpdate()
{
    if (updateDepth_ == 0 && observer_ != nullptr)
        observer_->BeforeReset();
    ++updateDepth_;
}

void TStrings::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored, so the depth never falls below 0.
    if (updateDepth_ == 0)
        return;
    --updateDepth_;
    if (updateDepth_ == 0 && observer_ != nullptr)
        observer_->AfterReset();
}

void TStrings::checkIndex(int index) const
{
    if (index < 0 || index >= Count())
        outOfBounds(index);
}

void TStrings::outOfBounds(int index)
{
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}
