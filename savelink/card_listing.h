// What one side of the card panel shows, made on the panel's worker: a place, its card as last
// read with the icons of its saves as pictures, or why it could not be read; and how a place is
// named on the screen.
#pragma once

#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "card/places.h"
#include "vmufs/card.h"

namespace savelink {

struct CardListing {
    std::optional<card::Place> place;  // none: nothing is shown yet
    std::shared_ptr<const vmufs::Card> card;
    std::vector<std::vector<QImage>> icons;  // each save's frames, by row
    // A file of nothing but zero bytes: a card no emulator or console has formatted yet, offered
    // for formatting.
    bool blank = false;
    QString error;  // why the card could not be read

    static CardListing Of(card::Place place, const vmufs::Card& card);
    // The card file of `place`, read now.
    static CardListing Read(const card::Place& place);
};

// Whether every byte of the card is 0.
bool IsBlank(const vmufs::Card& card);

// The place as a heading names it: "card.vmu" for a card file, "Flycast A1", "The converter's
// card", "Backup of converter, 2024-03-15 12:34:56".
QString PlaceName(const card::Place& place);
// As the list of every card names it: a card file with its folder, a second card of an emulator's
// slot with its file.
QString PlaceChoice(const card::Place& place);
// What tells two places apart: "converter", or the file's path made absolute and plain.
QString PlaceKey(const card::Place& place);
// Whether the place is a card file on disk (an emulator's, any other, a backup).
bool IsFilePlace(const card::Place& place);

}  // namespace savelink
