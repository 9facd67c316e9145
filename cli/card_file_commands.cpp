/*
 * Lists, checks, exports, imports and removes the saves of a card, and registers these commands
 * with the command-line parser. The parser fills one shared set of options, and Run passes it to
 * the chosen command. Each command resolves the card's name to a place and reads the whole card
 * into memory before working on it. Import and remove then go through Change, which edits a copy
 * and stores it only when the checks and the edit succeed. Failures travel back as an empty
 * optional with the exit status set beside it.
 */
#include "cli/card_file_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <functional>
#include <span>

#include "card/card_export.h"
#include "card/card_file.h"
#include "card/card_file_changes.h"
#include "card/card_words.h"
#include "card/local_date.h"
#include "cli/arguments.h"
#include "cli/card_commands.h"
#include "cli/card_places.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/exit_status.h"
#include "cli/failure.h"
#include "cli/json.h"
#include "cli/progress.h"
#include "vmufs/text.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// Ends a progress line first, so that the message does not continue a half-drawn one.
void Complain(const std::string& message) {
    EndProgressLine();
    std::fprintf(stderr, "tessel: %s\n", message.c_str());
}

// Gives empty text for a save without a creation time. The table shows that as a blank column,
// while the JSON output tests the field itself and writes null.
std::string Created(const vmufs::Save& save) {
    return save.created ? vmufs::IsoText(*save.created) : "";
}

// A card together with where it came from, because a change is written back to the same place. The
// card here stays as it was read, and Change hands it to the store as the state before the change.
struct OpenedCard {
    card::Place place;
    vmufs::Card card;
};

// The card `name` stands for, read whole; nothing, with `status` set, when it cannot be had.
std::optional<OpenedCard> OpenCard(CardPlaces& places, const std::string& name, int& status,
                                   Output output = Output::Text) {
    job::Result<card::Place> place = places.Resolve(name);
    if (!place) {
        // `status` is written only on failure. The commands start it at kExitOk and return it when
        // no card comes back.
        status = Fail(place.error(), output);
        return std::nullopt;
    }
    job::Result<vmufs::Card> card = places.Read(*place);
    if (!card) {
        status = Fail(card.error(), output);
        return std::nullopt;
    }
    return OpenedCard{std::move(*place), std::move(*card)};
}

void PrintProblems(const vmufs::Card& card) {
    for (const vmufs::Problem& problem : card.problems()) {
        // The temporary strings live until printf returns, which keeps their c_str() pointers
        // valid for the call.
        std::printf("%s %s: %s%s\n", problem.IsWarning() ? "warning" : "problem",
                    vmufs::ProblemKindName(problem.kind),
                    problem.save ? (TerminalText(*problem.save) + ": ").c_str() : "",
                    problem.message.c_str());
    }
}

void PrintTable(const vmufs::Card& card) {
    // An unformatted card gets neither table nor totals, but its problems are still printed below.
    if (card.formatted()) {
        std::printf("%-12s  %-4s  %6s  %5s  %-19s  %s\n", "NAME", "TYPE", "BLOCKS", "FIRST",
                    "CREATED", "DESCRIPTION");
        for (const vmufs::Save& save : card.saves()) {
            // Names and descriptions are data from the card, so they go through TerminalText
            // before they reach the terminal.
            std::printf("%-12s  %-4s  %6u  %5u  %-19s  %s\n", TerminalText(save.name).c_str(),
                        save.type == vmufs::SaveType::Game ? "game" : "data", save.blocks,
                        save.firstBlock, Created(save).c_str(),
                        save.header ? TerminalText(save.header->description).c_str() : "");
        }
        std::printf("%s free, %s order\n", vmufs::BlockText(card.freeBlocks()).c_str(),
                    vmufs::ByteOrderName(card.order()));
    }
    PrintProblems(card);
}

