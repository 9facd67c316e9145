/*
 * Puts the results of card jobs into words. TransferError turns a protocol outcome into a
 * job::Error, to which the callers add context; the Tell functions then choose headline, reason
 * and lines by the error's kind and, for loads and changes, by the step that was reached. BoxText
 * and LineText lay out the same Telling for a box and for one line of the log. The functions share
 * no state beyond constant texts.
 */
#include "card/card_words.h"

#include <cstdio>

#include "card/card_jobs.h"
#include "card/path_text.h"

namespace fs = std::filesystem;

namespace card {

namespace {

const char kFinished[] = "Finish";
const char kWriteError[] = "Write Error";
// The full stop matters to LineText, which drops it when another line follows, as the backup's
// line can.
const char kNothingWritten[] = "Nothing was written to the card.";

// Where an error was met: the context its layers added, outermost first.
std::string Where(const job::Error& error) {
    std::string where;
    // The innermost layer calls Within first, hence the reverse walk: an error given "block 7" and
    // then "reading the card" yields "reading the card: block 7".
    for (auto layer = error.context().rbegin(); layer != error.context().rend(); ++layer) {
        where += (where.empty() ? "" : ": ") + *layer;
    }
    return where;
}

// A card read that did not finish, as Savelink's boxes name it.
std::string ReadFailureHeadline(job::ErrorKind kind) {
    // Every kind but Checksum gets the general read error, a converter that left included;
    // AddGoneLine tells that case apart.
    return kind == job::ErrorKind::Checksum ? "Check Sum Error" : "VMU Read Error";
}

// What a transfer whose converter left adds to its headline.
void AddGoneLine(job::ErrorKind kind, std::vector<std::string>& lines) {
    if (kind == job::ErrorKind::Gone) lines.emplace_back("The converter was disconnected.");
}

// The reason behind a transfer's end: where and why, or only where when its lines say why (a
// converter that left).
std::string TransferReason(const job::Error& error) {
    return error.kind() == job::ErrorKind::Gone ? Where(error) : error.Describe();
}

std::string FileName(const fs::path& file) {
    return PathText(file.filename());
}

}  // namespace

// The reason is left out here and appears only in LineText, so whatever the player must see
// belongs in the headline or the lines.
std::string Telling::BoxText() const {
    std::string text = headline;
    for (const std::string& line : lines) text += "\n" + line;
    return text;
}

// Headline "VMU Read Error", reason "R" and lines "A." and "B." give "VMU Read Error: R; A; B.";
// without a reason the first line follows the colon.
std::string Telling::LineText() const {
    std::vector<std::string> parts;
    if (!reason.empty()) parts.push_back(reason);
    parts.insert(parts.end(), lines.begin(), lines.end());
    std::string text = headline;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i];
        // Sentences run on with semicolons; the last keeps its full stop.
        if (i + 1 < parts.size() && !part.empty() && part.back() == '.') part.pop_back();
        text += (i == 0 ? ": " : "; ") + part;
    }
    return text;
}

job::LogEvent EndEvent(std::string_view job, const Telling& telling, bool done) {
    return {{},
            done ? job::LogKind::Success : job::LogKind::Error,
            std::string(job) + ": " + telling.LineText()};
}

job::Error TransferError(TransferOutcome outcome) {
    // With no default, a compiler that warns about unhandled enumerators points out a new outcome.
    // Finished is no error and callers test for it first, as ReadCard does; the return after the
    // switch only gives that case a value.
    switch (outcome) {
        case TransferOutcome::ReadError:
            return job::Error(job::ErrorKind::Device,
                              "the converter answered wrongly or stopped answering");
        case TransferOutcome::ChecksumError:
            return job::Error(job::ErrorKind::Checksum, "a block sum did not match");
        case TransferOutcome::WriteError:
            return job::Error(job::ErrorKind::Device,
                              "the converter refused a block or stopped answering");
        case TransferOutcome::Disconnected:
            return job::Error(job::ErrorKind::Gone, "the converter was disconnected");
        case TransferOutcome::FileError:
            return job::Error(job::ErrorKind::File, "the card's data could not be stored");
        case TransferOutcome::Cancelled:
            return job::Error(job::ErrorKind::Cancelled, "stopped on request");
        case TransferOutcome::Finished:
            break;
    }
    return job::Error(job::ErrorKind::Device, "the transfer ended without an error");
}

