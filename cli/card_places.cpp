/*
 * Stands between the commands and the card core: names are resolved against one search, and cards
 * are read and stored through one PlaceAccess. That access holds a callback into the private
 * Converter, so the device is looked for only when something calls it. The job context is
 * completed at the first call of context(), which also sets up the handling of Ctrl-C. Read and
 * Store ask for it only for the converter and give other places an empty context.
 */
#include "cli/card_places.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>

#include "card/card_jobs.h"
#include "card/card_protocol.h"
#include "card/card_words.h"
#include "card/converter_card.h"
#include "cli/arguments.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "hid/hid.h"
#include "hid/report_channel.h"

namespace cli {

// A const at namespace scope is local to its file by default; the extern declaration in the
// included header is what lets other files link to it.
const char kCardNameHelp[] =
    "Card names:\n"
    "    PATH              a card file (.vmu, .bin: flash order; .dcm and others: reversed); a\n"
    "                      file named like one of the names below is given as ./NAME\n"
    "    converter         the card on the converter, in its card mode\n"
    "    flycast:A1        Flycast's card of controller port A (to D), slot 1 (or 2): flycast:A1\n"
    "                      to flycast:D2; flycast:GAME:A1 the card of one game (GAME as in its\n"
    "                      file's name)\n"
    "    retroarch:A1      the same of Flycast as a RetroArch core: retroarch:A1 to :D2,\n"
    "                      retroarch:GAME:A1\n"
    "    redream:0         Redream's card of port A (to D): redream:0 to redream:3\n"
    "    nulldc:A1         nullDC's card of port A, slot 1: nulldc:A1 to nulldc:D2\n"
    "    backup:DATE_TIME  a backup of the converter's card, or of a card file before a change\n"
    "                      (backup:DATE_TIME_LABEL), as vmu cards lists them\n";

// Takes a plain int and casts it back to the card core's stage. Read leaves the switch and shares
// the last return with any value that has no case, so such a value is labelled "read" too.
std::string CardStageLabel(int stage) {
    switch (static_cast<card::CardStage>(stage)) {
        case card::CardStage::Backup:
            return "backup";
        case card::CardStage::Write:
            return "load";
        case card::CardStage::ReadBack:
            return "verify";
        case card::CardStage::Read:
            break;
    }
    return "read";
}

// Each --folder takes one DIR, so in "copy --folder D A B" the words A and B remain for FROM and
// TO.
CLI::Option* AddFolderOption(CLI::App& command, std::vector<std::filesystem::path>& folders) {
    return AddPathOption(command, "--folder", folders,
                         "also look for cards in DIR (and in its data, system/dc, dc and saves "
                         "folders, where emulators keep them)")
        ->type_name("DIR")
        ->allow_extra_args(false);
}

// The converter once a place needs it: found when first asked for and kept open; the jobs'
// progress on standard error; Ctrl-C a request to stop them.
struct CardPlaces::Converter {
    card::ConverterLink link;
    // Empty until context() is first called, and so also the mark that `context` has been
    // completed.
    std::optional<StopOnInterrupt> interrupt;
    JobProgress progress{CardStageLabel};
    // Declared last and therefore destroyed first, before the interrupt and progress objects that
    // its token and sink come from.
    job::Context context;
};

CardPlaces::CardPlaces(const std::vector<std::filesystem::path>& folders, job::LogSink& log)
    : search_(card::DefaultPlaceSearch(folders)), converter_(std::make_unique<Converter>()) {
    // The search and the access share one backup folder, so the backups that are written are the
    // ones looked up by name.
    access_.backupFolder = search_.backupFolder;
    converter_->context.log = &log;
    // The callback holds `this`, so a copied object would reach into the wrong CardPlaces; the
    // header deletes copying.
    access_.connect = [this] { return converter_->link.Connect(); };
}

// Defaulted here and not in the header because unique_ptr needs the complete Converter to delete
// it.
CardPlaces::~CardPlaces() = default;

job::Result<card::Place> CardPlaces::Resolve(const std::string& name) const {
    return card::ResolvePlace(name, search_);
}

const job::Context& CardPlaces::context() {
    if (!converter_->interrupt) {
        converter_->interrupt.emplace();
        converter_->context.cancel = converter_->interrupt->token();
        converter_->context.progress = converter_->progress.Sink();
    }
    return converter_->context;
}

void CardPlaces::EndProgress() {
    converter_->progress.Finish();
}

job::Result<vmufs::Card> CardPlaces::Read(const card::Place& place) {
    if (place.kind != card::PlaceKind::Converter) return card::ReadPlace(place, access_, {});
    job::Result<vmufs::Card> card = card::ReadPlace(place, access_, context());
    EndProgress();
    // A missing converter keeps its own message, since no read took place that could be described.
    if (card || card.error().kind() == job::ErrorKind::NoDevice) return card;
    // A read that did not finish, in the card core's words.
    const card::Telling telling = card::TellRead(job::Result<job::Done>(card.error()));
    // Only the text is replaced. The kind stays, so ExitStatus still gives 4 for a Checksum error.
    return job::Error(card.error().kind(), telling.LineText());
}

job::Result<card::Stored> CardPlaces::Store(const card::Place& place, const vmufs::Card& before,
                                            const vmufs::Card& changed) {
    if (place.kind != card::PlaceKind::Converter) {
        return card::StorePlace(place, before, changed, access_, {});
    }
    // Unlike Read, this hands the error on as it came, after ending the bar.
    job::Result<card::Stored> stored = card::StorePlace(place, before, changed, access_, context());
    EndProgress();
    return stored;
}

}  // namespace cli