// The card's icon: its description, its 16 colours as "#RRGGBBAA" and 32 rows of 32 hex digits,
// each a pixel's colour.
std::string IconJson(const vmufs::CardIcon& icon) {
    std::string json = "{\"description\": " + JsonString(icon.description);
    json += ", \"colour\": ";
    json += icon.colour ? "true" : "false";
    json += ", \"palette\": [";
    for (std::size_t i = 0; i < icon.palette.size(); ++i) {
        char colour[16];
        const auto& c = icon.palette[i];
        // Components 255, 128, 0 and 255 give "#FF8000FF": nine characters and the terminator,
        // which fit the 16 bytes.
        std::snprintf(colour, sizeof colour, "#%02X%02X%02X%02X", c[0], c[1], c[2], c[3]);
        json += (i == 0 ? "" : ", ") + JsonString(colour);
    }
    json += "], \"rows\": [";
    for (std::size_t row = 0; row < vmufs::kIconSide; ++row) {
        std::string digits;
        for (std::size_t x = 0; x < vmufs::kIconSide; ++x) {
            // The pixels lie row by row: with a side of 32, x 5 of row 2 is at index 69, and a
            // value of 10 there becomes 'A'. Values must stay within 0 to 15, since the digit
            // string has no character for more.
            digits += "0123456789ABCDEF"[icon.pixels[row * vmufs::kIconSide + x]];
        }
        json += (row == 0 ? "" : ", ") + JsonString(digits);
    }
    return json + "]}";
}

// Builds the object by hand in one string and writes it with a single call. Text goes through
// JsonString for quoting, and the format time, colour, icon and creation time become null when the
// card has none.
void PrintJson(const vmufs::Card& card) {
    std::string json = "{\"formatted\": ";
    // Appended in a statement of its own: both choices are plain character pointers, which +
    // cannot join to a literal.
    json += card.formatted() ? "true" : "false";
    json += ", \"order\": " + JsonString(vmufs::ByteOrderName(card.order()));
    json += ", \"free_blocks\": " + std::to_string(card.freeBlocks());
    json += ", \"format_time\": " +
            (card.formatTime() ? JsonString(vmufs::IsoText(*card.formatTime())) : "null");
    if (card.colour().custom) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "#%02X%02X%02X%02X", card.colour().red,
                      card.colour().green, card.colour().blue, card.colour().alpha);
        json += ", \"colour\": " + JsonString(colour);
    } else {
        json += ", \"colour\": null";
    }
    json += ", \"card_icon\": " + (card.icon() ? IconJson(*card.icon()) : "null");
    json += ", \"saves\": [";
    // Empty for the first save and a comma from then on, so a card without saves gives [].
    const char* separator = "";
    for (const vmufs::Save& save : card.saves()) {
        // A save without a header still gets the description and app keys, filled from a default
        // header, so that readers find the same keys in each entry.
        const vmufs::SaveHeader header = save.header.value_or(vmufs::SaveHeader{});
        json += separator;
        separator = ", ";
        json += "{\"name\": " + JsonString(save.name);
        json += ", \"type\": ";
        json += save.type == vmufs::SaveType::Game ? "\"game\"" : "\"data\"";
        json += ", \"first_block\": " + std::to_string(save.firstBlock);
        json += ", \"blocks\": " + std::to_string(save.blocks);
        json += ", \"copy_protected\": ";
        json += save.copyProtected ? "true" : "false";
        json += ", \"created\": " + (save.created ? JsonString(Created(save)) : "null");
        json += ", \"description\": " + JsonString(header.description);
        json += ", \"vmu_description\": " + JsonString(header.vmuDescription);
        json += ", \"app\": " + JsonString(header.app);
        json += ", \"icons\": " + std::to_string(save.icons) + "}";
    }
    json += "], \"problems\": " + ProblemsJson(card.problems()) + "}\n";
    std::fputs(json.c_str(), stdout);
}

// Shared by ls and check, so that both give the same status for the same card.
int CheckStatus(const vmufs::Card& card) {
    return card.Passes() ? kExitOk : kExitProblems;
}

// Tells why a change of the card at `place` ended in `step`; its exit status.
int TellChange(card::ChangeWork work, const card::Place& place, card::ChangeStep step,
               const job::Error& error) {
    EndProgressLine();
    return Tell(card::TellChange(work, place.path, {step, error}), ExitStatus(error.kind()));
}

