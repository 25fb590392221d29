/*
 * A position walks over the entries, and the one past the last stands for the unsent text kept in
 * typed_.
 */
#include "app/command_history.h"

namespace app {

void CommandHistory::add(const Entry &entry)
{
    if (entries_.isEmpty() || !(entries_.last() == entry))
        entries_.append(entry);
    at_ = entries_.size();
    typed_ = {};
}

std::optional<CommandHistory::Entry> CommandHistory::last() const
{
    if (entries_.isEmpty())
        return std::nullopt;
    return entries_.last();
}

std::optional<CommandHistory::Entry> CommandHistory::older(const Entry &typed)
{
    if (at_ == 0)
        return std::nullopt;
    // Leaving the end saves the fields: with two entries, at_ goes 2, 1, 0, and typed_ is set at
    // 2.
    if (at_ == entries_.size())
        typed_ = typed;
    return entries_[--at_];
}

std::optional<CommandHistory::Entry> CommandHistory::newer()
{
    if (at_ >= entries_.size())
        return std::nullopt;
    ++at_;
    return at_ == entries_.size() ? typed_ : entries_[at_];
}

}  // namespace app
