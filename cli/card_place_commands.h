// The commands of `tessel vmu` that work across cards: cards (every card found, where it lives),
// copy (saves from any card to any other) and format (a card as a console formats it).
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

struct CardListOptions {
    bool json = false;
    std::vector<std::filesystem::path> folders;  // --folder
    std::vector<std::filesystem::path> add;      // --add-folder: into the shared setting
    std::vector<std::filesystem::path> forget;   // --forget-folder: out of it
};

struct CopyOptions {
    std::string from;
    std::string to;
    std::vector<std::string> names;  // none: every save
    bool replace = false;
    bool dryRun = false;
    std::vector<std::filesystem::path> folders;
};

struct FormatOptions {
    std::string card;
    bool force = false;  // format a card that holds saves
    std::vector<std::filesystem::path> folders;
};

// Lists every card found (a table, or one JSON object); 0 unless the setting cannot be written.
// The card jobs (the converter's read and write) log to `log`.
int ListCards(const CardListOptions& options, job::LogSink& log);
int CopySaves(const CopyOptions& options, job::LogSink& log);
int FormatCard(const FormatOptions& options, job::LogSink& log);

// Adds the commands to `vmu` and runs the one the command line chose.
class CardPlaceCommands {
public:
    explicit CardPlaceCommands(CLI::App& vmu);
    // The chosen command's exit status; nothing when none of these commands was chosen.
    std::optional<int> Run(job::LogSink& log) const;

private:
    CardListOptions list_;
    CopyOptions copy_;
    FormatOptions format_;
    CLI::App* cards_;
    CLI::App* copyCommand_;
    CLI::App* formatCommand_;
};

}  // namespace cli
