// Changes to a card: saves imported or removed on the card in memory, whose place is written back
// whole, and only once every change is made (ChangePlace).
#pragma once

#include <span>
#include <string>

#include "job/job.h"
#include "vmufs/card.h"

namespace card {

// Whether `card` may be changed: a Problems error when its check finds problems, Refused when
// its hidden blocks are unlocked (it is changed only with the console's 200 blocks).
job::Result<job::Done> CheckChangeable(const vmufs::Card& card);

// Puts `saves` on `card`, each replacing a save of its name when `replace`; Refused, with the
// card's reason, at the first that does not fit. Removes the saves `names`, likewise.
job::Result<job::Done> ImportSaves(vmufs::Card& card, std::span<const vmufs::SaveData> saves,
                                   bool replace);
job::Result<job::Done> RemoveSaves(vmufs::Card& card, std::span<const std::string> names);

// The steps of a change, in their order.
enum class ChangeStep { Open, Check, Change, Store, Done };

// How a change of a card file ended: at `step`, with the card as changed and stored, or the
// error that ended it there.
struct CardFileChange {
    ChangeStep step = ChangeStep::Open;
    job::Result<vmufs::Card> card;
};

}  // namespace card