job::Error NoConverterError() {
    // With four hex digits for each number the text takes 48 characters and its terminator. A
    // longer wording needs a larger buffer, or snprintf cuts it short.
    char text[64];
    std::snprintf(text, sizeof text, "no converter in its memory-card mode (%04x:%04x)",
                  hid::VIDPID_VMU.vendor, hid::VIDPID_VMU.product);
    return job::Error(job::ErrorKind::NoDevice, text);
}

// Only a count of exactly 1 takes the singular: "1 block", but "0 blocks".
std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

Telling TellNoConverter() {
    return {"No Converter", NoConverterError().what(), {}};
}

Telling TellCannotCreate(const fs::path& target, const job::Error& error) {
    return {"Can't Create New File", {}, {PathText(target) + ": " + error.what()}};
}

Telling TellCannotSaveInto(const job::Error& error) {
    return {"Can't Create New File", {}, {error.Describe()}};
}

Telling TellRead(const job::Result<job::Done>& read) {
    if (read) return {kFinished, {}, {}};
    const job::Error& error = read.error();
    Telling telling{ReadFailureHeadline(error.kind()), TransferReason(error), {}};
    if (error.kind() == job::ErrorKind::Cancelled) {
        // A stop is not a read failure, so the whole telling is replaced, headline included.
        telling = {"Interrupted", error.Describe(), {"The card was not read whole."}};
    }
    AddGoneLine(error.kind(), telling.lines);
    return telling;
}

Telling TellSave(const job::Result<job::Done>& saved, const fs::path& kept) {
    if (saved) return {kFinished, {}, {}};
    const job::Error& error = saved.error();
    Telling telling;
    switch (error.kind()) {
        case job::ErrorKind::File:
            // The headline already holds what(), so the reason gives only the place; Describe
            // would say the cause twice in the log line.
            telling = {"Can't Write Save File (" + error.what() + ")", Where(error), {}};
            break;
        case job::ErrorKind::Cancelled:
            telling = {"Interrupted", error.Describe(), {}};
            break;
        default:
            telling = {ReadFailureHeadline(error.kind()), TransferReason(error), {}};
            AddGoneLine(error.kind(), telling.lines);
            break;
    }
    // The player learns where what was read is kept.
    if (!kept.empty()) telling.lines.push_back("What was read is kept in " + PathText(kept));
    return telling;
}

