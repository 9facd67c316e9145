// Exporting saves of a card to files: which file each save goes to (the collision rule), what an
// export finds in its way and what the player chose to do about it (the plan), and the writing
// of the .dci files and .vms/.vmi pairs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "job/job.h"
#include "vmufs/card.h"

namespace card {

// A file's name as the file systems of Windows and macOS compare names: without regard to case
// (of ASCII and of the Latin, Greek, Cyrillic and full-width Latin letters that a save's name may
// hold), so that two names are one file there when their keys are equal.
std::u32string CaseFoldedName(const std::filesystem::path& file);

// The files an export to `file` writes: `file`, and beside a .vms file its .vmi.
std::vector<std::filesystem::path> ExportedFiles(const std::filesystem::path& file);

// The files to export several saves to, from the ones chosen: a .vms file's name made a
// resource name, and a name that another file of the same export already takes (compared
// without regard to case, as Windows' and macOS's file systems do) given "-2", "-3", ... at its
// end.
std::vector<std::filesystem::path> DistinctExportFiles(
    const std::vector<std::filesystem::path>& chosen);

// What to do with a file an export finds in its way.
enum class ExistingFiles { Keep, Replace };

// Where one save of an export goes.
struct ExportTarget {
    std::filesystem::path file;  // the .dci or .vms file, distinct from the others of the export
    std::vector<std::filesystem::path> inTheWay;   // of the files it writes, those already there
    ExistingFiles existing = ExistingFiles::Keep;  // the files in the way replaced, or kept
    bool skipped = false;  // the player kept the files in its way: this save is not exported
};

// An export of several saves: one target each, in the order the saves were chosen. A file
// already there is replaced only when the player agrees; a file kept means its save is not
// exported.
class ExportPlan {
public:
    // Plans the export of saves to the files chosen for them, one each.
    explicit ExportPlan(const std::vector<std::filesystem::path>& chosen);

    const std::vector<ExportTarget>& targets() const { return targets_; }
    // The targets that find files in their way, by index.
    std::vector<std::size_t> InTheWay() const;
    // The player's word on target `index`'s files in the way: replaced, or kept (and its save
    // not exported).
    void Decide(std::size_t index, bool replace);
    // How many saves it exports, and how many it leaves out for the files it keeps.
    std::size_t Exported() const;
    std::size_t Skipped() const { return targets_.size() - Exported(); }

private:
    std::vector<ExportTarget> targets_;
};

// "A.dci", or "A.vms and A.vmi": the files of `target` in its way.
std::string InTheWayNames(const ExportTarget& target);
// The question whether to replace the files in `target`'s way.
std::string ReplaceQuestion(const ExportTarget& target);
// What an export that went as `plan` says of itself: where the saves went and what was kept.
std::string ExportedText(const ExportPlan& plan);

// Writes one save as `file`: a .dci file, or a .vms file with its .vmi beside it, which names
// the .vms by its stem (a resource name) and is written with it as one: both or neither. With
// Keep, nothing is written when one of the files exists (Refused, naming it); a File error when
// a file could not be written.
job::Result<job::Done> ExportSaveFile(const vmufs::Card& card, const vmufs::Save& save,
                                      const std::filesystem::path& file, ExistingFiles existing);

}  // namespace card
