// Reading a place's card whole, and writing a changed card back to its place so that nothing
// is lost: a card file is backed up beside the card backups and replaced in one step by a
// staged copy, in the byte order it came in, and never while another program holds it open for
// writing; the converter's card goes through the load job's safety net.
#pragma once

#include <filesystem>
#include <functional>

#include "card/card_file_changes.h"
#include "card/card_protocol.h"
#include "card/places.h"
#include "job/job.h"
#include "vmufs/card.h"

namespace card {

struct PlaceAccess {
    // The converter, when a place is its card; none: it is not there. It stays the caller's.
    std::function<hid::ReportChannel*()> connect;
    std::filesystem::path backupFolder;  // where backups go; empty: there is no folder
};

job::Result<vmufs::Card> ReadPlace(const Place& place, const PlaceAccess& access,
                                   const job::Context& context);

// Whether `place` may be written to now: a backup is never, a card file not while another
// program holds it open for writing. (The converter's card is found out by its write.)
job::Result<job::Done> CheckWritable(const Place& place);

struct Stored {
    std::filesystem::path backup;  // the card as it was before
};

// Writes `changed` to `place`, which held `before` when it was read: refused, with nothing
// written, when it holds something else now.
job::Result<Stored> StorePlace(const Place& place, const vmufs::Card& before,
                               const vmufs::Card& changed, const PlaceAccess& access,
                               const job::Context& context);

// Keeps the card file of `place` as it is now among the backups in `folder`, under a name of its
// own (BackupFileName); the backup's path.
job::Result<std::filesystem::path> BackUpCardFile(const Place& place,
                                                  const std::filesystem::path& folder);

// Reads the card of `place`, makes `change` on it and writes it back with StorePlace, only when
// every step before has succeeded: the card as changed and stored, or the error and the step it
// ended at (a card that may not be changed ends at Check).
CardFileChange ChangePlace(const Place& place, const PlaceAccess& access,
                           const job::Context& context,
                           const std::function<job::Result<job::Done>(vmufs::Card&)>& change);

// Removes the oldest backups of card files with `label` in `folder` beyond the newest `keep`.
void PruneCardFileBackups(const std::filesystem::path& folder, const std::string& label,
                          std::size_t keep);

}  // namespace card
