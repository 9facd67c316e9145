/*
 * Turns a card into what a side of the panel shows, and a place into the words and the key it goes
 * by. Read loads a place's card and passes it to Of, which copies the card, draws its icons and
 * tests it for blankness; a failed read gives a listing with an error and no card. PlaceName and
 * PlaceChoice share Title for their wording, while PlaceKey serves comparison.
 */
#include "savelink/card_listing.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "card/path_text.h"
#include "card/place_store.h"
#include "savelink/core_text.h"
#include "savelink/qt_path.h"

namespace savelink {

namespace {

// The core's words for a place, begun as a heading begins.
QString Title(const card::Place& place) {
    QString title = Text(card::PlaceTitle(place));
    // An empty title has no first character to raise.
    if (!title.isEmpty()) title[0] = title[0].toUpper();
    return title;
}

}  // namespace

CardListing CardListing::Of(card::Place place, const vmufs::Card& card) {
    CardListing listing{std::move(place), std::make_shared<const vmufs::Card>(card), {}, false, {}};
    for (const vmufs::Save& save : card.saves()) {
        std::vector<QImage>& frames = listing.icons.emplace_back();
        for (const vmufs::IconImage& icon : card.Icons(save)) {
            // QImage only wraps the pixel buffer it is given, so copy() is what lets the picture
            // outlive the icon.
            frames.push_back(
                QImage(icon.data(), vmufs::kIconSide, vmufs::kIconSide, QImage::Format_RGBA8888)
                    .copy());
        }
    }
    listing.blank = IsBlank(card);
    return listing;
}

CardListing CardListing::Read(const card::Place& place) {
    const job::Result<vmufs::Card> read = card::ReadPlace(place, {}, {});
    if (!read) return {place, nullptr, {}, false, Text(read.error().Describe())};
    return Of(place, *read);
}

bool IsBlank(const vmufs::Card& card) {
    const vmufs::CardBytes bytes = card.Image(card.order());
    return std::ranges::all_of(bytes, [](std::uint8_t byte) { return byte == 0; });
}

QString PlaceName(const card::Place& place) {
    if (place.kind == card::PlaceKind::CardFile) return PathText(place.path.filename());
    return Title(place);
}

QString PlaceChoice(const card::Place& place) {
    const QString file = PathText(place.path.filename());
    const QString folder = QDir::toNativeSeparators(PathText(place.path.parent_path()));
    switch (place.kind) {
        case card::PlaceKind::CardFile:
            return QStringLiteral("%1 (in %2)").arg(file, folder);
        case card::PlaceKind::EmulatorCard:
            // The first card of a slot takes the slot's name; a second one is named by its path.
            if (place.name == card::PathText(place.path)) {
                return QStringLiteral("%1 (%2 in %3)").arg(Title(place), file, folder);
            }
            break;
        case card::PlaceKind::Converter:
        case card::PlaceKind::Backup:
            break;
    }
    return Title(place);
}

QString PlaceKey(const card::Place& place) {
    if (place.kind == card::PlaceKind::Converter) {
        return QString::fromUtf8(card::kConverterName.data(),
                                 static_cast<qsizetype>(card::kConverterName.size()));
    }
    // The path is cleaned as text: with /cards as the working folder, "a/../b.vmu" and
    // "/cards/b.vmu" both give "/cards/b.vmu". Links are not followed.
    return QDir::cleanPath(QFileInfo(PathText(place.path)).absoluteFilePath());
}

bool IsFilePlace(const card::Place& place) {
    return place.kind != card::PlaceKind::Converter;
}

}  // namespace savelink
