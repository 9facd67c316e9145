// The card-file commands of `tessel vmu`: ls, check, export, import and rm. They read a card
// file (or, for ls without a file, the card on the converter) into memory, work on it through
// the card file system, and replace a changed file only once it is completely written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "job/job.h"

namespace CLI {
class App;
}

namespace cli {

struct CardFileOptions {
    std::filesystem::path file;  // the card file; for ls, empty: the card on the converter
    bool json = false;
    std::string name;  // a save on the card
    std::filesystem::path out;
    std::vector<std::filesystem::path> saves;  // .dci and .vms files to import
    bool replace = false;
    bool overwrite = false;  // export: replace files already there
};

// Lists the saves (a table, or one JSON object); 0 when the card passes its check, 4 when not.
// The card read of the converter's card logs to `log`; with --json, a failure is a JSON object.
int ListCardSaves(const CardFileOptions& options, job::LogSink& log);
// Prints what the check finds; 0 when the card passes, 4 when not.
int CheckCardFile(const CardFileOptions& options);
int ExportCardSave(const CardFileOptions& options);
int ImportCardSaves(const CardFileOptions& options);
int RemoveCardSave(const CardFileOptions& options);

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