// Makes `change` on the card `opened` holds and writes it back to its place: the card as
// changed, or nothing with `status` set. A change needs a card without problems, whose hidden
// blocks are not unlocked; a card with problems has them told first.
std::optional<vmufs::Card> Change(CardPlaces& places, const OpenedCard& opened,
                                  card::ChangeWork work,
                                  const std::function<job::Result<job::Done>(vmufs::Card&)>& change,
                                  int& status) {
    if (const job::Result<job::Done> changeable = card::CheckChangeable(opened.card); !changeable) {
        // Only the Problems kind has a list on the card worth printing; for other kinds the error
        // told next is the whole reason.
        if (changeable.error().kind() == job::ErrorKind::Problems) PrintProblems(opened.card);
        status = TellChange(work, opened.place, card::ChangeStep::Check, changeable.error());
        return std::nullopt;
    }
    // The change works on a copy. If it fails halfway, the copy is dropped and the card's place
    // has not been written to.
    vmufs::Card card = opened.card;
    if (const job::Result<job::Done> changed = change(card); !changed) {
        status = TellChange(work, opened.place, card::ChangeStep::Change, changed.error());
        return std::nullopt;
    }
    // The store gets the card as read and the card as changed. A failure here is reported by Fail
    // as a plain error, not as a step of the change.
    if (const job::Result<card::Stored> stored = places.Store(opened.place, opened.card, card);
        !stored) {
        status = Fail(stored.error());
        return std::nullopt;
    }
    return card;
}

}  // namespace

// Also supplies the "problems" value of the ls output. A card without problems gives [].
std::string ProblemsJson(const std::vector<vmufs::Problem>& problems) {
    std::string json = "[";
    const char* separator = "";
    for (const vmufs::Problem& problem : problems) {
        json += separator;
        separator = ", ";
        json += "{\"kind\": " + JsonString(vmufs::ProblemKindName(problem.kind));
        json += ", \"severity\": ";
        json += problem.IsWarning() ? "\"warning\"" : "\"error\"";
        json += ", \"message\": " + JsonString(problem.message);
        // The key is left out, not set to null, when the problem does not belong to one save.
        if (problem.save) json += ", \"save\": " + JsonString(*problem.save);
        json += "}";
    }
    return json + "]";
}

int ListCardSaves(const CardFileOptions& options, job::LogSink& log) {
    CardPlaces places(options.folders, log);
    int status = kExitOk;
    // Only ls can get here with an empty name, since the other commands register CARD as required.
    // The output kind is passed along so that a failure to open the card has the requested form as
    // well.
    const std::optional<OpenedCard> opened =
        OpenCard(places, options.card.empty() ? std::string(card::kConverterName) : options.card,
                 status, options.json ? Output::Json : Output::Text);
    if (!opened) return status;
    if (options.json) {
        PrintJson(opened->card);
    } else {
        PrintTable(opened->card);
    }
    // A card with problems is still printed in full. Scripts should therefore expect complete
    // output along with a non-zero status.
    return CheckStatus(opened->card);
}

int CheckCardFile(const CardFileOptions& options, job::LogSink& log) {
    CardPlaces places(options.folders, log);
    int status = kExitOk;
    const std::optional<OpenedCard> opened = OpenCard(places, options.card, status);
    if (!opened) return status;
    const vmufs::Card& card = opened->card;
    // The problems come first and the one-line summary last, both on standard output.
    PrintProblems(card);
    std::printf("%s: %s, %s free, %s order, %s\n", opened->place.name.c_str(),
                card::Counted(card.saves().size(), "save", "saves").c_str(),
                vmufs::BlockText(card.freeBlocks()).c_str(), vmufs::ByteOrderName(card.order()),
                card.Passes() ? "passes its check" : "has problems");
    return CheckStatus(card);
}

