#include "cli/card_file_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <span>

#include "card/card_file.h"
#include "card/local_date.h"
#include "cli/arguments.h"
#include "cli/card_places.h"
#include "cli/console.h"
#include "cli/counted.h"
#include "cli/exit_codes.h"
#include "cli/failure.h"
#include "cli/json.h"
#include "cli/progress.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

void Complain(const std::string& message) {
    EndProgressLine();
    std::fprintf(stderr, "tessel: %s\n", message.c_str());
}

std::string Blocks(std::size_t count) {
    return Counted(count, "block", "blocks");
}

std::string Created(const vmufs::Save& save) {
    return save.created ? vmufs::IsoText(*save.created) : "";
}

struct OpenedCard {
    card::Place place;
    vmufs::Card card;
};

// The card `name` stands for, read whole; nothing, with `status` set, when it cannot be had.
std::optional<OpenedCard> OpenCard(CardPlaces& places, const std::string& name, int& status,
                                   Output output = Output::Text) {
    job::Result<card::Place> place = places.Resolve(name);
    if (!place) {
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
        std::printf("%s %s: %s%s\n", problem.IsWarning() ? "warning" : "problem",
                    vmufs::ProblemKindName(problem.kind),
                    problem.save ? (TerminalText(*problem.save) + ": ").c_str() : "",
                    problem.message.c_str());
    }
}

void PrintTable(const vmufs::Card& card) {
    if (card.formatted()) {
        std::printf("%-12s  %-4s  %6s  %5s  %-19s  %s\n", "NAME", "TYPE", "BLOCKS", "FIRST",
                    "CREATED", "DESCRIPTION");
        for (const vmufs::Save& save : card.saves()) {
            std::printf("%-12s  %-4s  %6u  %5u  %-19s  %s\n", TerminalText(save.name).c_str(),
                        save.type == vmufs::SaveType::Game ? "game" : "data", save.blocks,
                        save.firstBlock, Created(save).c_str(),
                        save.header ? TerminalText(save.header->description).c_str() : "");
        }
        std::printf("%s free, %s order\n", Blocks(card.freeBlocks()).c_str(),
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
        std::snprintf(colour, sizeof colour, "#%02X%02X%02X%02X", c[0], c[1], c[2], c[3]);
        json += (i == 0 ? "" : ", ") + JsonString(colour);
    }
    json += "], \"rows\": [";
    for (std::size_t row = 0; row < vmufs::kIconSide; ++row) {
        std::string digits;
        for (std::size_t x = 0; x < vmufs::kIconSide; ++x) {
            digits += "0123456789ABCDEF"[icon.pixels[row * vmufs::kIconSide + x]];
        }
        json += (row == 0 ? "" : ", ") + JsonString(digits);
    }
    return json + "]}";
}

void PrintJson(const vmufs::Card& card) {
    std::string json = "{\"formatted\": ";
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
    const char* separator = "";
    for (const vmufs::Save& save : card.saves()) {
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

int CheckStatus(const vmufs::Card& card) {
    return card.Passes() ? kExitOk : kExitProblems;
}

// A change needs a card without problems, whose hidden blocks are not unlocked; the status
// to end with when it cannot be made.
std::optional<int> Unchangeable(const vmufs::Card& card, const std::string& name) {
    const std::optional<std::string> refusal = card.ChangeRefusal();
    if (!refusal) return std::nullopt;
    if (card.Passes()) {
        Complain(name + ": " + *refusal);
        return kExitRefused;
    }
    PrintProblems(card);
    Complain(name + " has problems; it is not changed");
    return kExitProblems;
}

// Writes a changed card back to its place, saying so when that failed: its exit status.
int Store(CardPlaces& places, const OpenedCard& opened, const vmufs::Card& changed) {
    const job::Result<card::Stored> stored = places.Store(opened.place, opened.card, changed);
    return stored ? kExitOk : Fail(stored.error());
}

}  // namespace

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
        if (problem.save) json += ", \"save\": " + JsonString(*problem.save);
        json += "}";
    }
    return json + "]";
}

int ListCardSaves(const CardFileOptions& options, job::LogSink& log) {
    CardPlaces places(options.folders, log);
    int status = kExitOk;
    const std::optional<OpenedCard> opened =
        OpenCard(places, options.card.empty() ? std::string(card::kConverterName) : options.card,
                 status, options.json ? Output::Json : Output::Text);
    if (!opened) return status;
    if (options.json) {
        PrintJson(opened->card);
    } else {
        PrintTable(opened->card);
    }
    return CheckStatus(opened->card);
}

