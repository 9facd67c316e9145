/*
 * Reads and writes whole card images and single saves as disk files, with the file's extension
 * choosing the save format and the byte order a card is read in. Reads pass through ReadAtMost,
 * which caps what is taken into memory, and their size is checked before a card or save is parsed.
 * Writes all go through ReplaceFile, which commits only once every byte has been appended.
 * Failures come back as text, beside an empty optional or through the `error` argument.
 */
#include "savelink/card_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Enough to tell a file that is too large from one that fits.
constexpr std::size_t kLargestSaveFile =
    vmufs::kEntryBytes + vmufs::kUserBlocks * vmufs::kBlockBytes;

// When `bytes` is empty, `error` says why; an empty file that opens still gives a present vector
// of length zero.
struct FileBytes {
    std::optional<std::vector<std::uint8_t>> bytes;
    std::string error;
};

// At most `limit` + 1 bytes, so that a larger file shows.
FileBytes ReadAtMost(const fs::path& file, std::size_t limit) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return {std::nullopt, "cannot open " + file.string()};
    std::vector<std::uint8_t> bytes(limit + 1);
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets the end and fail bits but not the bad bit, so a short
    // read is normal and gcount gives its length.
    if (stream.bad()) return {std::nullopt, "cannot read " + file.string()};
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return {std::move(bytes), {}};
}

// Only the file's side is lowered, so `wanted` must be lower case. A file without an extension
// matches nothing.
bool HasExtension(const fs::path& file, std::string_view wanted) {
    const std::optional<std::string> extension = ExtensionOf(file);
    return extension && std::ranges::equal(*extension, wanted, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// The .vmi beside a .vms file: same name, the extension in the same case.
fs::path VmiBeside(const fs::path& vms) {
    const std::string extension = ExtensionOf(vms).value_or("vms");
    // The first letter decides for the whole extension: "GAME.Vms" gives "GAME.VMI".
    const bool upper = std::isupper(static_cast<unsigned char>(extension.front())) != 0;
    return fs::path(vms).replace_extension(upper ? ".VMI" : ".vmi");
}

}  // namespace

vmufs::ByteOrder CardByteOrder(FileOrder order) {
    return order == FileOrder::WordReversed ? vmufs::ByteOrder::Flash : vmufs::ByteOrder::Reversed;
}

vmufs::ByteOrder CardByteOrderFor(const fs::path& file) {
    return CardByteOrder(FileOrderFor(ExtensionOf(file).value_or("")));
}

LoadedCardFile LoadCardFile(const fs::path& file) {
    FileBytes read = ReadAtMost(file, vmufs::kImageBytes);
    if (!read.bytes) return {std::nullopt, read.error};
    // Reading stops one byte past the limit, so the true size of a larger file is unknown and the
    // message can only say "more than".
    if (read.bytes->size() != vmufs::kImageBytes) {
        return {std::nullopt, file.string() + " is not a card image: " +
                                  (read.bytes->size() > vmufs::kImageBytes
                                       ? std::string("it holds more than")
                                       : std::to_string(read.bytes->size()) + " bytes, not") +
                                  " 131,072 bytes"};
    }
    return {vmufs::Card::Read(*read.bytes, CardByteOrderFor(file)), {}};
}

bool ReplaceFile(const fs::path& file, std::span<const std::uint8_t> bytes, std::string& error) {
    // SaveFile takes payloads of up to 64 bytes; as given, it stores them unchanged.
    constexpr std::size_t kPiece = 64;
    const std::unique_ptr<SaveFile> out = SaveFile::Create(file, FileOrder::AsTransferred, &error);
    if (!out) {
        error = "cannot create " + file.string() + ": " + error;
        return false;
    }
    bool written = true;
    // 150 bytes go out as 64, 64 and 22; an empty span appends nothing and goes straight to
    // commit.
    for (std::size_t at = 0; written && at < bytes.size(); at += kPiece) {
        written = out->append(bytes.subspan(at, std::min(kPiece, bytes.size() - at)));
    }
    if (written && out->commit()) return true;
    // The text is taken before close, and the partial file is closed before removal because
    // Windows can refuse to delete an open file.
    error = out->error();
    out->close();
    std::error_code ignored;
    fs::remove(out->partialPath(), ignored);
    return false;
}

bool StoreCardFile(const fs::path& file, const vmufs::Card& card, std::string& error) {
    // The bytes keep the order the card itself carries, whatever the extension of `file`.
    return ReplaceFile(file, card.image(card.order()), error);
}

vmufs::ParsedSave ReadSaveFile(const fs::path& file, const vmufs::DateTime& now) {
    const bool dci = IsDciFile(file);
    if (!dci && !IsVmsFile(file))
        return {std::nullopt, file.string() + " is not a .dci or .vms file"};
    FileBytes read = ReadAtMost(file, kLargestSaveFile);
    if (!read.bytes) return {std::nullopt, read.error};
    if (read.bytes->size() > kLargestSaveFile) {
        return {std::nullopt, file.string() + " is larger than any save"};
    }
    if (dci) return vmufs::ParseDci(*read.bytes);
    const fs::path vmiFile = VmiBeside(file);
    std::error_code missing;
    // A missing .vmi is no error: the save is then parsed with the file's stem and `now` instead.
    // One that exists but cannot be read fails the call.
    if (!fs::exists(vmiFile, missing)) {
        return vmufs::ParseVms(*read.bytes, std::nullopt, file.stem().string(), now);
    }
    FileBytes vmi = ReadAtMost(vmiFile, vmufs::kVmiBytes);
    if (!vmi.bytes) return {std::nullopt, vmi.error};
    return vmufs::ParseVms(*read.bytes, std::span<const std::uint8_t>(*vmi.bytes),
                           file.stem().string(), now);
}

bool ExportSaveFile(const vmufs::Card& card, const vmufs::Save& save, const fs::path& file,
                    std::string& error) {
    if (IsDciFile(file)) return ReplaceFile(file, vmufs::MakeDci(card, save), error);
    if (!IsVmsFile(file)) {
        error = file.string() + " is not a .dci or .vms file";
        return false;
    }
    // The .vmi is attempted only after the .vms succeeds; if the .vmi then fails, the result is
    // false with the new .vms already stored.
    return ReplaceFile(file, card.saveBytes(save), error) &&
           ReplaceFile(VmiBeside(file), vmufs::MakeVmi(card, save, file.stem().string()), error);
}

bool IsDciFile(const fs::path& file) {
    return HasExtension(file, "dci");
}

bool IsVmsFile(const fs::path& file) {
    return HasExtension(file, "vms");
}