// Kinds that read the same at whatever step they arose are told first, and the step decides only
// for the rest. The order matters: a stop during the backup would otherwise be told as "Backup
// Failed (VMU Read Error)".
Telling TellLoad(const CardLoadResult& load) {
    if (load.loaded) return {kFinished, {}, {}};
    const job::Error& error = load.loaded.error();
    const job::ErrorKind kind = error.kind();
    // Where the card as it was before is, for a load that failed once it was backed up.
    std::vector<std::string> backup;
    if (!load.backup.empty()) {
        backup.push_back("The card as it was before is in " + PathText(load.backup));
    }
    // Puts the backup's line after the others; without a backup the list is empty and the lines
    // come back unchanged.
    const auto withBackup = [&backup](std::vector<std::string> lines) {
        lines.insert(lines.end(), backup.begin(), backup.end());
        return lines;
    };
    switch (kind) {
        case job::ErrorKind::Cancelled:
            // WriteCard takes no stop token, so a stop request does not end it between blocks.
            // That leaves two cases to word: an untouched card, or a written one whose read back
            // was cut off.
            return {"Interrupted", error.Describe(),
                    withBackup({load.Written() ? "The card holds " + FileName(load.file) +
                                                     ", but was not read back."
                                               : kNothingWritten})};
        case job::ErrorKind::NoDevice:
            return {"No Converter", error.Describe(), {kNothingWritten}};
        case job::ErrorKind::Declined:
            return {"Not Written", error.Describe(), withBackup({kNothingWritten})};
        case job::ErrorKind::Problems:
            return {"File Fails Its Check", error.Describe(), {kNothingWritten}};
        default:
            break;
    }
    std::vector<std::string> lines;
    switch (load.step) {
        case LoadStep::Open:
            return {"Can't Open File", Where(error), {FileName(load.file) + ": " + error.what()}};
        case LoadStep::Check:
            // kCardBytes is 256 x 512, so the line names 131072 bytes.
            return {"File Too Short",
                    error.Describe(),
                    {"A card image holds " + std::to_string(kCardBytes) + " bytes."}};
        case LoadStep::Backup:
            // A File error means the backup could not be stored on disk; with any other kind it
            // was the reading of the card that failed, so the headline names the read failure.
            if (kind == job::ErrorKind::File) {
                return {
                    "Can't Store Backup (" + error.what() + ")", Where(error), {kNothingWritten}};
            }
            AddGoneLine(kind, lines);
            lines.push_back(kNothingWritten);
            return {"Backup Failed (" + ReadFailureHeadline(kind) + ")", TransferReason(error),
                    lines};
        case LoadStep::ReadBack:
            // Differs means the read back worked but its data did not match. The cause goes into
            // the lines because the box does not show the reason. Other kinds leave the written
            // card unconfirmed, which is told as a write error too.
            if (kind == job::ErrorKind::Differs) {
                return {kWriteError, Where(error), withBackup({error.what()})};
            }
            lines.push_back("The card could not be read back (" + ReadFailureHeadline(kind) + ").");
            AddGoneLine(kind, lines);
            return {kWriteError, TransferReason(error), withBackup(lines)};
        case LoadStep::Connect:
        case LoadStep::Confirm:
        case LoadStep::Write:
        case LoadStep::Done:
            break;
    }
    // Unlike the cases above, this one does not say that nothing was written: a write that fails
    // at block 5 has already had blocks 0 to 4 accepted by the converter.
    AddGoneLine(kind, lines);
    return {kWriteError, TransferReason(error), withBackup(lines)};
}

Telling TellChange(ChangeWork work, const fs::path& file, const CardFileChange& change) {
    if (change.card) return {kFinished, {}, {}};
    const job::Error& error = change.card.error();
    // Only a failed change or store needs a headline of its own; errors from opening or checking
    // the card file serve as the headline themselves.
    switch (change.step) {
        case ChangeStep::Change:
            return {
                work == ChangeWork::Import ? "Can't Import" : "Can't Delete", {}, {error.what()}};
        case ChangeStep::Store:
            return {"Can't Write " + PathText(file), {}, {error.Describe()}};
        case ChangeStep::Open:
        case ChangeStep::Check:
        case ChangeStep::Done:
            break;
    }
    // The card file's own words: it is no card, or it may not be changed.
    return {error.what(), {}, {}};
}

// The box shows only the cause, while the log line also gets the place, through the reason.
Telling TellCannotOpen(const job::Error& error) {
    return {"Can't Open File", Where(error), {error.what()}};
}

Telling TellUnreadableSave(const fs::path& file, const job::Error& error) {
    return {"Can't Import " + FileName(file), {}, {error.what()}};
}

// Describe goes into the lines, not the reason, so that the box shows the place as well as the
// cause.
Telling TellExportFailure(std::string_view name, const job::Error& error) {
    return {"Can't Export " + std::string(name), {}, {error.Describe()}};
}

Telling TellCopyFailure(const job::Error& error) {
    return {"Can't Copy", {}, {error.Describe()}};
}

Telling TellFormatFailure(const job::Error& error) {
    return {"Can't Format", {}, {error.Describe()}};
}

// Expects a path with a directory: the parent_path of a bare file name is empty and gives the
// question no place to name.
std::string ReplaceQuestion(const fs::path& file) {
    return FileName(file) + " already exists in " + PathText(file.parent_path()) + ". Replace it?";
}

}  // namespace card