int CheckCardFile(const CardFileOptions& options, job::LogSink& log) {
    CardPlaces places(options.folders, log);
    int status = kExitOk;
    const std::optional<OpenedCard> opened = OpenCard(places, options.card, status);
    if (!opened) return status;
    const vmufs::Card& card = opened->card;
    PrintProblems(card);
    std::printf("%s: %s, %s free, %s order, %s\n", opened->place.name.c_str(),
                Counted(card.saves().size(), "save", "saves").c_str(),
                Blocks(card.freeBlocks()).c_str(), vmufs::ByteOrderName(card.order()),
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
    if (save == nullptr) {
        Complain(opened->place.name + " holds no save named " + TerminalText(options.name));
        return kExitRefused;
    }
    if (!save->intact) {
        PrintProblems(card);
        Complain("the save " + TerminalText(save->name) + " is damaged; it is not exported");
        return kExitProblems;
    }
    std::string error;
    switch (ExportSaveFile(card, *save, options.out,
                           options.overwrite ? ExistingFiles::Replace : ExistingFiles::Keep,
                           error)) {
        case ExportResult::Written:
            break;
        case ExportResult::FileExists:
            Complain(error + "; nothing was exported (--overwrite replaces it)");
            return kExitRefused;
        case ExportResult::Failed:
            Complain("cannot write " + options.out.string() + ": " + error);
            return kExitFile;
    }
    std::string files;
    for (const fs::path& file : ExportedFiles(options.out)) {
        files += (files.empty() ? "" : " and ") + file.string();
    }
    std::printf("exported %s (%s) to %s\n", TerminalText(save->name).c_str(),
                Blocks(save->blocks).c_str(), files.c_str());
    return kExitOk;
}

int ImportCardSaves(const CardFileOptions& options, job::LogSink& log) {
    CardPlaces places(options.folders, log);
    int status = kExitOk;
    const std::optional<OpenedCard> opened = OpenCard(places, options.card, status);
    if (!opened) return status;
    const std::string& name = opened->place.name;
    if (const std::optional<int> refused = Unchangeable(opened->card, name)) return *refused;
    // Every save goes in, or the card stays as it was.
    vmufs::Card card = opened->card;
    std::vector<std::string> imported;
    for (const fs::path& file : options.saves) {
        const vmufs::ParsedSave parsed =
            ReadSaveFile(file, card::LocalDateTime(std::time(nullptr)));
        if (!parsed.save) {
            Complain(file.string() + ": " + parsed.error);
            return kExitFile;
        }
        const vmufs::ChangeResult result = card.ImportSave(*parsed.save, options.replace);
        if (!result.done) {
            Complain("cannot import " + file.string() + ": " + result.refusal +
                     " Nothing was imported.");
            return kExitRefused;
        }
        imported.push_back(file.string());
    }
    if (const int stored = Store(places, *opened, card); stored != kExitOk) return stored;
    for (const std::string& file : imported) std::printf("imported %s\n", file.c_str());
    std::printf("%s free\n", Blocks(card.freeBlocks()).c_str());
    return kExitOk;
}

int RemoveCardSave(const CardFileOptions& options, job::LogSink& log) {
    CardPlaces places(options.folders, log);
    int status = kExitOk;
    const std::optional<OpenedCard> opened = OpenCard(places, options.card, status);
    if (!opened) return status;
    if (const std::optional<int> refused = Unchangeable(opened->card, opened->place.name)) {
        return *refused;
    }
    vmufs::Card card = opened->card;
    const vmufs::ChangeResult result = card.RemoveSave(options.name);
    if (!result.done) {
        Complain(result.refusal);
        return kExitRefused;
    }
    if (const int stored = Store(places, *opened, card); stored != kExitOk) return stored;
    std::printf("removed %s; %s free\n", TerminalText(options.name).c_str(),
                Blocks(card.freeBlocks()).c_str());
    return kExitOk;
}

CardFileCommands::CardFileCommands(CLI::App& vmu) {
    const char* cardName =
        "the card: a path, converter, an emulator's slot or a backup (see vmu --help)";
    ls_ = vmu.add_subcommand(
        "ls", "List the saves of a card, or without CARD of the card on the converter");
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
                if (IsDciFile(text)) return {};
                if (!IsVmsFile(text)) return "OUT must end in .dci or .vms";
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
    for (CLI::App* command : {ls_, check_, export_, import_, rm_}) {
        AddFolderOption(*command, options_.folders);
    }
}

std::optional<int> CardFileCommands::Run(job::LogSink& log) const {
    if (*ls_) return ListCardSaves(options_, log);
    if (*check_) return CheckCardFile(options_, log);
    if (*export_) return ExportCardSave(options_, log);
    if (*import_) return ImportCardSaves(options_, log);
    if (*rm_) return RemoveCardSave(options_, log);
    return std::nullopt;
}

}  // namespace cli
