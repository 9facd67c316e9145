/*
 * Turns the card's own answers about changes into job results. The changes are made straight on
 * the card in memory and nothing here stores it, so writing it back is left to the caller.
 */
#include "card/card_file_changes.h"

namespace card {

namespace {

job::Result<job::Done> Made(const vmufs::ChangeResult& result) {
    if (!result.done) return job::Error(job::ErrorKind::Refused, result.refusal);
    return job::Done{};
}

}  // namespace

job::Result<job::Done> CheckChangeable(const vmufs::Card& card) {
    const std::optional<std::string> refusal = card.ChangeRefusal();
    if (!refusal) return job::Done{};
    return job::Error(card.Passes() ? job::ErrorKind::Refused : job::ErrorKind::Problems, *refusal);
}

job::Result<job::Done> ImportSaves(vmufs::Card& card, std::span<const vmufs::SaveData> saves,
                                   bool replace) {
    for (const vmufs::SaveData& save : saves) {
        // Nothing is undone on a refusal: if the second of three saves is refused, the first stays
        // on `card`, so a card that failed must not be stored.
        if (job::Result<job::Done> made = Made(card.ImportSave(save, replace)); !made) {
            return made;
        }
    }
    return job::Done{};
}

job::Result<job::Done> RemoveSaves(vmufs::Card& card, std::span<const std::string> names) {
    for (const std::string& name : names) {
        if (job::Result<job::Done> made = Made(card.RemoveSave(name)); !made) return made;
    }
    return job::Done{};
}

}  // namespace card
