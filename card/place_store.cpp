/*
 * Carries whole cards between memory and the place that holds them, a file or the converter.
 * ChangePlace reads a card, checks it, edits a copy and hands both the untouched and the edited
 * card to StorePlace. For a file, the untouched card is compared with the bytes on disk, those
 * bytes go to the backup folder, and only then is the file replaced; for the converter both images
 * go to WriteConverterCard. No state is kept between calls, so `before` has to be the card as
 * ReadPlace gave it: it is the evidence that the place has not changed since.
 */
#include "card/place_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include "card/card_backups.h"
#include "card/card_file.h"
#include "card/card_words.h"
#include "card/converter_card.h"
#include "card/local_date.h"
#include "card/open_writers.h"
#include "card/path_text.h"

namespace fs = std::filesystem;

namespace card {

namespace {

job::Error Refused(const Place& place, std::string why) {
    return job::Error(job::ErrorKind::Refused, std::move(why)).Within("writing " + place.name);
}

// A file that cannot be opened gives an empty vector and no error. In StoreFilePlace that ends as
// a refusal, since no bytes do not equal a card's image.
std::vector<std::uint8_t> FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps `bytes`, the file as it is, under a name of its own in the backups' folder.
job::Result<fs::path> KeepBackup(const Place& place, std::span<const std::uint8_t> bytes,
                                 const fs::path& folder) {
    if (folder.empty()) {
        return job::Error(job::ErrorKind::File, "there is no folder for backups");
    }
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) return job::Error(job::ErrorKind::File, failure.message());
    const fs::path name = BackupFileName(place, std::chrono::system_clock::now());
    // The time is taken once, so the tries share one stamp: first
    // "2024-03-15_12-34-56_flycast-A1.bin", then "..._flycast-A1~2.bin" and so on up to "~99".
    for (unsigned n = 1; n < 100; ++n) {
        // "~N" for a second backup within a second: no label holds a '~'.
        fs::path file = folder / name;
        if (n > 1) {
            file.replace_filename(PathFromText(PathText(name.stem()) + "~" + std::to_string(n) +
                                               PathText(name.extension())));
        }
        std::error_code unknown;
        // symlink_status does not follow links, so a link whose target is gone still counts as a
        // taken name.
        if (fs::exists(fs::symlink_status(file, unknown))) continue;
        if (job::Result<job::Done> written = ReplaceFile(file, bytes); !written)
            return written.error();
        // Old backups go only after the new one is written: a failed write costs none of them.
        PruneCardFileBackups(folder, BackupLabel(place), kBackupsKept);
        return file;
    }
    return job::Error(job::ErrorKind::File, "too many backups within one second");
}

job::Result<Stored> StoreFilePlace(const Place& place, const vmufs::Card& before,
                                   const vmufs::Card& changed, const PlaceAccess& access) {
    if (job::Result<job::Done> writable = CheckWritable(place); !writable) {
        return writable.error();
    }
    const std::vector<std::uint8_t> now = FileBytes(place.path);
    // The image is made in the card's own byte order, since the same card in the other order would
    // not match the file byte for byte.
    if (!std::ranges::equal(now, before.Image(before.order()))) {
        return Refused(place, "the file was changed since it was read; it is left as it is");
    }
    job::Result<fs::path> backup = KeepBackup(place, now, access.backupFolder);
    // "Nothing written" holds because the card file is replaced only after this step; keep the
    // backup ahead of it.
    if (!backup) return backup.error().Within("backing up " + place.name + " (nothing written)");
    if (job::Result<job::Done> written = ReplaceFile(place.path, changed.Image(changed.order()));
        !written) {
        return written.error().Within("writing " + place.name);
    }
    return Stored{*backup};
}

}  // namespace

job::Result<vmufs::Card> ReadPlace(const Place& place, const PlaceAccess& access,
                                   const job::Context& context) {
    // Every other kind is read from its path, backups too: a backup can be copied from, while
    // CheckWritable refuses it as a target.
    if (place.kind != PlaceKind::Converter) {
        return LoadListedFile(place.path, LocalDateTime(std::time(nullptr)));
    }
    // An empty `connect` is tested first, because calling an empty std::function throws; it ends
    // in the same error as a connect that returns null.
    hid::ReportChannel* channel = access.connect ? access.connect() : nullptr;
    if (channel == nullptr) return NoConverterError();
    job::Result<CardImage> image = ReadConverterCard(*channel, context);
    if (!image) return image.error();
    return vmufs::Card::Read(*image, vmufs::ByteOrder::Reversed);
}

