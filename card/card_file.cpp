/*
 * Loads card images and save files whole into memory and writes files back through a staged copy.
 * LoadListedFile puts a save from ReadSaveFile on a freshly formatted card in memory, and hands
 * other files to LoadCardFile, so a caller gets a Card either way. The file's name alone picks the
 * reader and the byte order. StoreCardFile passes a card's image to ReplaceFile, which puts it in
 * place once it is fully written.
 */
#include "card/card_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

#include "card/path_text.h"
#include "clock/local_time.h"
#include "vmufs/format.h"

namespace fs = std::filesystem;

namespace card {

namespace {

// Enough to tell a file that is too large from one that fits.
constexpr std::size_t kLargestSaveFile =
    vmufs::kEntryBytes + vmufs::kUserBlocks * vmufs::kBlockBytes;

// At most `limit` + 1 bytes, so that a larger file shows.
job::Result<std::vector<std::uint8_t>> ReadAtMost(const fs::path& file, std::size_t limit) {
    // Cleared first, since a call that succeeds need not reset errno, and an older failure would
    // then be given as the reason.
    errno = 0;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return FileError("cannot open " + PathText(file) + ": " + SystemReason(errno));
    std::vector<std::uint8_t> bytes(limit + 1);
    // A file shorter than the buffer sets eof and fail but not bad, so a short read is no error
    // here; gcount then tells the real length, 0 for an empty file.
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A folder opens, but does not read.
    if (stream.bad())
        return FileError("cannot read " + PathText(file) + ": " + SystemReason(errno));
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return bytes;
}

bool HasExtension(const fs::path& file, std::string_view wanted) {
    const std::optional<std::string> extension = ExtensionOf(file);
    // Only the file's side is lowered, so `wanted` must be lower case, and without a dot.
    return extension && std::ranges::equal(*extension, wanted, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// The other file of a .vms and .vmi pair: same name, the extension in the same case.
fs::path PairedFile(const fs::path& file, const char* lower, const char* upper) {
    // The first letter alone decides: "VMS" and "Vms" give the upper form, "vMS" the lower.
    // Without an extension, "v" picks the lower one.
    const std::string extension = ExtensionOf(file).value_or("v");
    return fs::path(file).replace_extension(
        std::isupper(static_cast<unsigned char>(extension.front())) != 0 ? upper : lower);
}

}  // namespace

vmufs::ByteOrder CardByteOrder(FileOrder order) {
    // FileOrder is relative to transfer order, which the card file system calls Reversed
    // (SavesOnCard reads it so); a file word-reversed against that is Flash.
    return order == FileOrder::WordReversed ? vmufs::ByteOrder::Flash : vmufs::ByteOrder::Reversed;
}

vmufs::ByteOrder CardByteOrderFor(const fs::path& file) {
    return CardByteOrder(FileOrderOf(file));
}

job::Result<vmufs::Card> LoadCardFile(const fs::path& file) {
    job::Result<std::vector<std::uint8_t>> read = ReadAtMost(file, vmufs::kImageBytes);
    if (!read) return read.error();
    // ReadAtMost stops one byte past the limit, so a larger file's true size is unknown and the
    // message says "more than"; a file of 100 bytes gives "100 bytes, not 131,072 bytes".
    if (read->size() != vmufs::kImageBytes) {
        return FileError(PathText(file) + " is not a card image: " +
                         (read->size() > vmufs::kImageBytes
                              ? std::string("it holds more than")
                              : std::to_string(read->size()) + " bytes, not") +
                         " 131,072 bytes");
    }
    return vmufs::Card::Read(*read, CardByteOrderFor(file));
}

job::Result<vmufs::Card> LoadListedFile(const fs::path& file, const vmufs::DateTime& now) {
    if (!IsSaveFile(file)) return LoadCardFile(file);
    // A .vmi describes the .vms file of its name, which holds the save.
    const job::Result<vmufs::SaveData> save =
        ReadSaveFile(IsVmiFile(file) ? VmsBeside(file) : file, now);
    if (!save) return save.error();
    // The zeroed image must be formatted before Card::Read. A new card holds no save of the same
    // name, so ImportSave has nothing to replace.
    vmufs::CardBytes blank{};
    vmufs::FormatSystemArea(blank, now);
    vmufs::Card card = vmufs::Card::Read(blank, vmufs::ByteOrder::Flash);
    if (const vmufs::ChangeResult put = card.ImportSave(*save, false); !put.done) {
        return FileError(PathText(file) + ": " + put.refusal);
    }
    return card;
}

job::Result<job::Done> ReplaceFile(const fs::path& file, std::span<const std::uint8_t> bytes) {
    job::Result<std::unique_ptr<StagedFile>> staged = StagedFile::Open(file);
    if (!staged) return staged.error().Within("creating " + PathText(file));
    // A staged file that is not put in place is removed with it.
    if (job::Result<job::Done> written = (*staged)->Write(bytes); !written) return written;
    // Last, since only this step touches the target.
    return (*staged)->Replace();
}

job::Result<job::Done> StoreCardFile(const fs::path& file, const vmufs::Card& card) {
    // The order comes from the card and not from the name `file`, so storing under a name that
    // calls for the other order does not convert it.
    return ReplaceFile(file, card.Image(card.order()));
}

job::Result<vmufs::SaveData> ReadSaveFile(const fs::path& file, const vmufs::DateTime& now) {
    const bool dci = IsDciFile(file);
    // A .vmi is refused here; LoadListedFile swaps it for its .vms beforehand.
    if (!dci && !IsVmsFile(file)) return FileError(PathText(file) + " is not a .dci or .vms file");
    job::Result<std::vector<std::uint8_t>> read = ReadAtMost(file, kLargestSaveFile);
    if (!read) return read.error();
    if (read->size() > kLargestSaveFile) {
        return FileError(PathText(file) + " is larger than any save");
    }
    const auto parsed = [](vmufs::ParsedSave save) -> job::Result<vmufs::SaveData> {
        if (!save.save) return FileError(save.error);
        return std::move(*save.save);
    };
    if (dci) return parsed(vmufs::ParseDci(*read));
    const fs::path vmiFile = VmiBeside(file);
    // With an error code exists() does not throw, and a .vmi that cannot be looked up counts as
    // absent. One that is there but cannot be read ends the load instead.
    std::error_code missing;
    if (!fs::exists(vmiFile, missing)) {
        return parsed(vmufs::ParseVms(*read, std::nullopt, PathText(file.stem()), now));
    }
    job::Result<std::vector<std::uint8_t>> vmi = ReadAtMost(vmiFile, vmufs::kVmiBytes);
    if (!vmi) return vmi.error();
    return parsed(
        vmufs::ParseVms(*read, std::span<const std::uint8_t>(*vmi), PathText(file.stem()), now));
}

bool IsDciFile(const fs::path& file) {
    return HasExtension(file, "dci");
}

bool IsVmsFile(const fs::path& file) {
    return HasExtension(file, "vms");
}

bool IsVmiFile(const fs::path& file) {
    return HasExtension(file, "vmi");
}

bool IsSaveFile(const fs::path& file) {
    return IsDciFile(file) || IsVmsFile(file) || IsVmiFile(file);
}

fs::path VmiBeside(const fs::path& vms) {
    return PairedFile(vms, ".vmi", ".VMI");
}

fs::path VmsBeside(const fs::path& vmi) {
    return PairedFile(vmi, ".vms", ".VMS");
}

}  // namespace card
