#include "card/card_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace {

// Enough to tell a file that is too large from one that fits.
constexpr std::size_t kLargestSaveFile =
    vmufs::kEntryBytes + vmufs::kUserBlocks * vmufs::kBlockBytes;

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
    if (stream.bad()) return {std::nullopt, "cannot read " + file.string()};
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return {std::move(bytes), {}};
}

bool HasExtension(const fs::path& file, std::string_view wanted) {
    const std::optional<std::string> extension = ExtensionOf(file);
    return extension && std::ranges::equal(*extension, wanted, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// The other file of a .vms and .vmi pair: same name, the extension in the same case.
fs::path PairedFile(const fs::path& file, const char* lower, const char* upper) {
    const std::string extension = ExtensionOf(file).value_or("v");
    return fs::path(file).replace_extension(
        std::isupper(static_cast<unsigned char>(extension.front())) != 0 ? upper : lower);
}

fs::path VmiBeside(const fs::path& vms) {
    return PairedFile(vms, ".vmi", ".VMI");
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
    for (std::size_t at = 0; written && at < bytes.size(); at += kPiece) {
        written = out->append(bytes.subspan(at, std::min(kPiece, bytes.size() - at)));
    }
    if (written && out->commit()) return true;
    error = out->error();
    out->close();
    std::error_code ignored;
    fs::remove(out->partialPath(), ignored);
    return false;
}

namespace {

bool ReplacePair(const fs::path& first, std::span<const std::uint8_t> firstBytes,
                 const fs::path& second, std::span<const std::uint8_t> secondBytes,
                 std::string& error) {
    // Both are written out beside their places before either takes its place.
    const std::unique_ptr<StagedFile> one = StagedFile::Open(first, error);
    const std::unique_ptr<StagedFile> two = one ? StagedFile::Open(second, error) : nullptr;
    if (!two || !one->write(firstBytes, error) || !two->write(secondBytes, error)) return false;
    // The first file there was is kept aside, to be put back should the second fail.
    std::error_code failed;
    const fs::path target = one->target();
    fs::path previous;
    if (fs::exists(target, failed)) {
        bool kept = false;
        for (unsigned n = 1; n < 100 && !kept; ++n) {
            previous = fs::path(target).concat(".previous-" + std::to_string(n));
            if (fs::exists(fs::symlink_status(previous, failed))) continue;
            fs::create_hard_link(target, previous, failed);
            if (failed) fs::copy_file(target, previous, failed);
            if (failed) break;
            kept = true;
        }
        if (!kept) {
            if (!failed) failed = std::make_error_code(std::errc::file_exists);
            error = "cannot keep " + target.string() + " aside: " + failed.message();
            return false;
        }
    }
    bool done = one->replace(error);
    if (done && !two->replace(error)) {
        done = false;
        if (previous.empty()) {
            fs::remove(target, failed);
        } else {
            fs::rename(previous, target, failed);
        }
    }
    if (!previous.empty()) fs::remove(previous, failed);
    return done;
}

}  // namespace

bool StoreCardFile(const fs::path& file, const vmufs::Card& card, std::string& error) {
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
    if (!fs::exists(vmiFile, missing)) {
        return vmufs::ParseVms(*read.bytes, std::nullopt, file.stem().string(), now);
    }
    FileBytes vmi = ReadAtMost(vmiFile, vmufs::kVmiBytes);
    if (!vmi.bytes) return {std::nullopt, vmi.error};
    return vmufs::ParseVms(*read.bytes, std::span<const std::uint8_t>(*vmi.bytes),
                           file.stem().string(), now);
}

std::vector<fs::path> ExportedFiles(const fs::path& file) {
    if (IsVmsFile(file)) return {file, VmiBeside(file)};
    return {file};
}

std::vector<fs::path> DistinctExportFiles(const std::vector<fs::path>& chosen) {
    auto key = [](const fs::path& file) {
        std::string text = file.string();
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::set<std::string> taken;
    std::vector<fs::path> files;
    for (const fs::path& file : chosen) {
        const bool vms = IsVmsFile(file);
        const std::string stem =
            vms ? vmufs::ResourceNameFor(file.stem().string()) : file.stem().string();
        fs::path distinct;
        for (unsigned n = 1;; ++n) {
            const std::string suffix = n == 1 ? "" : "-" + std::to_string(n);
            const std::string base =
                vms ? stem.substr(0, vmufs::kResourceNameBytes - suffix.size()) : stem;
            distinct = fs::path(file).replace_filename(base + suffix + file.extension().string());
            const std::vector<fs::path> written = ExportedFiles(distinct);
            if (std::ranges::none_of(written,
                                     [&](const fs::path& f) { return taken.contains(key(f)); })) {
                for (const fs::path& f : written) taken.insert(key(f));
                break;
            }
        }
        files.push_back(distinct);
    }
    return files;
}

ExportResult ExportSaveFile(const vmufs::Card& card, const vmufs::Save& save, const fs::path& file,
                            ExistingFiles existing, std::string& error) {
    const bool vms = IsVmsFile(file);
    if (!vms && !IsDciFile(file)) {
        error = file.string() + " is not a .dci or .vms file";
        return ExportResult::Failed;
    }
    const std::string resource = file.stem().string();
    if (vms && !vmufs::IsResourceName(resource)) {
        error =
            "the name of a .vms file is 1 to 8 letters, digits, '_' or '-' (its .vmi names "
            "it so), not " +
            resource;
        return ExportResult::Failed;
    }
    if (existing == ExistingFiles::Keep) {
        for (const fs::path& target : ExportedFiles(file)) {
            std::error_code ignored;
            if (fs::exists(fs::symlink_status(target, ignored))) {
                error = target.string() + " already exists";
                return ExportResult::FileExists;
            }
        }
    }
    const bool written = vms ? ReplacePair(file, card.saveBytes(save), VmiBeside(file),
                                           vmufs::MakeVmi(card, save, resource), error)
                             : ReplaceFile(file, vmufs::MakeDci(card, save), error);
    return written ? ExportResult::Written : ExportResult::Failed;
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

fs::path VmsBeside(const fs::path& vmi) {
    return PairedFile(vmi, ".vms", ".VMS");
}
