/*
 * Defines three commands and fills their option structs from the command line; Run then picks the
 * chosen one. Each command works through its own CardPlaces, which turns names into places, lends
 * the converter and its job context, and reads or stores whole cards. The listing gathers its rows
 * first and prints them at the end, and a card it cannot read becomes a row instead of an error.
 * Copying and formatting go step by step and leave through Fail at the first error, so their
 * result lines come only after the work is done.
 */
#include "cli/card_place_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>

#include "card/added_folders.h"
#include "card/card_file.h"
#include "card/local_date.h"
#include "card/path_text.h"
#include "card/save_copy.h"
#include "cli/arguments.h"
#include "cli/card_file_commands.h"
#include "cli/card_places.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/failure.h"
#include "cli/json.h"
#include "hid/hid.h"
#include "vmufs/format.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// One row of the listing: a place and what reading its card found.
struct Row {
    card::Place place;
    // Set when the read succeeded, and `error` is then empty. The printers decide by this member,
    // not by `error`.
    std::optional<vmufs::Card> card;
    std::string error;  // why the card could not be read
};

// These words are the "kind" values of the JSON listing, so changing one changes what scripts
// read.
const char* KindName(card::PlaceKind kind) {
    switch (kind) {
        case card::PlaceKind::Converter:
            return "converter";
        case card::PlaceKind::EmulatorCard:
            return "emulator";
        case card::PlaceKind::CardFile:
            return "file";
        case card::PlaceKind::Backup:
            return "backup";
    }
    return "";
}

// "ok", "1 warning", "2 problems", "unreadable".
std::string ProblemSummary(const Row& row) {
    // Must come first, as the loop below dereferences the card.
    if (!row.card) return "unreadable";
    std::size_t faults = 0;
    std::size_t warnings = 0;
    for (const vmufs::Problem& problem : row.card->problems()) {
        // The conditional yields the counter itself, not a copy, so the increment lands on exactly
        // one of the two.
        ++(problem.IsWarning() ? warnings : faults);
    }
    // Faults hide warnings: 2 faults and 3 warnings read "2 problems", and the warnings are
    // counted only when there are no faults.
    if (faults > 0) return std::to_string(faults) + (faults == 1 ? " problem" : " problems");
    if (warnings > 0) return std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
    return "ok";
}

// Gives a complete JSON value: a bare null for empty text, otherwise the string as JsonString
// writes it.
std::string OrNull(const std::string& text) {
    return text.empty() ? "null" : JsonString(text);
}

// Each object carries the same keys whatever the place is, with null where a value does not apply,
// so a reader need not test for missing keys. With no rows the output is {"cards": []}.
void PrintRowsJson(const std::vector<Row>& rows) {
    std::string json = "{\"cards\": [";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const card::Place& place = row.place;
        json += i == 0 ? "" : ", ";
        json += "{\"where\": " + JsonString(place.name);
        json += ", \"kind\": " + JsonString(KindName(place.kind));
        // The parentheses here and below are needed: + binds tighter than ?:, so without them the
        // key text would become part of the condition.
        json +=
            ", \"emulator\": " +
            (place.emulator ? JsonString(card::EmulatorName(place.emulator->emulator)) : "null");
        json += ", \"slot\": " + (place.emulator ? JsonString(place.emulator->slot) : "null");
        // Null in two cases: the place is not an emulator's, or it is one whose card has no game
        // named.
        json += ", \"game\": " + (place.emulator ? OrNull(place.emulator->game) : "null");
        json += ", \"path\": " + OrNull(card::PathText(place.path));
        json += ", \"taken\": " + OrNull(place.taken);
        json += ", \"backup_of\": " + OrNull(place.backupOf);
        if (row.card) {
            json += ", \"formatted\": ";
            json += row.card->formatted() ? "true" : "false";
            json += ", \"saves\": " + std::to_string(row.card->saves().size());
            json += ", \"free_blocks\": " + std::to_string(row.card->freeBlocks());
            json += ", \"problems\": " + ProblemsJson(row.card->problems());
            json += ", \"error\": null}";
        } else {
            // An unread card keeps "problems" an array, though an empty one; "error" is what tells
            // it from a card without problems.
            json +=
                ", \"formatted\": null, \"saves\": null, \"free_blocks\": null, \"problems\": [], "
                "\"error\": " +
                JsonString(row.error) + "}";
        }
    }
    std::fputs((json + "]}\n").c_str(), stdout);
}

