// `tessel vmu icon FILE PNG [--size N]`: the icon of a card file or a save file as a PNG, as a
// file manager's thumbnailer asks for it (packaging/com.corvan.Tessel.thumbnailer).
#pragma once

#include <filesystem>
#include <optional>

namespace CLI {
class App;
}

namespace cli {

// Writes the icon the card panel shows for `file` (a card file, a .dci or .vms file, or a .vmi
// file for the .vms beside it) as `png`, `size` pixels square; 0, or why not as an exit status.
int WriteFileIcon(const std::filesystem::path& file, const std::filesystem::path& png,
                  unsigned size);

// Adds the command to `vmu` and runs it when the command line chose it.
class IconCommand {
public:
    explicit IconCommand(CLI::App& vmu);
    // Its exit status; nothing when the command line chose another command.
    std::optional<int> Run() const;

private:
    std::filesystem::path file_;
    std::filesystem::path png_;
    unsigned size_ = 32;
    CLI::App* command_;
};

}  // namespace cli
