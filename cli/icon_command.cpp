#include "cli/icon_command.h"

#include <CLI/CLI.hpp>

#include "card/card_file.h"
#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/png_encoder.h"
#include "vmufs/file_icon.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// The date a .vms file without its .vmi would be given; its icon does not depend on it.
constexpr vmufs::DateTime kAnyDate{2000, 1, 1, 0, 0, 0};

// The icon of `file`; nothing, with the reason told, when it has none.
std::optional<vmufs::IconImage> IconOf(const fs::path& file) {
    if (card::IsDciFile(file) || card::IsVmsFile(file) || card::IsVmiFile(file)) {
        // A .vmi describes the .vms file of its name, which holds the save.
        const fs::path save = card::IsVmiFile(file) ? card::VmsBeside(file) : file;
        const job::Result<vmufs::SaveData> parsed = card::ReadSaveFile(save, kAnyDate);
        if (!parsed) {
            Error("%s: %s", save.string().c_str(), parsed.error().Describe().c_str());
            return std::nullopt;
        }
        if (std::optional<vmufs::IconImage> icon = vmufs::SaveFileIcon(*parsed)) return icon;
        Error("%s: the save has no icon", file.string().c_str());
        return std::nullopt;
    }
    const job::Result<vmufs::Card> loaded = card::LoadCardFile(file);
    if (!loaded) {
        Error("%s", loaded.error().Describe().c_str());
        return std::nullopt;
    }
    if (std::optional<vmufs::IconImage> icon = vmufs::CardFileIcon(*loaded)) return icon;
    Error("%s: the card has no icon file and no save with an icon", file.string().c_str());
    return std::nullopt;
}

}  // namespace

int WriteFileIcon(const fs::path& file, const fs::path& png, unsigned size) {
    const std::optional<vmufs::IconImage> icon = IconOf(file);
    if (!icon) return kExitFile;
    const std::vector<std::uint8_t> bytes = EncodePng(size, size, vmufs::ScaledIcon(*icon, size));
    if (const job::Result<job::Done> written = card::ReplaceFile(png, bytes); !written) {
        Error("cannot write %s: %s", png.string().c_str(), written.error().Describe().c_str());
        return kExitFile;
    }
    return kExitOk;
}

IconCommand::IconCommand(CLI::App& vmu) {
    command_ = vmu.add_subcommand(
        "icon", "Write the icon the card panel shows for a card file or a save file as a PNG");
    AddPathOption(*command_, "FILE", file_, "card file or save file")->required();
    AddPathOption(*command_, "PNG", png_, "the PNG file to write")->required();
    command_->add_option("--size", size_, "width and height in pixels")
        ->type_name("N")
        ->check(CLI::Range(16u, 1024u))
        ->capture_default_str();
}

std::optional<int> IconCommand::Run() const {
    if (!*command_) return std::nullopt;
    return WriteFileIcon(file_, png_, size_);
}

}  // namespace cli
