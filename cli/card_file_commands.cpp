#include "cli/card_file_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <span>

#include "card/card_file.h"
#include "card/card_jobs.h"
#include "card/card_protocol.h"
#include "cli/arguments.h"
#include "cli/counted.h"
#include "cli/exit_codes.h"
#include "cli/failure.h"
#include "cli/interrupt.h"
#include "cli/json.h"
#include "cli/progress.h"
#include "clock/local_time.h"
#include "hid/hid.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

void Complain(const std::string& message) {
    EndProgressLine();
    std::fprintf(stderr, "tessel: %s\n", message.c_str());
}

// Text from a card shown on a terminal: control characters, which could move the cursor or
// change the terminal's state, are shown as '?'.
std::string Shown(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) ++i;
        shown += c < 0x20 || c == 0x7F || c1 ? '?' : static_cast<char>(c);
    }
    return shown;
}

std::string Blocks(std::size_t count) {
    return Counted(count, "block", "blocks");
}

std::string Created(const vmufs::Save& save) {
    return save.created ? vmufs::IsoText(*save.created) : "";
}

// The card on the converter, read whole into memory.
job::Result<vmufs::Card> ReadConverterCard(job::LogSink& log) {
    const hid::DeviceHandle device = FindVmuDevice();
    if (!device) {
        char text[96];
        std::snprintf(text, sizeof text, "no converter in its memory-card mode (%04x:%04x)",
                      hid::VIDPID_VMU.vendor, hid::VIDPID_VMU.product);
        return job::Error(job::ErrorKind::NoDevice, text);
    }
    hid::HidReportChannel channel(device.get());
    std::vector<std::uint8_t> image;
    const StopOnInterrupt interrupt;
    JobProgress progress([](int) { return std::string("read"); });
    const CardReadResult read =
        ReadCardJob(channel, CollectInto(image), progress.Sink(), interrupt.token(), log);
    progress.Finish();
    switch (read.outcome) {
        case TransferOutcome::Finished:
            return vmufs::Card::Read(image, vmufs::ByteOrder::Reversed);
        case TransferOutcome::ChecksumError:
            return job::Error(read.error->kind(),
                              "Check Sum Error: a block sum of the card did not match");
        case TransferOutcome::Cancelled:
            return job::Error(read.error->kind(), "interrupted; the card was not read whole");
        default:
            return job::Error(read.error->kind(), "VMU Read Error: " + read.error->what());
    }
}

// The card of a card file, or why the file is no card.
job::Result<vmufs::Card> OpenCardFile(const fs::path& file) {
    LoadedCardFile loaded = LoadCardFile(file);
    if (!loaded.card) return job::Error(job::ErrorKind::File, loaded.error);
    return std::move(*loaded.card);
}

void PrintProblems(const vmufs::Card& card) {
    for (const vmufs::Problem& problem : card.problems()) {
        std::printf("%s %s: %s%s\n", problem.warning() ? "warning" : "problem",
                    vmufs::ProblemKindName(problem.kind),
                    problem.save ? (Shown(*problem.save) + ": ").c_str() : "",
                    problem.message.c_str());
    }
}

void PrintTable(const vmufs::Card& card) {
    if (card.formatted()) {
        std::printf("%-12s  %-4s  %6s  %5s  %-19s  %s\n", "NAME", "TYPE", "BLOCKS", "FIRST",
                    "CREATED", "DESCRIPTION");
        for (const vmufs::Save& save : card.saves()) {
            std::printf("%-12s  %-4s  %6u  %5u  %-19s  %s\n", Shown(save.name).c_str(),
                        save.type == vmufs::SaveType::Game ? "game" : "data", save.blocks,
                        save.firstBlock, Created(save).c_str(),
                        save.header ? Shown(save.header->description).c_str() : "");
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
    json += "], \"problems\": [";
    separator = "";
    for (const vmufs::Problem& problem : card.problems()) {
        json += separator;
        separator = ", ";
        json += "{\"kind\": " + JsonString(vmufs::ProblemKindName(problem.kind));
        json += ", \"severity\": ";
        json += problem.warning() ? "\"warning\"" : "\"error\"";
        json += ", \"message\": " + JsonString(problem.message);
        if (problem.save) json += ", \"save\": " + JsonString(*problem.save);
        json += "}";
    }
    json += "]}\n";
    std::fputs(json.c_str(), stdout);
}

int CheckStatus(const vmufs::Card& card) {
    return card.passes() ? kExitOk : kExitProblems;
}

// A change needs a card without problems, whose hidden blocks are not unlocked; the status
// to end with when it cannot be made.
std::optional<int> Unchangeable(const vmufs::Card& card, const fs::path& file) {
    const std::optional<std::string> refusal = card.changeRefusal();
    if (!refusal) return std::nullopt;
    if (card.passes()) {
        Complain(file.string() + ": " + *refusal);
        return kExitRefused;
    }
    PrintProblems(card);
    Complain(file.string() + " has problems; it is not changed");
    return kExitProblems;
}

// Writes a changed card back, saying so when that failed.
bool Store(const fs::path& file, const vmufs::Card& card) {
    std::string error;
    if (StoreCardFile(file, card, error)) return true;
    Complain("cannot write " + file.string() + ": " + error);
    return false;
}

vmufs::DateTime Now() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = clocks::LocalTime(now);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
}

}  // namespace

