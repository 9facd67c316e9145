// The cards that tessel's card commands take, by any of their names (a path, "converter", an
// emulator's slot, a backup), read whole and written back through the card core's rules, with
// the messages and exit statuses of the command line.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/place_store.h"
#include "card/places.h"
#include "job/job.h"
#include "vmufs/card.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace cli {

// How the card names read, for the commands' help.
extern const char kCardNameHelp[];

// The bar of each stage of the card jobs: "read", "backup", "load", "verify".
std::string CardStageLabel(int stage);

// Adds --folder DIR (any number) to `command`: folders to look for cards in, besides the
// emulators' own and those of the shared setting.
CLI::Option* AddFolderOption(CLI::App& command, std::vector<std::filesystem::path>& folders);

// A card command's access to the places: the search, the converter (found once, when a place is
// its card, and kept open), the card jobs' lines to `log`, progress on standard error and Ctrl-C
// as a request to stop.
class CardPlaces {
public:
    CardPlaces(const std::vector<std::filesystem::path>& folders, job::LogSink& log);
    ~CardPlaces();
    CardPlaces(const CardPlaces&) = delete;
    CardPlaces& operator=(const CardPlaces&) = delete;

    job::Result<card::Place> Resolve(const std::string& name) const;
    // The card of `place`, read whole; the converter's read failures in the card core's words
    // ("Check Sum Error: ...", "VMU Read Error: ...").
    job::Result<vmufs::Card> Read(const card::Place& place);
    // Writes `changed` back to `place`, which held `before`.
    job::Result<card::Stored> Store(const card::Place& place, const vmufs::Card& before,
                                    const vmufs::Card& changed);

    const card::PlaceSearch& search() const { return search_; }
    const card::PlaceAccess& access() const { return access_; }
    const job::Context& context();
    // Ends the bar under way, so that what is printed next has a line of its own.
    void EndProgress();

private:
    struct Converter;
    card::PlaceSearch search_;
    card::PlaceAccess access_;
    std::unique_ptr<Converter> converter_;
};

}  // namespace cli