int ExportCardSave(const CardFileOptions& options, job::LogSink& log) {
    CardPlaces places(options.folders, log);
    int status = kExitOk;
    const std::optional<OpenedCard> opened = OpenCard(places, options.card, status);
    if (!opened) return status;
    const vmufs::Card& card = opened->card;
    const vmufs::Save* save = card.Find(options.name);
    // An unknown name is a refused request, while a damaged save counts as a problem of the card,
    // hence the different exit statuses.
    if (save == nullptr) {
        Complain(opened->place.name + " holds no save named " + TerminalText(options.name));
        return kExitRefused;
    }
    // Only the chosen save has to be intact: problems elsewhere on the card do not stop an export.
    if (!save->intact) {
        PrintProblems(card);
        Complain("the save " + TerminalText(save->name) + " is damaged; it is not exported");
        return kExitProblems;
    }
    // Shared with Savelink's panel: a file in the way is replaced only when asked to.
    card::ExportPlan plan({options.out});
    // The plan is made for a single output, so index 0 is the one to decide on and targets() has a
    // front element. Without --overwrite no decision is made here.
    if (!plan.InTheWay().empty() && options.overwrite) plan.Decide(0, true);
    const card::ExportTarget& target = plan.targets().front();
    const job::Result<job::Done> exported =
        card::ExportSaveFile(card, *save, target.file, target.existing);
    if (!exported) {
        card::Telling telling = card::TellExportFailure(TerminalText(save->name), exported.error());
        // The hint is added only to a refusal, as --overwrite would not help with other failures
        // such as an unwritable folder.
        if (exported.error().kind() == job::ErrorKind::Refused) {
            telling.lines.emplace_back("nothing was exported (--overwrite replaces it)");
        }
        EndProgressLine();
        return Tell(telling, ExitStatus(exported.error().kind()));
    }
    std::string files;
    // An export can consist of more than one file, as a .vms has its .vmi beside it. The names are
    // joined with "and" for the message.
    for (const fs::path& file : card::ExportedFiles(target.file)) {
        files += (files.empty() ? "" : " and ") + file.string();
    }
    std::printf("exported %s (%s) to %s\n", TerminalText(save->name).c_str(),
                vmufs::BlockText(save->blocks).c_str(), files.c_str());
    return kExitOk;
}

int ImportCardSaves(const CardFileOptions& options, job::LogSink& log) {
    CardPlaces places(options.folders, log);
    int status = kExitOk;
    const std::optional<OpenedCard> opened = OpenCard(places, options.card, status);
    if (!opened) return status;
    // Every save goes in, or the card stays as it was.
    std::vector<vmufs::SaveData> saves;
    // Taken once before the loop, so that the files read in one run share the same time.
    const vmufs::DateTime now = card::LocalDateTime(std::time(nullptr));
    // Files are read completely before the card is changed. If the second of three is unreadable,
    // the command ends with kExitFile and Change is never called, although the first was read.
    for (const fs::path& file : options.saves) {
        job::Result<vmufs::SaveData> read = card::ReadSaveFile(file, now);
        if (!read) {
            EndProgressLine();
            return Tell(card::TellUnreadableSave(file, read.error()), kExitFile);
        }
        saves.push_back(std::move(*read));
    }
    // The saves go in with one call on Change's copy, so an import that fails partway cannot leave
    // some of them on the stored card.
    const std::optional<vmufs::Card> card = Change(
        places, *opened, card::ChangeWork::Import,
        [&](vmufs::Card& changed) { return card::ImportSaves(changed, saves, options.replace); },
        status);
    if (!card) return status;
    // Printed only after the card has been stored, so a failed run does not claim an import.
    for (const fs::path& file : options.saves) std::printf("imported %s\n", file.string().c_str());
    std::printf("%s free\n", vmufs::BlockText(card->freeBlocks()).c_str());
    return kExitOk;
}