int ListCardSaves(const CardFileOptions& options, job::LogSink& log) {
    const job::Result<vmufs::Card> card =
        options.file.empty() ? ReadConverterCard(log) : OpenCardFile(options.file);
    if (!card) return Fail(card.error(), options.json ? Output::Json : Output::Text);
    if (options.json) {
        PrintJson(*card);
    } else {
        PrintTable(*card);
    }
    return CheckStatus(*card);
}

int CheckCardFile(const CardFileOptions& options) {
    const job::Result<vmufs::Card> card = OpenCardFile(options.file);
    if (!card) return Fail(card.error());
    PrintProblems(*card);
    std::printf("%s: %s, %s free, %s order, %s\n", options.file.string().c_str(),
                Counted(card->saves().size(), "save", "saves").c_str(),
                Blocks(card->freeBlocks()).c_str(), vmufs::ByteOrderName(card->order()),
                card->passes() ? "passes its check" : "has problems");
    return CheckStatus(*card);
}

int ExportCardSave(const CardFileOptions& options) {
    const job::Result<vmufs::Card> card = OpenCardFile(options.file);
    if (!card) return Fail(card.error());
    const vmufs::Save* save = card->find(options.name);
    if (save == nullptr) {
        Complain(options.file.string() + " holds no save named " + Shown(options.name));
        return kExitRefused;
    }
    if (!save->intact) {
        PrintProblems(*card);
        Complain("the save " + Shown(save->name) + " is damaged; it is not exported");
        return kExitProblems;
    }
    std::string error;
    switch (ExportSaveFile(*card, *save, options.out,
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
    std::printf("exported %s (%s) to %s\n", Shown(save->name).c_str(), Blocks(save->blocks).c_str(),
                files.c_str());
    return kExitOk;
}

int ImportCardSaves(const CardFileOptions& options) {
    job::Result<vmufs::Card> card = OpenCardFile(options.file);
    if (!card) return Fail(card.error());
    if (const std::optional<int> refused = Unchangeable(*card, options.file)) return *refused;
    // Every save goes in, or the file stays as it was.
    std::vector<std::string> imported;
    for (const fs::path& file : options.saves) {
        const vmufs::ParsedSave parsed = ReadSaveFile(file, Now());
        if (!parsed.save) {
            Complain(file.string() + ": " + parsed.error);
            return kExitFile;
        }
        const vmufs::ChangeResult result = card->importSave(*parsed.save, options.replace);
        if (!result.done) {
            Complain("cannot import " + file.string() + ": " + result.refusal +
                     " Nothing was imported.");
            return kExitRefused;
        }
        imported.push_back(file.string());
    }
    if (!Store(options.file, *card)) return kExitFile;
    for (const std::string& file : imported) std::printf("imported %s\n", file.c_str());
    std::printf("%s free\n", Blocks(card->freeBlocks()).c_str());
    return kExitOk;
}

int RemoveCardSave(const CardFileOptions& options) {
    job::Result<vmufs::Card> card = OpenCardFile(options.file);
    if (!card) return Fail(card.error());
    if (const std::optional<int> refused = Unchangeable(*card, options.file)) return *refused;
    const vmufs::ChangeResult result = card->removeSave(options.name);
    if (!result.done) {
        Complain(result.refusal);
        return kExitRefused;
    }
    if (!Store(options.file, *card)) return kExitFile;
    std::printf("removed %s; %s free\n", Shown(options.name).c_str(),
                Blocks(card->freeBlocks()).c_str());
    return kExitOk;
}

CardFileCommands::CardFileCommands(CLI::App& vmu) {
    const char* cardFile = "card file (.vmu, .bin: flash order; .dcm and others: reversed)";
    ls_ = vmu.add_subcommand(
        "ls", "List the saves of a card file, or without FILE of the card on the converter");
    AddPathOption(*ls_, "FILE", options_.file, cardFile);
    ls_->add_flag("--json", options_.json, "print one JSON object");

    check_ = vmu.add_subcommand("check", "Check the file system of a card file");
    AddPathOption(*check_, "FILE", options_.file, cardFile)->required();

    export_ = vmu.add_subcommand(
        "export", "Write one save of a card file as OUT.dci, or as OUT.vms with OUT.vmi beside it");
    AddPathOption(*export_, "FILE", options_.file, cardFile)->required();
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
        "import", "Put saves (.dci, or .vms with its .vmi if there is one) into a card file");
    AddPathOption(*import_, "FILE", options_.file, cardFile)->required();
    AddPathOption(*import_, "SAVE", options_.saves, ".dci or .vms files")->required();
    import_->add_flag("--replace", options_.replace, "replace saves of the same name");

    rm_ = vmu.add_subcommand("rm", "Delete one save from a card file");
    AddPathOption(*rm_, "FILE", options_.file, cardFile)->required();
    rm_->add_option("NAME", options_.name, "the save's name")->required();
}

std::optional<int> CardFileCommands::Run(job::LogSink& log) const {
    if (*ls_) return ListCardSaves(options_, log);
    if (*check_) return CheckCardFile(options_);
    if (*export_) return ExportCardSave(options_);
    if (*import_) return ImportCardSaves(options_);
    if (*rm_) return RemoveCardSave(options_);
    return std::nullopt;
}

}  // namespace cli