job::Result<job::Done> CheckWritable(const Place& place) {
    if (place.kind == PlaceKind::Backup) {
        return Refused(place, "a backup is kept as it was taken; copy its saves to a card");
    }
    // Must come before the file tests below: the converter's place has an empty path.
    if (place.kind == PlaceKind::Converter) return job::Done{};
    if (IsSaveFile(place.path)) {
        return Refused(place, "a save file holds one save and no card; copy its save to a card");
    }
    // On Windows a file that does not exist has no writer either and passes here; the comparison
    // in StoreFilePlace is what stops a write to it.
    if (const std::optional<std::string> writer = OpenForWritingBy(place.path)) {
        return Refused(place, *writer + " has " + place.name +
                                  " open for writing; end it (or take the card out of it) "
                                  "first, since it would overwrite the change or lose it");
    }
    return job::Done{};
}

job::Result<Stored> StorePlace(const Place& place, const vmufs::Card& before,
                               const vmufs::Card& changed, const PlaceAccess& access,
                               const job::Context& context) {
    if (place.kind != PlaceKind::Converter) return StoreFilePlace(place, before, changed, access);
    const vmufs::CardBytes image = changed.Image(vmufs::ByteOrder::Reversed);
    const vmufs::CardBytes expected = before.Image(vmufs::ByteOrder::Reversed);
    // Both images have the same type, so swapping them would compile: the new card comes first,
    // then the one read before.
    job::Result<fs::path> backup =
        WriteConverterCard(image, expected, {access.connect, access.backupFolder}, context);
    if (!backup) return backup.error();
    return Stored{*backup};
}

// The bytes are not parsed as a card, so their content plays no part in whether they are kept.
job::Result<fs::path> BackUpCardFile(const Place& place, const fs::path& folder) {
    return KeepBackup(place, FileBytes(place.path), folder);
}

CardFileChange ChangePlace(const Place& place, const PlaceAccess& access,
                           const job::Context& context,
                           const std::function<job::Result<job::Done>(vmufs::Card&)>& change) {
    job::Result<vmufs::Card> before = ReadPlace(place, access, context);
    if (!before) return {ChangeStep::Open, std::move(before)};
    if (job::Result<job::Done> changeable = CheckChangeable(*before); !changeable) {
        return {ChangeStep::Check, changeable.error()};
    }
    // The edit works on a copy. Made on `*before`, it would spoil the comparison in
    // StoreFilePlace, which would then refuse the unchanged file.
    vmufs::Card card = *before;
    if (job::Result<job::Done> changed = change(card); !changed) {
        return {ChangeStep::Change, changed.error()};
    }
    if (job::Result<Stored> stored = StorePlace(place, *before, card, access, context); !stored) {
        return {ChangeStep::Store, stored.error()};
    }
    return {ChangeStep::Done, std::move(card)};
}

void PruneCardFileBackups(const fs::path& folder, const std::string& label, std::size_t keep) {
    // "<stamp>_<label><ext>" and "<stamp>_<label>~N<ext>": the stamp sorts them by age.
    std::vector<fs::path> backups;
    std::error_code failure;
    for (fs::directory_iterator entry(folder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const std::string stem = PathText(entry->path().stem());
        constexpr std::size_t kStamp = 19;
        // The stamp fills characters 0 to 18, the '_' is character 19 and the label starts at 20.
        // The length test comes first so that the index is valid and the label is not empty.
        if (stem.size() <= kStamp + 1 || stem[kStamp] != '_') continue;
        const std::string rest = stem.substr(kStamp + 1);
        // The whole rest must match, so pruning "flycast-A1" takes "flycast-A1" and "flycast-A1~2"
        // but leaves other labels that merely begin alike, and a converter backup ending in "_2".
        if (rest == label ||
            (rest.starts_with(label + "~") &&
             rest.find_first_not_of("0123456789", label.size() + 1) == std::string::npos)) {
            backups.push_back(entry->path());
        }
    }
    if (failure || backups.size() <= keep) return;
    std::ranges::sort(backups);
    // With 12 backups and `keep` 10, files 0 and 1 go. One that cannot be removed stays, and the
    // loop goes on to the next.
    for (std::size_t i = 0; i + keep < backups.size(); ++i) fs::remove(backups[i], failure);
}

}  // namespace card