int RemoveCardSave(const CardFileOptions& options, job::LogSink& log) {
    CardPlaces places(options.folders, log);
    int status = kExitOk;
    const std::optional<OpenedCard> opened = OpenCard(places, options.card, status);
    if (!opened) return status;
    // RemoveSaves takes a list of names; this command gives it a list of one.
    const std::string names[] = {options.name};
    const std::optional<vmufs::Card> card = Change(
        places, *opened, card::ChangeWork::Delete,
        [&](vmufs::Card& changed) { return card::RemoveSaves(changed, names); }, status);
    if (!card) return status;
    std::printf("removed %s; %s free\n", TerminalText(options.name).c_str(),
                vmufs::BlockText(card->freeBlocks()).c_str());
    return kExitOk;
}

// The parser keeps references to the members of `options_` and writes to them during parsing. This
// object must therefore outlive the parsing and must not be copied or moved before it, or the
// values would land in the old object. The commands can share members such as the card's name
// because Run passes on only the options of the chosen one.
CardFileCommands::CardFileCommands(CLI::App& vmu) {
    const char* cardName =
        "the card: a path, converter, an emulator's slot or a backup (see vmu --help)";
    ls_ = vmu.add_subcommand(
        "ls", "List the saves of a card, or without CARD of the card on the converter");
    // Not required, unlike in the other commands: left out, the name stays empty and ListCardSaves
    // takes the converter.
    ls_->add_option("CARD", options_.card, cardName);
    ls_->add_flag("--json", options_.json, "print one JSON object");

    check_ = vmu.add_subcommand("check", "Check the file system of a card");
    check_->add_option("CARD", options_.card, cardName)->required();

    export_ = vmu.add_subcommand(
        "export", "Write one save of a card as OUT.dci, or as OUT.vms with OUT.vmi beside it");
    export_->add_option("CARD", options_.card, cardName)->required();
    export_->add_option("NAME", options_.name, "the save's name")->required();
    AddPathOption(*export_, "OUT", options_.out,
                  "OUT.dci, or OUT.vms with OUT of 1 to 8 characters")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // An empty text tells the parser that the value is valid, and other text is the
                // error it shows. A .dci file may have any name, so it passes before the check of
                // the name.
                if (card::IsDciFile(text)) return {};
                if (!card::IsVmsFile(text)) return "OUT must end in .dci or .vms";
                // The validator sees the argument as typed, not the converted `options_.out`, so
                // it converts the text itself. Only the stem counts: "saves/GAME_01.vms" is
                // checked as "GAME_01", which has 7 characters and passes.
                const std::string stem = PathFromUtf8(text).stem().string();
                if (vmufs::IsResourceName(stem)) return {};
                return "the name of a .vms file is 1 to 8 letters, digits, '_' or '-', as its "
                       ".vmi names it (e.g. " +
                       vmufs::ResourceNameFor(stem) + ".vms)";
            },
            "OUT.{dci,vms}"));
    export_->add_flag("--overwrite", options_.overwrite, "replace files already there");

    import_ = vmu.add_subcommand(
        "import", "Put saves (.dci, or .vms with its .vmi if there is one) onto a card");
    import_->add_option("CARD", options_.card, cardName)->required();
    AddPathOption(*import_, "SAVE", options_.saves, ".dci or .vms files")->required();
    import_->add_flag("--replace", options_.replace, "replace saves of the same name");

    rm_ = vmu.add_subcommand("rm", "Delete one save from a card");
    rm_->add_option("CARD", options_.card, cardName)->required();
    rm_->add_option("NAME", options_.name, "the save's name")->required();
    // The folder option is added to each command, not to their parent, so it can be given after
    // the command's name. All five fill the same list.
    for (CLI::App* command : {ls_, check_, export_, import_, rm_}) {
        AddFolderOption(*command, options_.folders);
    }
}

// Call this after parsing: a subcommand converts to true once the command line has named it. The
// subcommands belong to the parser, so it must still exist here.
std::optional<int> CardFileCommands::Run(job::LogSink& log) const {
    if (*ls_) return ListCardSaves(options_, log);
    if (*check_) return CheckCardFile(options_, log);
    if (*export_) return ExportCardSave(options_, log);
    if (*import_) return ImportCardSaves(options_, log);
    if (*rm_) return RemoveCardSave(options_, log);
    return std::nullopt;
}

}  // namespace cli
