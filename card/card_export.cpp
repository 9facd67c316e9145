/*
 * Turns a list of chosen export names into files that do not collide, finds which of them already
 * exist, and writes saves as .dci files or as .vms files with a .vmi beside each. An ExportPlan
 * comes first: InTheWay gives the indexes that Decide takes, and ExportSaveFile then takes one
 * file and an ExistingFiles choice like the one the plan holds for it. ExportedFiles tells which
 * files a name stands for, so planning, checking and reporting agree. The plan itself writes
 * nothing.
 */
#include "card/card_export.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "card/card_file.h"
#include "card/card_words.h"
#include "card/path_text.h"
#include "card/staged_file.h"
#include "vmufs/save_formats.h"

namespace fs = std::filesystem;

namespace card {

namespace {

// The bytes of a UTF-8 sequence that `lead` starts; 0 for a byte that starts none.
std::size_t SequenceBytes(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// The code points of UTF-8 `text`; a byte that starts no valid sequence stands for itself, apart
// from every character (U+DC80 + the byte, as such bytes are kept elsewhere).
std::u32string CodePoints(const std::string& text) {
    std::u32string points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = SequenceBytes(lead);
        // The mask leaves the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. C3 A9 gives 3, then 3 << 6 | 0x29, which is U+00E9.
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = point << 6 | (next & 0x3F);
        }
        if (!valid) {
            points.push_back(0xDC80 + lead);
            // Only the lead byte is used up, so the next one is decoded afresh: in C3 41 the
            // letter A survives.
            ++i;
            continue;
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

// The small letter of a capital the file systems take for the same letter; any other code point
// as it is.
char32_t SmallLetter(char32_t c) {
    const auto between = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
    if (between(U'A', U'Z')) return c + 32;
    if (between(0xC0, 0xDE) && c != 0xD7) return c + 32;  // Latin-1, not the multiplication sign
    if (c == 0x178) return 0xFF;                          // Ÿ
    // Latin Extended-A: capitals and small letters in pairs, the capital first, apart from
    // three stretches where it comes second; the dotted and dotless i stay apart.
    if (between(0x100, 0x12F) || between(0x132, 0x137) || between(0x14A, 0x177)) return c | 1;
    // Capitals are odd here, so 0x139 becomes 0x13A, while an even value is a small letter already
    // and falls through.
    if ((between(0x139, 0x148) || between(0x179, 0x17E)) && c % 2 == 1) return c + 1;
    if (between(0x391, 0x3A9) && c != 0x3A2) return c + 32;  // Greek
    // The line above turns capital sigma into 0x3C3 as well, so the three forms compare equal.
    if (c == 0x3C2) return 0x3C3;                            // final sigma
    if (between(0x410, 0x42F)) return c + 32;                // Cyrillic
    if (between(0x400, 0x40F)) return c + 80;
    if (between(0xFF21, 0xFF3A)) return c + 32;  // full-width Latin
    return c;
}

// Writes both files or neither: both are written out beside their places before either takes
// its place, and the first file there was is kept aside, to be put back should the second fail.
job::Result<job::Done> ReplacePair(const fs::path& first, std::span<const std::uint8_t> firstBytes,
                                   const fs::path& second,
                                   std::span<const std::uint8_t> secondBytes) {
    job::Result<std::unique_ptr<StagedFile>> one = StagedFile::Open(first);
    if (!one) return one.error().Within("creating " + PathText(first));
    job::Result<std::unique_ptr<StagedFile>> two = StagedFile::Open(second);
    if (!two) return two.error().Within("creating " + PathText(second));
    if (job::Result<job::Done> written = (*one)->Write(firstBytes); !written) return written;
    if (job::Result<job::Done> written = (*two)->Write(secondBytes); !written) return written;
    std::error_code failed;
    const fs::path target = (*one)->target();
    // Stays empty when nothing lies at the target, which the rollback below takes to mean that the
    // new file is deleted, as there is no old one to put back.
    fs::path previous;
    if (fs::exists(target, failed)) {
        bool kept = false;
        for (unsigned n = 1; n < 100 && !kept; ++n) {
            previous = fs::path(target).concat(".previous-" + std::to_string(n));
            if (fs::exists(fs::symlink_status(previous, failed))) continue;
            // A second name for the old file costs no copy, and holds the old bytes as long as
            // Replace puts a new file at the target instead of writing into the old one. The copy
            // serves file systems without hard links.
            fs::create_hard_link(target, previous, failed);
            if (failed) fs::copy_file(target, previous, failed);
            if (failed) break;
            kept = true;
        }
        if (!kept) {
            if (!failed) failed = std::make_error_code(std::errc::file_exists);
            return FileError("cannot keep " + PathText(target) + " aside: " + failed.message());
        }
    }
    job::Result<job::Done> done = (*one)->Replace();
    if (done) {
        done = (*two)->Replace();
        if (!done) {
            if (previous.empty()) {
                fs::remove(target, failed);
            } else {
                fs::rename(previous, target, failed);
            }
        }
    }
    if (!previous.empty()) fs::remove(previous, failed);
    return done;
}

}  // namespace

// A key for comparing paths, not a name to write to: Save.VMS and save.vms give the same one. The
// folder is part of it, so equal names in different folders stay apart.
std::u32string CaseFoldedName(const fs::path& file) {
    std::u32string folded = CodePoints(PathText(file));
    std::ranges::transform(folded, folded.begin(), SmallLetter);
    return folded;
}

std::vector<fs::path> ExportedFiles(const fs::path& file) {
    if (IsVmsFile(file)) return {file, VmiBeside(file)};
    return {file};
}

// Gives one result for each chosen file, in the same order; files already on the disk play no part
// here.
std::vector<fs::path> DistinctExportFiles(const std::vector<fs::path>& chosen) {
    std::set<std::u32string> taken;
    std::vector<fs::path> files;
    for (const fs::path& file : chosen) {
        const bool vms = IsVmsFile(file);
        const std::string stem =
            vms ? vmufs::ResourceNameFor(PathText(file.stem())) : PathText(file.stem());
        fs::path distinct;
        for (unsigned n = 1;; ++n) {
            const std::string suffix = n == 1 ? "" : "-" + std::to_string(n);
            // The suffix takes its room from the end of the stem: at 8 bytes, LONGNAME becomes
            // LONGNA-2, and LONGN-10 for the tenth.
            const std::string base =
                vms ? stem.substr(0, vmufs::kResourceNameBytes - suffix.size()) : stem;
            distinct = fs::path(file).replace_filename(
                PathFromText(base + suffix + PathText(file.extension())));
            const std::vector<fs::path> written = ExportedFiles(distinct);
            // A number is used only when all files it would write are free, so a .vms never brings
            // a .vmi that belongs to another.
            if (std::ranges::none_of(written, [&](const fs::path& f) {
                    return taken.contains(CaseFoldedName(f));
                })) {
                for (const fs::path& f : written) taken.insert(CaseFoldedName(f));
                break;
            }
        }
        files.push_back(distinct);
    }
    return files;
}

ExportPlan::ExportPlan(const std::vector<fs::path>& chosen) {
    for (const fs::path& file : DistinctExportFiles(chosen)) {
        ExportTarget& target = targets_.emplace_back();
        target.file = file;
        for (const fs::path& written : ExportedFiles(file)) {
            std::error_code ignored;
            // Links count even when their target is gone. The disk is looked at once, when the
            // plan is built; ExportSaveFile looks again when told to keep files.
            if (fs::exists(fs::symlink_status(written, ignored)))
                target.inTheWay.push_back(written);
        }
    }
}

std::vector<std::size_t> ExportPlan::InTheWay() const {
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        if (!targets_[i].inTheWay.empty()) indexes.push_back(i);
    }
    return indexes;
}

// The index is not checked; those from InTheWay fit. A refusal skips the whole target, even when
// just one file of a pair is in the way.
void ExportPlan::Decide(std::size_t index, bool replace) {
    targets_[index].existing = replace ? ExistingFiles::Replace : ExistingFiles::Keep;
    targets_[index].skipped = !replace;
}

std::size_t ExportPlan::Exported() const {
    return static_cast<std::size_t>(std::ranges::count(targets_, false, &ExportTarget::skipped));
}

std::string InTheWayNames(const ExportTarget& target) {
    std::string names;
    for (const fs::path& file : target.inTheWay) {
        names += (names.empty() ? "" : " and ") + PathText(file.filename());
    }
    return names;
}

std::string ReplaceQuestion(const ExportTarget& target) {
    if (target.inTheWay.size() == 1) return ReplaceQuestion(target.inTheWay.front());
    return InTheWayNames(target) + " already exist in " + PathText(target.file.parent_path()) +
           ". Replace them?";
}

std::string ExportedText(const ExportPlan& plan) {
    const std::size_t exported = plan.Exported();
    if (exported == 0) return "Nothing was exported; the files there are kept.";
    // Some target exists here, as the count above was not zero. The first one's folder speaks for
    // all, so the plan's files are expected to share a folder.
    const std::string folder = PathText(plan.targets().front().file.parent_path());
    std::string text;
    if (exported == 1) {
        // One file pair is named, as its name may differ from the one chosen.
        const auto only = std::ranges::find(plan.targets(), false, &ExportTarget::skipped);
        std::string files;
        for (const fs::path& file : ExportedFiles(only->file)) {
            files += (files.empty() ? "" : " and ") + PathText(file.filename());
        }
        text = "Exported 1 save to " + folder + " as " + files + ".";
    } else {
        text = "Exported " + Counted(exported, "save", "saves") + " to " + folder + ".";
    }
    if (plan.Skipped() > 0) {
        text += " " + std::to_string(plan.Skipped()) + " not exported: the files there are kept.";
    }
    return text;
}

job::Result<job::Done> ExportSaveFile(const vmufs::Card& card, const vmufs::Save& save,
                                      const fs::path& file, ExistingFiles existing) {
    const bool vms = IsVmsFile(file);
    if (!vms && !IsDciFile(file)) return FileError(PathText(file) + " is not a .dci or .vms file");
    const std::string resource = file.stem().string();
    if (vms && !vmufs::IsResourceName(resource)) {
        return FileError(
            "the name of a .vms file is 1 to 8 letters, digits, '_' or '-' (its .vmi names it "
            "so), not " +
            resource);
    }
    // Both names are checked before anything is written, so a .vmi in the way also keeps the .vms
    // from being written.
    if (existing == ExistingFiles::Keep) {
        for (const fs::path& target : ExportedFiles(file)) {
            std::error_code ignored;
            if (fs::exists(fs::symlink_status(target, ignored))) {
                return job::Error(job::ErrorKind::Refused, PathText(target) + " already exists");
            }
        }
    }
    // Temporaries made in these arguments live until the call returns, so spans over them stay
    // valid while the files are written.
    return vms ? ReplacePair(file, card.SaveBytes(save), VmiBeside(file),
                             vmufs::MakeVmi(card, save, resource))
               : ReplaceFile(file, vmufs::MakeDci(card, save));
}

}  // namespace card
