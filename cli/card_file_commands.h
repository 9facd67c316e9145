// The card commands of `tessel vmu`: ls, check, export, import and rm. They read a card (by any
// of its names; for ls without one, the card on the converter) into memory, work on it through
// the card file system, and write a changed card back through the card core's rules.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "job/job.h"
#include "vmufs/problem.h"

namespace CLI {
class App;
}

namespace cli {

struct CardFileOptions {
    std::string card;  // the card's name; for ls, empty: the card on the converter
    std::vector<std::filesystem::path> folders;  // --folder
    bool json = false;
    std::string name;  // a save on the card
    std::filesystem::path out;
    std::vector<std::filesystem::path> saves;  // .dci and .vms files to import
    bool replace = false;
    bool overwrite = false;  // export: replace files already there
};

// A card's problems as `ls --json` lists them: [{"kind", "severity", "message", "save"?}].
std::string ProblemsJson(const std::vector<vmufs::Problem>& problems);

// Lists the saves (a table, or one JSON object); 0 when the card passes its check, 4 when not.
// The converter's card is read with its lines to `log` (as every command's card); with --json,
// a failure is a JSON object.
int ListCardSaves(const CardFileOptions& options, job::LogSink& log);
// Prints what the check finds; 0 when the card passes, 4 when not.
int CheckCardFile(const CardFileOptions& options, job::LogSink& log);
int ExportCardSave(const CardFileOptions& options, job::LogSink& log);
int ImportCardSaves(const CardFileOptions& options, job::LogSink& log);
int RemoveCardSave(const CardFileOptions& options, job::LogSink& log);

// Adds the commands to `vmu` and runs the one the command line chose.
class CardFileCommands {
public:
    explicit CardFileCommands(CLI::App& vmu);
    // The chosen command's exit status; nothing when none of these commands was chosen.
    std::optional<int> Run(job::LogSink& log) const;

private:
    CardFileOptions options_;
    CLI::App* ls_;
    CLI::App* check_;
    CLI::App* export_;
    CLI::App* import_;
    CLI::App* rm_;
};

}  // namespace cli
