/*
 * Copies saves between two cards by building the complete new card in memory and storing it in one
 * go. CopySavesJob turns down what cannot work, reads both cards, asks about names already taken,
 * has PlanCopy make the new card and gives it to StorePlace along with the target as it was read.
 * TakenNames and PlanCopy both pick the saves through Choose, so the question asked and the plan
 * made cover the same saves. The target is written only in the last step, so a failure before it
 * leaves that card as it was.
 */
#include "card/save_copy.h"

#include <algorithm>
#include <system_error>

#include "card/card_file_changes.h"

namespace fs = std::filesystem;

namespace card {

namespace {

// The pointers lead into the card given to Choose, which has to outlive this and stay unchanged.
struct Chosen {
    std::vector<const vmufs::Save*> saves;
    std::vector<std::string> skipped;
};

// No names means every save, and damaged ones are then set aside in `skipped`. A damaged save
// asked for by name is an error instead, and ends the whole choice.
job::Result<Chosen> Choose(const vmufs::Card& from, const std::vector<std::string>& names) {
    Chosen chosen;
    if (names.empty()) {
        for (const vmufs::Save& save : from.saves()) {
            if (save.iconFile) continue;  // the card's own, not a game's
            if (save.intact) {
                chosen.saves.push_back(&save);
            } else {
                chosen.skipped.push_back(save.name);
            }
        }
        // Only intact saves count: a card with nothing but damaged saves or an icon file ends here
        // as well.
        if (chosen.saves.empty()) {
            return job::Error(job::ErrorKind::Refused, "the card copied from holds no save");
        }
        return chosen;
    }
    for (const std::string& name : names) {
        const vmufs::Save* save = from.Find(name);
        if (save == nullptr) {
            return job::Error(job::ErrorKind::Refused,
                              "the card copied from holds no save named " + name);
        }
        if (!save->intact) {
            return job::Error(job::ErrorKind::Problems,
                              "the save " + name + " is damaged; it cannot be copied");
        }
        // A name given twice finds the same save, so comparing pointers is enough. Imported twice,
        // the save would meet its own first copy on the target.
        if (std::ranges::find(chosen.saves, save) == chosen.saves.end()) {
            chosen.saves.push_back(save);
        }
    }
    return chosen;
}

// Gives "A", "A and B" or "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

bool SamePlace(const Place& a, const Place& b) {
    // The converter's place has no path to compare, so the kind decides: two converter places are
    // the same card.
    if (a.kind == PlaceKind::Converter || b.kind == PlaceKind::Converter) return a.kind == b.kind;
    std::error_code unknown;
    // `equivalent` also catches one file reached through a link or another spelling. If it fails
    // it returns false, and the places count as different.
    return a.path == b.path || fs::equivalent(a.path, b.path, unknown);
}

}  // namespace

std::vector<std::string> TakenNames(const vmufs::Card& from, const vmufs::Card& to,
                                    const std::vector<std::string>& names) {
    std::vector<std::string> taken;
    const job::Result<Chosen> chosen = Choose(from, names);
    // A failed choice gives an empty list and no error; PlanCopy makes the same choice again and
    // reports it.
    if (!chosen) return taken;
    for (const vmufs::Save* save : chosen->saves) {
        if (to.Find(save->name) != nullptr) taken.push_back(save->name);
    }
    return taken;
}

job::Result<CopyPlan> PlanCopy(const vmufs::Card& from, const vmufs::Card& to,
                               const std::vector<std::string>& names, bool replace) {
    job::Result<Chosen> chosen = Choose(from, names);
    if (!chosen) return chosen.error();
    if (job::Result<job::Done> changeable = CheckChangeable(to); !changeable) {
        return changeable.error();
    }
    const std::vector<std::string> taken = TakenNames(from, to, names);
    if (!taken.empty() && !replace) {
        return job::Error(job::ErrorKind::Refused,
                          Listed(taken) + (taken.size() == 1 ? " is" : " are") +
                              " on the card already, and replacing was not asked for; nothing "
                              "was copied");
    }
    // The result starts as a copy of `to`, and each import builds on the ones before it, so a save
    // has to fit beside those already added. A refusal drops the whole plan, not just that save.
    CopyPlan plan{{}, std::move(chosen->skipped), to};
    for (const vmufs::Save* save : chosen->saves) {
        const vmufs::ChangeResult done = plan.result.ImportSave(from.ExtractSave(*save), replace);
        if (!done.done) {
            return job::Error(job::ErrorKind::Refused,
                              save->name + ": " + done.refusal + " Nothing was copied.");
        }
        // Looked up in `taken`, which was made before the imports; by now `plan.result` holds this
        // save whether or not it replaced one.
        plan.saves.push_back(
            {save->name, save->blocks, std::ranges::find(taken, save->name) != taken.end()});
    }
    return plan;
}

job::Result<CopyDone> CopySavesJob(const CopyRequest& request, const PlaceAccess& access,
                                   const job::Context& context) {
    const std::string copying = "copying from " + request.from.name + " to " + request.to.name;
    if (SamePlace(request.from, request.to)) {
        return job::Error(job::ErrorKind::Refused, "they are the same card").Within(copying);
    }
    // Checked before the cards are read, so a target that cannot be written costs no reading. For
    // a file StorePlace checks again, since a program may open it in the meantime.
    if (job::Result<job::Done> writable = CheckWritable(request.to); !writable) {
        return writable.error();
    }
    job::Result<vmufs::Card> from = ReadPlace(request.from, access, context);
    if (!from) return from.error().Within("reading " + request.from.name);
    job::Result<vmufs::Card> to = ReadPlace(request.to, access, context);
    if (!to) return to.error().Within("reading " + request.to.name);
    bool replace = request.replace;
    // Asks only if there is something to replace and someone to ask. Without `askReplace`,
    // PlanCopy refuses and lists the names.
    if (const std::vector<std::string> taken = TakenNames(*from, *to, request.names);
        !replace && !taken.empty() && request.askReplace) {
        if (!request.askReplace(taken)) {
            return job::Error(job::ErrorKind::Declined, "the saves of those names were kept")
                .Within(copying);
        }
        replace = true;
    }
    job::Result<CopyPlan> plan = PlanCopy(*from, *to, request.names, replace);
    if (!plan) return plan.error().Within(copying);
    // A dry run goes through the same checks, and the question too, and returns the plan with an
    // empty backup path.
    if (request.dryRun) return CopyDone{std::move(*plan), {}};
    // `*to` is still the card as read, since PlanCopy changed only its copy, and so can serve as
    // `before`.
    job::Result<Stored> stored = StorePlace(request.to, *to, plan->result, access, context);
    if (!stored) return stored.error();
    return CopyDone{std::move(*plan), std::move(*stored)};
}

}  // namespace card
