// The words of each card job's end: the one table that Savelink's boxes, tessel's messages and
// the jobs' log lines all read from.
#include "card/card_words.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "card/card_jobs.h"

namespace {

namespace fs = std::filesystem;
using namespace card;
using job::ErrorKind;

// An error as the jobs hand it on: `what`, then each layer's context from the innermost out.
job::Error Met(ErrorKind kind, std::string what, std::vector<std::string> context) {
    // `what` stays the innermost text. The kind is what the Tell functions choose their headline
    // by, so a row is decided by its kind and step and not by the wording given here.
    job::Error error(kind, std::move(what));
    // Each call wraps another layer around the error. Adding "block 3" and then "reading the card"
    // prints as "reading the card: block 3: ...", so the lists are written in the opposite order
    // to the lines they produce.
    for (std::string& layer : context) error.Within(std::move(layer));
    return error;
}

// One way a job can end, with both forms of its words. Keeping them side by side shows what the
// short form leaves out.
struct Case {
    const char* outcome;
    Telling telling;
    // Headline first, then each further sentence on a line of its own. For most failures the
    // layers of context are left out.
    std::string box;   // as Savelink shows it
    // The same content on a single line: the headline, the context from the outermost layer
    // inwards, then the further sentences joined by "; ".
    std::string line;  // as tessel and the log show it
};

// Both forms are checked with EXPECT, so one run shows every row whose words have changed, in the
// box and in the line.
void ExpectWords(const Case& c) {
    SCOPED_TRACE(c.outcome);
    EXPECT_EQ(c.telling.BoxText(), c.box);
    EXPECT_EQ(c.telling.LineText(), c.line);
}

const fs::path kTarget = "/saves/card.dcm";
// Passed where part of the card was read before the end. An empty path in its place means nothing
// was kept, and the sentence about it disappears.
const fs::path kKept = "/saves/card.partial.dcm";
// Innermost first, as Met expects it. The rows share it so that their lines differ just by the
// kind of error and what follows from it.
const std::vector<std::string> kSaving = {"block 3", "reading the card",
                                          "saving the card to /saves/card.dcm"};

// The kind picks the headline: Checksum gives "Check Sum Error", Device and Gone both give "VMU
// Read Error", File gives "Can't Write Save File" with the reason in brackets, Cancelled gives
// "Interrupted".
TEST(CardWordsTest, EachEndOfASaveHasItsWords) {
    // Two details are easy to break. For Gone and File, the error's own text is not repeated at
    // the end of the line, because a sentence or the headline already says it. A sentence loses
    // its full stop when another follows after "; ". In the row for a file that cannot be created,
    // the "creating" layer is dropped, since the headline and the path say the same.
    const Case cases[] = {
        {"finished", TellSave(job::Done{}, {}), "Finish", "Finish"},
        {"a block sum",
         TellSave(Met(ErrorKind::Checksum, "a block sum did not match", kSaving), kKept),
         "Check Sum Error\nWhat was read is kept in /saves/card.partial.dcm",
         "Check Sum Error: saving the card to /saves/card.dcm: reading the card: block 3: a block "
         "sum did not match; What was read is kept in /saves/card.partial.dcm"},
        {"a wrong answer, nothing read",
         TellSave(
             Met(ErrorKind::Device, "the converter answered wrongly or stopped answering", kSaving),
             {}),
         "VMU Read Error",
         "VMU Read Error: saving the card to /saves/card.dcm: reading the card: block 3: the "
         "converter answered wrongly or stopped answering"},
        {"the converter left",
         TellSave(Met(ErrorKind::Gone, "the converter is gone", kSaving), kKept),
         "VMU Read Error\nThe converter was disconnected.\nWhat was read is kept in "
         "/saves/card.partial.dcm",
         "VMU Read Error: saving the card to /saves/card.dcm: reading the card: block 3; The "
         "converter was disconnected; What was read is kept in /saves/card.partial.dcm"},
        {"a full disk",
         TellSave(Met(ErrorKind::File, "No space left on device",
                      {"writing the save file", "saving the card to /saves/card.dcm"}),
                  kKept),
         "Can't Write Save File (No space left on device)\nWhat was read is kept in "
         "/saves/card.partial.dcm",
         "Can't Write Save File (No space left on device): saving the card to /saves/card.dcm: "
         "writing the save file; What was read is kept in /saves/card.partial.dcm"},
        {"interrupted", TellSave(Met(ErrorKind::Cancelled, "stopped on request", kSaving), kKept),
         "Interrupted\nWhat was read is kept in /saves/card.partial.dcm",
         "Interrupted: saving the card to /saves/card.dcm: reading the card: block 3: stopped on "
         "request; What was read is kept in /saves/card.partial.dcm"},
        {"a file that cannot be created",
         TellCannotCreate("/saves/card.dcm",
                          Met(ErrorKind::File, "it is read-only", {"creating /saves/card.dcm"})),
         "Can't Create New File\n/saves/card.dcm: it is read-only",
         "Can't Create New File: /saves/card.dcm: it is read-only"},
        {"no converter", TellNoConverter(), "No Converter",
         "No Converter: no converter in its memory-card mode (0c12:0bf7)"},
    };
    for (const Case& c : cases) ExpectWords(c);
}

// A load's words follow the step it ended in and the kind of its error; after the backup they
// say where the card as it was is.
TEST(CardWordsTest, EachEndOfALoadHasItsWords) {
    // Builds the result of a load that failed, as the job would hand it over. Rows give just what
    // differs: the step, the error and, where one was made, the backup.
    const auto load = [](LoadStep step, job::Error error, fs::path backup = {}) {
        CardLoadResult result;
        result.file = "/saves/good.dcm";
        result.step = step;
        // Left empty by the rows that end before a backup exists. No sentence about the earlier
        // card may then appear, since it would point to a file that is not there.
        result.backup = std::move(backup);
        // The outermost layer is added here for all rows, so "loading /saves/good.dcm" opens the
        // context in each failure's line and is not repeated in the table.
        result.loaded = std::move(error.Within("loading /saves/good.dcm"));
        return TellLoad(result);
    };
    const fs::path backup = "/data/backups/2024-03-15_12-34-56.vmu";
    // Starts with a line break because it is appended to box texts. The lines spell the sentence
    // out instead, since there it follows "; ".
    const std::string before = "\nThe card as it was before is in " + backup.string();
    // Left as constructed, which stands for a load without an error: no file, step or backup has
    // to be set for "Finish".
    CardLoadResult loaded;
    // The step is needed as well as the kind. A Checksum error is "Backup Failed (Check Sum
    // Error)" in the Backup step, but "Write Error" with a sentence about reading back in the
    // ReadBack step. A File error is "Can't Open File", "File Too Short" or "Can't Store Backup"
    // depending on where it arose. What is said of the card's state follows too: a stop in the
    // Write step reports nothing written, while one in ReadBack says that the card holds the file.
    const Case cases[] = {
        {"loaded", TellLoad(loaded), "Finish", "Finish"},
        {"a file that cannot be read",
         load(LoadStep::Open,
              Met(ErrorKind::File, "No such file or directory", {"opening the file"})),
         "Can't Open File\ngood.dcm: No such file or directory",
         "Can't Open File: loading /saves/good.dcm: opening the file; good.dcm: No such file or "
         "directory"},
        {"a file shorter than a card",
         load(LoadStep::Check,
              Met(ErrorKind::File, "the file is shorter than a card", {"checking the file"})),
         "File Too Short\nA card image holds 131072 bytes.",
         "File Too Short: loading /saves/good.dcm: checking the file: the file is shorter than a "
         "card; A card image holds 131072 bytes."},
        {"a file that fails its check",
         load(LoadStep::Check,
              Met(ErrorKind::Problems, "The card is not formatted.", {"checking the file"})),
         "File Fails Its Check\nNothing was written to the card.",
         "File Fails Its Check: loading /saves/good.dcm: checking the file: The card is not "
         "formatted; Nothing was written to the card."},
        {"a backup read that met a wrong answer",
         load(LoadStep::Backup, Met(ErrorKind::Device, "the converter answered wrongly",
                                    {"reading the card", "backing up the card"})),
         "Backup Failed (VMU Read Error)\nNothing was written to the card.",
         "Backup Failed (VMU Read Error): loading /saves/good.dcm: backing up the card: reading "
         "the card: the converter answered wrongly; Nothing was written to the card."},
        {"a backup read that met a wrong sum",
         load(LoadStep::Backup, Met(ErrorKind::Checksum, "a block sum did not match",
                                    {"reading the card", "backing up the card"})),
         "Backup Failed (Check Sum Error)\nNothing was written to the card.",
         "Backup Failed (Check Sum Error): loading /saves/good.dcm: backing up the card: reading "
         "the card: a block sum did not match; Nothing was written to the card."},
        {"no folder for the backup",
         load(LoadStep::Backup,
              Met(ErrorKind::File, "there is no folder for backups", {"backing up the card"})),
         "Can't Store Backup (there is no folder for backups)\nNothing was written to the card.",
         "Can't Store Backup (there is no folder for backups): loading /saves/good.dcm: backing "
         "up the card; Nothing was written to the card."},
        {"a refused block",
         load(LoadStep::Write,
              Met(ErrorKind::Device, "the converter refused a block",
                  {"block 7", "writing the card"}),
              backup),
         "Write Error" + before,
         "Write Error: loading /saves/good.dcm: writing the card: block 7: the converter refused "
         "a block; The card as it was before is in " +
             backup.string()},
        {"the converter left during the write",
         load(LoadStep::Write, Met(ErrorKind::Gone, "the converter is gone", {"writing the card"})),
         "Write Error\nThe converter was disconnected.",
         "Write Error: loading /saves/good.dcm: writing the card; The converter was "
         "disconnected."},
        {"a read back that met a wrong sum",
         load(LoadStep::ReadBack,
              Met(ErrorKind::Checksum, "a block sum did not match",
                  {"reading the card", "reading the card back"}),
              backup),
         "Write Error\nThe card could not be read back (Check Sum Error)." + before,
         "Write Error: loading /saves/good.dcm: reading the card back: reading the card: a block "
         "sum did not match; The card could not be read back (Check Sum Error); The card as it "
         "was before is in " +
             backup.string()},
        {"a block that reads back otherwise",
         load(LoadStep::ReadBack,
              Met(ErrorKind::Differs, "Block 9 of the card differs from the file.",
                  {"reading the card back"}),
              backup),
         "Write Error\nBlock 9 of the card differs from the file." + before,
         "Write Error: loading /saves/good.dcm: reading the card back; Block 9 of the card "
         "differs from the file; The card as it was before is in " +
             backup.string()},
        {"interrupted before the write",
         load(LoadStep::Write,
              Met(ErrorKind::Cancelled, "stopped on request", {"writing the card"})),
         "Interrupted\nNothing was written to the card.",
         "Interrupted: loading /saves/good.dcm: writing the card: stopped on request; Nothing was "
         "written to the card."},
        {"interrupted after the write",
         load(LoadStep::ReadBack,
              Met(ErrorKind::Cancelled, "stopped on request", {"after writing the card"}), backup),
         "Interrupted\nThe card holds good.dcm, but was not read back." + before,
         "Interrupted: loading /saves/good.dcm: after writing the card: stopped on request; The "
         "card holds good.dcm, but was not read back; The card as it was before is in " +
             backup.string()},
    };
    // Run after the whole table is built, so the words were made before the first comparison.
    for (const Case& c : cases) ExpectWords(c);
}

// Three functions are covered: TellChange for work on a card file, TellUnreadableSave for an
// import whose source is no save, and TellExportFailure for a save that could not be written out.
TEST(CardWordsTest, ChangesOfACardFileAndExportsHaveTheirWords) {
    const fs::path file = "/saves/card.vmu";
    // Wraps a failure together with the step it ended in, which TellChange needs to choose between
    // its headlines.
    const auto change = [](ChangeStep step, job::Error error) {
        return CardFileChange{step, std::move(error)};
    };
    // The Change step takes its headline from the work, "Can't Import" or "Can't Delete". The
    // Check step has no headline at all, so box and line are the same sentence. The Store step
    // names the card file whatever the work was, and its box keeps the "creating" layer, unlike
    // the boxes for a save to file. The headline for an unreadable save shows the file's name
    // alone, while the message below it has the full path.
    const Case cases[] = {
        {"an import refused",
         TellChange(
             ChangeWork::Import, file,
             change(ChangeStep::Change,
                    Met(ErrorKind::Refused, "A save named ONE is already on the card.", {}))),
         "Can't Import\nA save named ONE is already on the card.",
         "Can't Import: A save named ONE is already on the card."},
        {"a removal refused",
         TellChange(
             ChangeWork::Delete, file,
             change(ChangeStep::Change, Met(ErrorKind::Refused, "There is no save named X.", {}))),
         "Can't Delete\nThere is no save named X.", "Can't Delete: There is no save named X."},
        {"a card that may not be changed",
         TellChange(
             ChangeWork::Delete, file,
             change(ChangeStep::Check,
                    Met(ErrorKind::Problems, "The card has problems; it is not changed.", {}))),
         "The card has problems; it is not changed.", "The card has problems; it is not changed."},
        {"a card file that cannot be written",
         TellChange(ChangeWork::Import, file,
                    change(ChangeStep::Store,
                           Met(ErrorKind::File, "it is read-only", {"creating /saves/card.vmu"}))),
         "Can't Write /saves/card.vmu\ncreating /saves/card.vmu: it is read-only",
         "Can't Write /saves/card.vmu: creating /saves/card.vmu: it is read-only"},
        {"a save file that is no save",
         TellUnreadableSave(
             "/saves/notes.txt",
             Met(ErrorKind::File, "/saves/notes.txt is not a .dci or .vms file", {})),
         "Can't Import notes.txt\n/saves/notes.txt is not a .dci or .vms file",
         "Can't Import notes.txt: /saves/notes.txt is not a .dci or .vms file"},
        {"an export in the way of a file",
         TellExportFailure("LOCKED",
                           Met(ErrorKind::Refused, "/saves/locked.dci already exists", {})),
         "Can't Export LOCKED\n/saves/locked.dci already exists",
         "Can't Export LOCKED: /saves/locked.dci already exists"},
    };
    // Rows without a second sentence show the plainest relation between the forms: the line is the
    // box with its line break turned into ": ".
    for (const Case& c : cases) ExpectWords(c);
}

TEST(CardWordsTest, CountsTakeTheirPlural) {
    // Zero takes the plural, so the rule is "exactly one" and not "more than one".
    EXPECT_EQ(Counted(0, "save", "saves"), "0 saves");
    EXPECT_EQ(Counted(1, "save", "saves"), "1 save");
    EXPECT_EQ(Counted(2, "save", "saves"), "2 saves");
    // Both forms come from the caller and nothing is made by adding an "s", so a word with an
    // irregular plural would work as well.
    EXPECT_EQ(Counted(1, "block", "blocks"), "1 block");
}

}  // namespace
