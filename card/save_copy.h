// Copying saves from one card to another, whatever their places: the plan (which saves go, which
// replace a save of the same name, whether they fit), checked on the target card in memory
// before anything is written, and the job that reads both cards and writes the target.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "card/place_store.h"
#include "card/places.h"
#include "job/job.h"
#include "vmufs/card.h"

namespace card {

struct CopiedSave {
    std::string name;
    unsigned blocks = 0;
    bool replaces = false;  // a save of that name on the target goes
};

struct CopyPlan {
    std::vector<CopiedSave> saves;
    // Saves left out of a copy of all: damaged ones, which cannot be copied.
    std::vector<std::string> skipped;
    vmufs::Card result;  // the target with every save copied
};

// The saves of `from` that go (`names`, or without names every intact save but the card's own
// icon file), and the saves of those names that `to` holds already.
std::vector<std::string> TakenNames(const vmufs::Card& from, const vmufs::Card& to,
                                    const std::vector<std::string>& names);

// Every save goes onto the target, or none does: refused (with the target as it was) for a save
// not on `from` or damaged there, a name the target holds already (unless `replace`; TakenNames
// tells them beforehand, to ask), a copy that does not fit or would be a second game, and a
// target that may not be changed.
job::Result<CopyPlan> PlanCopy(const vmufs::Card& from, const vmufs::Card& to,
                               const std::vector<std::string>& names, bool replace);

struct CopyRequest {
    Place from;
    Place to;
    std::vector<std::string> names;  // none: all
    bool replace = false;
    bool dryRun = false;  // plan only; nothing written
    // Without `replace`, the player's answer when the cards as read show saves of those names on
    // the target: true replaces them, false ends the copy (Declined) with nothing written. None:
    // such a copy is refused.
    std::function<bool(const std::vector<std::string>& taken)> askReplace;
};

struct CopyDone {
    CopyPlan plan;
    Stored stored;  // empty for a dry run
};

// Reads both cards, plans the copy and, unless it is a dry run, writes the target.
job::Result<CopyDone> CopySavesJob(const CopyRequest& request, const PlaceAccess& access,
                                   const job::Context& context);

}  // namespace card