// The widths are minimums counted in bytes: a longer name is not cut but pushes the rest of its
// row to the right. PATH stands last, where its length disturbs nothing.
void PrintRowsTable(const std::vector<Row>& rows) {
    std::printf("%-28s  %-32s  %5s  %4s  %-10s  %s\n", "WHERE", "CARD", "SAVES", "FREE", "PROBLEMS",
                "PATH");
    for (const Row& row : rows) {
        // Kept as text so that an unread card shows "-" and not a 0, which would look like an
        // empty card.
        const std::string saves = row.card ? std::to_string(row.card->saves().size()) : "-";
        const std::string free = row.card ? std::to_string(row.card->freeBlocks()) : "-";
        std::printf("%-28s  %-32s  %5s  %4s  %-10s  %s\n", TerminalText(row.place.name).c_str(),
                    TerminalText(card::PlaceTitle(row.place)).c_str(), saves.c_str(), free.c_str(),
                    ProblemSummary(row).c_str(),
                    TerminalText(card::PathText(row.place.path)).c_str());
        if (!row.card) std::printf("  %s\n", TerminalText(row.error).c_str());
    }
}

// Takes the folders into the shared setting, or out of it.
int ChangeSetting(const CardListOptions& options) {
    const fs::path config = card::UserConfigFolder();
    if (config.empty()) {
        Error("no settings folder (neither XDG_CONFIG_HOME nor HOME is set)");
        return kExitFile;
    }
    const fs::path file = card::AddedFoldersFile(config);
    // The whole list is read, changed in memory and written back, so entries that no option
    // mentions stay, in their order.
    std::vector<fs::path> folders = card::ReadAddedFolders(file);
    // Additions run before removals, so a folder given to both options ends up out of the list.
    // Entries are made absolute because a relative one would mean another folder when run from
    // elsewhere.
    for (const fs::path& folder : options.add) {
        std::error_code unknown;
        const fs::path absolute = fs::absolute(folder, unknown);
        if (std::ranges::find(folders, absolute) == folders.end()) folders.push_back(absolute);
    }
    for (const fs::path& folder : options.forget) {
        std::error_code unknown;
        // Removes the folder in its absolute form and then as typed. Run from /a, "b" takes out
        // both "/a/b" and a stored "b".
        std::erase(folders, fs::absolute(folder, unknown));
        std::erase(folders, folder);
    }
    const job::Result<job::Done> written = card::WriteAddedFolders(file, folders);
    return written ? kExitOk : Fail(written.error(), options.json ? Output::Json : Output::Text);
}

}  // namespace

int ListCards(const CardListOptions& options, job::LogSink& log) {
    // Comes before CardPlaces is built, as its constructor already makes the search. If the
    // setting cannot be changed, the command ends here without a listing.
    if (!options.add.empty() || !options.forget.empty()) {
        if (const int changed = ChangeSetting(options); changed != kExitOk) return changed;
    }
    CardPlaces places(options.folders, log);
    std::vector<Row> rows;
    // The converter's card, when the converter is in its card mode now.
    if (places.access().connect() != nullptr) {
        const card::Place converter = card::ConverterPlace();
        job::Result<vmufs::Card> card = places.Read(converter);
        if (card) {
            rows.push_back({converter, std::move(*card), {}});
        } else {
            // A failed read is kept as a row, so that one bad card does not hide the others.
            rows.push_back({converter, std::nullopt, card.error().Describe()});
        }
    }
    for (card::Place& place : card::FindPlaces(places.search())) {
        job::Result<vmufs::Card> loaded = card::LoadCardFile(place.path);
        if (loaded) {
            // The place is moved away here, so its path has to be used before, as the load above
            // does.
            rows.push_back({std::move(place), std::move(*loaded), {}});
        } else {
            rows.push_back({std::move(place), std::nullopt, loaded.error().Describe()});
        }
    }
    if (options.json) {
        PrintRowsJson(rows);
    } else {
        PrintRowsTable(rows);
    }
    // Unreadable cards do not change the status; they show only in their rows.
    return kExitOk;
}

