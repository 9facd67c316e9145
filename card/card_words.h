// What the end of each card job tells the player, worded here once for every front end:
// Savelink's boxes and its card panel, tessel's messages and the jobs' log lines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_file_changes.h"
#include "card/card_protocol.h"
#include "job/job.h"

namespace card {

struct CardLoadResult;

// A job's end in words: a headline ("Finish", "VMU Read Error", "Can't Open File"), the reason
// behind it where the lines below do not give it (the error with the context each layer added),
// and the lines below.
struct Telling {
    std::string headline;
    std::string reason;
    std::vector<std::string> lines;

    // As a box shows it: the headline, then each line below it on a line of its own (a box
    // leaves the reason to the lines it shows).
    std::string BoxText() const;
    // On one line, as a message or a log line: "headline: reason; line; line".
    std::string LineText() const;
};

// The log's line of a card job's end: "<job>: " and the telling on one line, a success or an
// error as the job `done` its work or not.
job::LogEvent EndEvent(std::string_view job, const Telling& telling, bool done);

// The error of a card transfer whose protocol ended in `outcome` (anything but Finished).
job::Error TransferError(TransferOutcome outcome);
// No converter in its memory-card mode.
job::Error NoConverterError();

// "1 save", "2 saves".
std::string Counted(std::size_t count, std::string_view one, std::string_view many);

// No converter in its memory-card mode, before any transfer began.
Telling TellNoConverter();
// The save file `target` that could not be created for a card read: the system's reason
// below the headline, with the file's path.
Telling TellCannotCreate(const std::filesystem::path& target, const job::Error& error);
// A card file that a card read may not go into (another program holds it open for writing), or
// that could not be kept among the backups first.
Telling TellCannotSaveInto(const job::Error& error);
// A whole-card read into memory.
Telling TellRead(const job::Result<job::Done>& read);
// A card read into a save file; `kept` is where what a failed read got is kept (empty: nowhere).
Telling TellSave(const job::Result<job::Done>& saved, const std::filesystem::path& kept);
// A load of a file onto the card.
Telling TellLoad(const CardLoadResult& load);

// A change of a card file, by what it was to do.
enum class ChangeWork { Import, Delete };
Telling TellChange(ChangeWork work, const std::filesystem::path& file,
                   const CardFileChange& change);
// A file that could not be opened to be listed: neither a card file nor a save file, or not
// readable.
Telling TellCannotOpen(const job::Error& error);
// A save file that could not be read for an import.
Telling TellUnreadableSave(const std::filesystem::path& file, const job::Error& error);
// An export of the save `name` that failed.
Telling TellExportFailure(std::string_view name, const job::Error& error);
// A copy of saves from one card to another that failed, and a formatting of a card.
Telling TellCopyFailure(const job::Error& error);
Telling TellFormatFailure(const job::Error& error);

// The question before a file already there is replaced: "card.vmu already exists in /saves.
// Replace it?"
std::string ReplaceQuestion(const std::filesystem::path& file);

}  // namespace card
