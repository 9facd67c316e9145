#include "cli/card_file_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <span>

#include "card/card_export.h"
#include "card/card_file.h"
#include "card/card_file_changes.h"
#include "card/card_jobs.h"
#include "card/card_protocol.h"
#include "card/card_words.h"
#include "cli/arguments.h"
#include "cli/card_commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/json.h"
#include "cli/progress.h"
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

std::string Created(const vmufs::Save& save) {
    return save.created ? vmufs::IsoText(*save.created) : "";
}

// The card on the converter, read whole into memory, in transfer order.
std::optional<std::vector<std::uint8_t>> ReadConverterCard(int& status) {
    const DeviceHandle device = card::FindVmuDevice();
    if (!device) {
        status = Tell(card::TellNoConverter(), kExitNoConverter);
        return std::nullopt;
    }
    HidReportChannel channel(device.get());
    std::vector<std::uint8_t> image;
    const StopOnInterrupt interrupt;
    JobProgress progress([](int) { return std::string("read"); });
    const job::Result<job::Done> read = card::ReadCardJob(
        channel, card::CollectInto(image), CardJobContext(interrupt.token(), progress.Sink()));
    progress.Finish();
    if (read) return image;
    EndProgressLine();
    status = Tell(card::TellRead(read), ExitStatusFor(read.error().kind()));
    return std::nullopt;
}

// The card of a card file; nothing, with `status` set, when the file is no card.
std::optional<vmufs::Card> OpenCardFile(const fs::path& file, int& status) {
    job::Result<vmufs::Card> loaded = card::LoadCardFile(file);
    if (!loaded) {
        Complain(loaded.error().Describe());
        status = kExitFile;
        return std::nullopt;
    }
    return std::move(*loaded);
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
        std::printf("%s free, %s order\n",
                    card::Counted(card.freeBlocks(), "block", "blocks").c_str(),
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

// Makes `change` on the card file `file` and writes it back; the card as stored, or nothing
// with `status` set when that was refused or failed.
std::optional<vmufs::Card> ChangeCardFile(
    card::ChangeWork work, const fs::path& file,
    const std::function<job::Result<job::Done>(vmufs::Card&)>& change, int& status) {
    card::CardFileChange changed = card::ChangeCardFile(file, change);
    if (changed.card) return std::move(*changed.card);
    const job::ErrorKind kind = changed.card.error().kind();
    // A card with problems is changed only once they are mended: they are told first.
    if (changed.step == card::ChangeStep::Check && kind == job::ErrorKind::Problems) {
        if (const job::Result<vmufs::Card> card = card::LoadCardFile(file)) PrintProblems(*card);
    }
    EndProgressLine();
    status = Tell(card::TellChange(work, file, changed), ExitStatusFor(kind));
    return std::nullopt;
}

}  // namespace

int ListCardSaves(const CardFileOptions& options) {
    int status = kExitOk;
    std::optional<vmufs::Card> card;
    if (options.file.empty()) {
        const std::optional<std::vector<std::uint8_t>> image = ReadConverterCard(status);
        if (image) card = vmufs::Card::Read(*image, vmufs::ByteOrder::Reversed);
    } else {
        card = OpenCardFile(options.file, status);
    }
    if (!card) return status;
    if (options.json) {
        PrintJson(*card);
    } else {
        PrintTable(*card);
    }
    return CheckStatus(*card);
}

int CheckCardFile(const CardFileOptions& options) {
    int status = kExitOk;
    const std::optional<vmufs::Card> card = OpenCardFile(options.file, status);
    if (!card) return status;
    PrintProblems(*card);
    std::printf("%s: %s, %s free, %s order, %s\n", options.file.string().c_str(),
                card::Counted(card->saves().size(), "save", "saves").c_str(),
                card::Counted(card->freeBlocks(), "block", "blocks").c_str(),
                vmufs::ByteOrderName(card->order()),
                card->passes() ? "passes its check" : "has problems");
    return CheckStatus(*card);
}

int ExportCardSave(const CardFileOptions& options) {
    int status = kExitOk;
    const std::optional<vmufs::Card> card = OpenCardFile(options.file, status);
    if (!card) return status;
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
    // Shared with Savelink's panel: a file in the way is replaced only when asked to.
    card::ExportPlan plan({options.out});
    if (!plan.InTheWay().empty() && options.overwrite) plan.Decide(0, true);
    const card::ExportTarget& target = plan.targets().front();
    const job::Result<job::Done> exported =
        card::ExportSaveFile(*card, *save, target.file, target.existing);
    if (!exported) {
        card::Telling telling = card::TellExportFailure(Shown(save->name), exported.error());
        if (exported.error().kind() == job::ErrorKind::Refused) {
            telling.lines.emplace_back("nothing was exported (--overwrite replaces it)");
        }
        EndProgressLine();
        return Tell(telling, ExitStatusFor(exported.error().kind()));
    }
    std::string files;
    for (const fs::path& file : card::ExportedFiles(target.file)) {
        files += (files.empty() ? "" : " and ") + file.string();
    }
    std::printf("exported %s (%u blocks) to %s\n", Shown(save->name).c_str(), save->blocks,
                files.c_str());
    return kExitOk;
}

int ImportCardSaves(const CardFileOptions& options) {
    // Every save goes in, or the file stays as it was.
    std::vector<vmufs::SaveData> saves;
    const vmufs::DateTime now = card::LocalNow();
    for (const fs::path& file : options.saves) {
        job::Result<vmufs::SaveData> read = card::ReadSaveFile(file, now);
        if (!read) {
            EndProgressLine();
            return Tell(card::TellUnreadableSave(file, read.error()), kExitFile);
        }
        saves.push_back(std::move(*read));
    }
    int status = kExitOk;
    const std::optional<vmufs::Card> card = ChangeCardFile(
        card::ChangeWork::Import, options.file,
        [&](vmufs::Card& changed) { return card::ImportSaves(changed, saves, options.replace); },
        status);
    if (!card) return status;
    for (const fs::path& file : options.saves) std::printf("imported %s\n", file.string().c_str());
    std::printf("%s free\n", card::Counted(card->freeBlocks(), "block", "blocks").c_str());
    return kExitOk;
}

int RemoveCardSave(const CardFileOptions& options) {
    int status = kExitOk;
    const std::string names[] = {options.name};
    const std::optional<vmufs::Card> card = ChangeCardFile(
        card::ChangeWork::Delete, options.file,
        [&](vmufs::Card& changed) { return card::RemoveSaves(changed, names); }, status);
    if (!card) return status;
    std::printf("removed %s; %s free\n", Shown(options.name).c_str(),
                card::Counted(card->freeBlocks(), "block", "blocks").c_str());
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
                if (card::IsDciFile(text)) return {};
                if (!card::IsVmsFile(text)) return "OUT must end in .dci or .vms";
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

std::optional<int> CardFileCommands::Run() const {
    if (*ls_) return ListCardSaves(options_);
    if (*check_) return CheckCardFile(options_);
    if (*export_) return ExportCardSave(options_);
    if (*import_) return ImportCardSaves(options_);
    if (*rm_) return RemoveCardSave(options_);
    return std::nullopt;
}

}  // namespace cli
