/*
 * Finds cards on disk and names them, turns a name back into a place, and makes the file names of
 * backups. FindPlaces and ResolvePlace run the same Finder scan, the emulators' folders before the
 * added ones, and that order decides which card gets a slot's short name and which one the name
 * leads back to. Backups are recognized by the shape of their file names, so BackupFileName and
 * the patterns in FindBackups have to change together. Nothing is cached: each call walks the
 * folders again, and a place listed earlier may be gone when its name is resolved.
 */
#include "card/places.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <regex>
#include <set>
#include <system_error>

#include "card/added_folders.h"
#include "card/card_backups.h"
#include "card/path_text.h"
#include "clock/local_time.h"

namespace fs = std::filesystem;

namespace card {

namespace {

constexpr std::uintmax_t kCardFileBytes = 131072;

bool IsCardFileName(const fs::path& file) {
    std::string extension = PathText(file.extension());
    // The cast matters where char is signed: bytes of UTF-8 text above 127 would be negative,
    // which tolower does not accept.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".vmu" || extension == ".bin" || extension == ".dcm";
}

// The regular files of `folder` that could hold a card, by name.
std::vector<fs::path> FilesOf(const fs::path& folder) {
    // A folder that is missing or cannot be read gives an empty list; an error midway ends the
    // walk and keeps the files found so far.
    std::vector<fs::path> files;
    std::error_code failure;
    for (fs::directory_iterator entry(folder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        std::error_code unknown;
        if (entry->is_regular_file(unknown)) files.push_back(entry->path());
    }
    // Directories are walked in no particular order. Sorting keeps it the same card that comes
    // first, and so gets the slot's name, from one scan to the next.
    std::ranges::sort(files);
    return files;
}

// The size must match exactly. On an error file_size returns the largest value of its type, which
// is not this size, so the error code needs no look.
bool HoldsACard(const fs::path& file) {
    std::error_code unknown;
    return fs::file_size(file, unknown) == kCardFileBytes;
}

// The key by which two paths count as one: links and ".." are resolved as far as the path exists.
// If that fails, only the text is tidied ("a/../b" becomes "b") and links stay unresolved.
fs::path Identity(const fs::path& path) {
    std::error_code unknown;
    const fs::path canonical = fs::weakly_canonical(path, unknown);
    return unknown ? path.lexically_normal() : canonical;
}

// The cards of the folders, each file once; the first card of a slot takes the slot's name.
class Finder {
public:
    // The first scan of a folder settles the kind and the `anyCardFile` its files are judged by; a
    // later scan of the same folder, under whatever path, does nothing.
    void Scan(const CardFolder& folder, bool anyCardFile) {
        if (!scanned_.insert(Identity(folder.path)).second) return;
        for (const fs::path& file : FilesOf(folder.path)) {
            if (!seen_.insert(Identity(file)).second) continue;
            const std::optional<EmulatorCard> card =
                RecognizeCardFile(PathText(file.filename()), folder.kind);
            if (card && HoldsACard(file)) {
                const std::string slot = SlotName(*card);
                // Reached only after the size test, so a file of the wrong size does not use up
                // the slot. The first card is named "flycast:A1", a second one for the same slot
                // by its path.
                const bool first = slots_.insert(slot).second;
                places_.push_back(
                    {PlaceKind::EmulatorCard, first ? slot : PathText(file), file, card, {}, {}});
            } else if (anyCardFile && IsCardFileName(file) && HoldsACard(file)) {
                places_.push_back({PlaceKind::CardFile, PathText(file), file, {}, {}, {}});
            }
        }
    }

    std::vector<Place>& places() { return places_; }

private:
    std::set<fs::path> scanned_;
    std::set<fs::path> seen_;
    std::set<std::string> slots_;
    std::vector<Place> places_;
};

void ScanFolders(Finder& finder, const PlaceSearch& search) {
    for (const CardFolder& folder : search.emulatorFolders) finder.Scan(folder, false);
    for (const fs::path& added : search.addedFolders) {
        for (const CardFolder& folder : FoldersWithin(added)) {
            // Within an added folder, files of any name count only where the folder's kind is Any;
            // elsewhere the name has to be one RecognizeCardFile knows.
            finder.Scan(folder, folder.kind == CardFolderKind::Any);
        }
    }
}

// "2024-03-15_12-34-56" as "2024-03-15 12:34:56".
std::string TakenText(std::string stamp) {
    // Needs the full 19 characters, which the patterns in FindBackups ensure. Character 10 parts
    // date from time, and replacing from 11 on leaves the dashes of the date alone.
    stamp[10] = ' ';
    std::replace(stamp.begin() + 11, stamp.end(), '-', ':');
    return stamp;
}

// The backups of `folder`, newest first: the converter's card's ("<stamp>[_N].vmu", as loads
// store them) and card files' ("<stamp>_<label><ext>").
std::vector<Place> FindBackups(const fs::path& folder) {
    // A label must begin with a letter, which keeps the two patterns apart:
    // "2024-03-15_12-34-56_2.vmu" is the converter's second backup of that second,
    // "2024-03-15_12-34-56_flycast-A1~2.bin" a card file's.
    static const std::regex kConverter(R"((\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)(?:_(\d+))?\.vmu)");
    static const std::regex kCardFile(R"((\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)_([A-Za-z][^.]*)(\..*)?)");
    struct Found {
        std::string stamp;
        unsigned number;
        Place place;
    };
    std::vector<Found> found;
    for (const fs::path& file : folder.empty() ? std::vector<fs::path>() : FilesOf(folder)) {
        const std::string name = PathText(file.filename());
        std::smatch match;
        Place place{PlaceKind::Backup,
                    std::string(kBackupPrefix) + PathText(file.stem()),
                    file,
                    {},
                    {},
                    {}};
        // A name without a number counts as 1, so "_2" of the same second sorts as newer.
        unsigned number = 1;
        if (std::regex_match(name, match, kConverter)) {
            place.backupOf = kConverterName;
            // A number too large for `unsigned` is no backup's.
            const std::string digits = match[2].str();
            // On overflow from_chars leaves `number` at 1, so only the error code tells such a
            // name from an unnumbered one.
            if (match[2].matched &&
                std::from_chars(digits.data(), digits.data() + digits.size(), number).ec !=
                    std::errc()) {
                continue;
            }
        } else if (std::regex_match(name, match, kCardFile) && HoldsACard(file)) {
            const std::string label = match[2].str();
            // "flycast-A1~2" gives "flycast-A1"; without a '~' find returns npos and substr keeps
            // the whole label.
            place.backupOf = label.substr(0, label.find('~'));
        } else {
            continue;
        }
        place.taken = TakenText(match[1].str());
        found.push_back({match[1].str(), number, std::move(place)});
    }
    // Numbers compare as numbers, so 10 is newer than 2. Card files all have number 1; there the
    // name decides and puts "~2" ahead of the backup without a suffix.
    std::ranges::sort(found, [](const Found& a, const Found& b) {
        return std::tie(a.stamp, a.number, a.place.name) >
               std::tie(b.stamp, b.number, b.place.name);
    });
    std::vector<Place> places;
    for (Found& each : found) places.push_back(std::move(each.place));
    return places;
}

// Works byte by byte, so in the default C locale a two-byte UTF-8 letter becomes "__". '~' and '.'
// become '_' too: a '~' would read as the start of a backup's number, and kCardFile allows no '.'
// in a label.
std::string Sanitized(std::string_view text) {
    std::string clean;
    for (const char c : text) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        clean += plain ? c : '_';
    }
    return clean;
}

}  // namespace

Place ConverterPlace() {
    return {PlaceKind::Converter, std::string(kConverterName), {}, {}, {}, {}};
}

PlaceSearch DefaultPlaceSearch(const std::vector<fs::path>& extraFolders) {
    PlaceSearch search;
    search.emulatorFolders = EmulatorFolders();
    const fs::path config = UserConfigFolder();
    if (!config.empty()) search.addedFolders = ReadAddedFolders(AddedFoldersFile(config));
    for (const fs::path& folder : extraFolders) {
        // Compares the paths as written. A folder spelled in two ways stays in the list twice, and
        // Finder drops the second by its Identity.
        if (std::ranges::find(search.addedFolders, folder) == search.addedFolders.end()) {
            search.addedFolders.push_back(folder);
        }
    }
    const fs::path data = UserDataFolder();
    if (!data.empty()) search.backupFolder = BackupFolder(data);
    return search;
}

std::vector<Place> FindPlaces(const PlaceSearch& search) {
    Finder finder;
    ScanFolders(finder, search);
    std::vector<Place> places = std::move(finder.places());
    for (Place& backup : FindBackups(search.backupFolder)) places.push_back(std::move(backup));
    return places;
}

job::Result<Place> ResolvePlace(std::string_view name, const PlaceSearch& search) {
    // The fixed words are tried before paths, so a card file called just "converter" cannot be
    // reached by that bare name.
    if (name == kConverterName) return ConverterPlace();
    if (name.starts_with(kBackupPrefix)) {
        for (Place& backup : FindBackups(search.backupFolder)) {
            if (backup.name == name) return std::move(backup);
        }
        return job::Error(job::ErrorKind::Refused, "there is no backup " + std::string(name) +
                                                       " in " + PathText(search.backupFolder));
    }
    std::optional<job::Result<EmulatorCard>> slot = ParseSlotName(name);
    // No value means the name is not a slot's at all, and it is taken as a path without a look at
    // the disk. A value that holds an error is a slot name that could not be read, and ends here
    // instead of passing for a path.
    if (!slot) return Place{PlaceKind::CardFile, std::string(name), PathFromText(name), {}, {}, {}};
    if (!*slot) return slot->error();
    Finder finder;
    ScanFolders(finder, search);
    for (Place& place : finder.places()) {
        // Compares the card, not the name, and takes the first match in scan order.
        if (place.emulator == slot->value()) {
            place.name = SlotName(slot->value());
            return std::move(place);
        }
    }
    return job::Error(job::ErrorKind::Refused,
                      "no card " + SlotName(slot->value()) + " was found (" +
                          EmulatorTitle(slot->value().emulator) +
                          " makes it when it first uses it; a folder of cards can be added)");
}

std::string PlaceTitle(const Place& place) {
    switch (place.kind) {
        case PlaceKind::Converter:
            return "the converter's card";
        case PlaceKind::EmulatorCard: {
            // Relies on `emulator` being set for this kind, as Finder does; a place built by hand
            // has to set it too.
            const EmulatorCard& card = *place.emulator;
            std::string text = std::string(EmulatorTitle(card.emulator)) + " " + card.slot;
            return card.game.empty() ? text : text + ", game " + card.game;
        }
        case PlaceKind::CardFile:
            return "card file";
        case PlaceKind::Backup:
            return "backup of " + place.backupOf + ", " + place.taken;
    }
    return {};
}

// Goes by `emulator`, not by `kind`. Game T-1234N in slot A1 gives "flycast-T-1234N-A1", and "my
// card.vmu" gives "file-my_card".
std::string BackupLabel(const Place& place) {
    if (place.emulator) {
        std::string label = EmulatorName(place.emulator->emulator);
        if (!place.emulator->game.empty()) label += "-" + Sanitized(place.emulator->game);
        return label + "-" + place.emulator->slot;
    }
    return "file-" + Sanitized(PathText(place.path.stem()));
}

std::string BackupFileName(const Place& place, std::chrono::system_clock::time_point taken) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(taken);
    const std::tm local = clocks::LocalTime(seconds);
    char stamp[32] = "";
    // The format gives exactly the 19 characters that FindBackups matches and PruneCardFileBackups
    // skips, and its fields run from year to second so that sorting by name sorts by time.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    return std::string(stamp) + "_" + BackupLabel(place) + PathText(place.path.extension());
}

}  // namespace card