int CopySaves(const CopyOptions& options, job::LogSink& log) {
    CardPlaces places(options.folders, log);
    job::Result<card::Place> from = places.Resolve(options.from);
    if (!from) return Fail(from.error());
    // Both names are resolved before the job starts, so a wrong TO ends the command before any
    // save is copied.
    job::Result<card::Place> to = places.Resolve(options.to);
    if (!to) return Fail(to.error());
    const card::CopyRequest request{*from, *to, options.names, options.replace, options.dryRun, {}};
    const job::Result<card::CopyDone> done =
        card::CopySavesJob(request, places.access(), places.context());
    // Comes before the result is looked at, so the bar is ended on failure as well and the error
    // message gets its own line.
    places.EndProgress();
    if (!done) return Fail(done.error());
    const std::string fromName = TerminalText(from->name);
    const std::string toName = TerminalText(to->name);
    // Skipped saves are told on standard error but leave the exit status at 0; the other saves are
    // still listed below.
    for (const std::string& name : done->plan.skipped) {
        Error("%s is damaged on %s; it was not copied", TerminalText(name).c_str(),
              fromName.c_str());
    }
    const char* verb = options.dryRun ? "would copy" : "copied";
    for (const card::CopiedSave& save : done->plan.saves) {
        std::printf("%s %s (%u blocks) from %s to %s%s\n", verb, TerminalText(save.name).c_str(),
                    save.blocks, fromName.c_str(), toName.c_str(),
                    save.replaces ? ", replacing the save of that name" : "");
    }
    // The count is taken from the planned card, which is why a dry run can give the space left
    // after a copy it did not make.
    std::printf("%s: %u blocks free%s\n", toName.c_str(), done->plan.result.freeBlocks(),
                options.dryRun ? " after the copy; nothing was written" : "");
    if (!done->stored.backup.empty()) {
        std::printf("the card as it was is in %s\n", card::PathText(done->stored.backup).c_str());
    }
    return kExitOk;
}

// Goes one of two ways: a card file that does not exist is made from nothing, without a backup;
// any other card is read, checked for saves and stored again through CardPlaces.
int FormatCard(const FormatOptions& options, job::LogSink& log) {
    CardPlaces places(options.folders, log);
    job::Result<card::Place> place = places.Resolve(options.card);
    if (!place) return Fail(place.error());
    const vmufs::DateTime now = card::LocalDateTime(std::time(nullptr));
    std::error_code unknown;
    if (place->kind == card::PlaceKind::CardFile && !fs::exists(place->path, unknown)) {
        // A new card file, formatted, in the order its name calls for.
        const std::vector<std::uint8_t> blank(vmufs::kImageBytes, 0);
        // The all-zero image only serves to give FormatCard a card of the right size and byte
        // order, the order being chosen from the path.
        const vmufs::Card formatted =
            vmufs::FormatCard(vmufs::Card::Read(blank, card::CardByteOrderFor(place->path)), now);
        // Written in the same order the blank card was given, so that the file's contents agree
        // with what its name says.
        if (const job::Result<job::Done> made =
                card::ReplaceFile(place->path, formatted.Image(formatted.order()));
            !made) {
            return Fail(made.error());
        }
        std::printf("made %s, a formatted card (%u blocks free)\n", place->name.c_str(),
                    formatted.freeBlocks());
        return kExitOk;
    }
    job::Result<vmufs::Card> card = places.Read(*place);
    if (!card) return Fail(card.error());
    // Only a formatted card with at least one save needs --force. An unformatted card, or a
    // formatted and empty one, goes straight on.
    if (card->formatted() && !card->saves().empty() && !options.force) {
        Error("%s holds %zu saves; --force formats it all the same (it is backed up first)",
              place->name.c_str(), card->saves().size());
        return kExitRefused;
    }
    const vmufs::Card formatted = vmufs::FormatCard(*card, now);
    // Store takes the card as it was read along with the new one, so the card from Read must be
    // left unchanged until here.
    const job::Result<card::Stored> stored = places.Store(*place, *card, formatted);
    if (!stored) return Fail(stored.error());
    std::printf("formatted %s (%u blocks free)\n", place->name.c_str(), formatted.freeBlocks());
    if (!stored->backup.empty()) {
        std::printf("the card as it was is in %s\n", card::PathText(stored->backup).c_str());
    }
    return kExitOk;
}

// CLI11 keeps references to the option members and fills them while parsing, so this object must
// stay where it is until the parse is over. The subcommands belong to `vmu`, which must outlive
// the pointers kept here.
CardPlaceCommands::CardPlaceCommands(CLI::App& vmu) {
    cards_ = vmu.add_subcommand(
        "cards",
        "List every card found: the converter's (in its card mode), the emulators' cards in "
        "their folders, card files in the folders added, and the backups, newest first");
    cards_->add_flag("--json", list_.json, "print one JSON object");
    AddFolderOption(*cards_, list_.folders);
    // Without allow_extra_args(false) a list option would also take the words that follow; with
    // it, each use takes one DIR and the option is repeated for more.
    AddPathOption(*cards_, "--add-folder", list_.add,
                  "add DIR to the folders Savelink and tessel look for cards in, first")
        ->type_name("DIR")
        ->allow_extra_args(false);
    AddPathOption(*cards_, "--forget-folder", list_.forget, "take DIR out of them, first")
        ->type_name("DIR")
        ->allow_extra_args(false);

    copyCommand_ = vmu.add_subcommand(
        "copy",
        "Copy saves (all of them without NAME) from one card to another; a card file is backed "
        "up first, the converter's card written as by load");
    // Names without dashes are positional and fill in the order they are added: "copy A B X Y"
    // gives FROM A, TO B and the names X and Y.
    copyCommand_->add_option("FROM", copy_.from, "the card the saves are on (see vmu --help)")
        ->required();
    copyCommand_->add_option("TO", copy_.to, "the card they go to")->required();
    copyCommand_->add_option("NAME", copy_.names, "the saves' names");
    copyCommand_->add_flag("--replace", copy_.replace, "replace saves of the same name on TO");
    copyCommand_->add_flag("--dry-run", copy_.dryRun, "show what the copy would do; write nothing");
    AddFolderOption(*copyCommand_, copy_.folders);

    formatCommand_ = vmu.add_subcommand(
        "format",
        "Format a card as a console does (root block, FAT and directory); a card file that is "
        "not there is made");
    formatCommand_->add_option("CARD", format_.card, "the card (see vmu --help)")->required();
    formatCommand_->add_flag("--force", format_.force, "format a card that holds saves");
    AddFolderOption(*formatCommand_, format_.folders);
}

// An App converts to true once the command line has named it, so this is only useful after the
// parse.
std::optional<int> CardPlaceCommands::Run(job::LogSink& log) const {
    if (*cards_) return ListCards(list_, log);
    if (*copyCommand_) return CopySaves(copy_, log);
    if (*formatCommand_) return FormatCard(format_, log);
    return std::nullopt;
}

}  // namespace cli
