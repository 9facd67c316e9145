/*
 * Writes a card read to disk payload by payload and reads a whole card image back, converting
 * between transfer order and the order the extension calls for. Create opens the partial file,
 * append converts and flushes each payload, and commit closes the file and renames it over the
 * target. Closing without commit leaves the target untouched. Both directions share Reorder.
 */
#include "savelink/save_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

constexpr std::size_t kGroupBytes = 4;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // tolower is undefined for negative values, which a plain char above 127 can be.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Call it right after the failing call, before another one can change errno.
std::string SystemError() {
    return std::strerror(errno);
}

}  // namespace

FileOrder FileOrderFor(std::string_view extension) {
    return EqualsIgnoringCase(extension, "vmu") || EqualsIgnoringCase(extension, "bin")
               ? FileOrder::WordReversed
               : FileOrder::AsTransferred;
}

std::optional<std::string> ExtensionOf(const std::filesystem::path& file) {
    // "card.old.VMU" gives "VMU", "card." gives an empty extension, which still counts as one, and
    // ".vmu" gives "vmu", where path::extension() would give nothing.
    const std::string name = file.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    return name.substr(dot + 1);
}

std::filesystem::path SaveFilePath(const std::filesystem::path& chosen) {
    if (ExtensionOf(chosen)) return chosen;
    std::filesystem::path named = chosen;
    named += ".vmu";
    return named;
}

void Reorder(FileOrder order, std::span<std::uint8_t> bytes) {
    if (order == FileOrder::AsTransferred) return;
    // Bytes 1 2 3 4 5 6 7 8 become 4 3 2 1 8 7 6 5. A tail shorter than four bytes stays as it is.
    for (std::size_t i = 0; i + kGroupBytes <= bytes.size(); i += kGroupBytes) {
        std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                     bytes.begin() + static_cast<std::ptrdiff_t>(i + kGroupBytes));
    }
}

std::unique_ptr<SaveFile> SaveFile::Create(const std::filesystem::path& target, FileOrder order) {
    std::filesystem::path partial = target;
    partial += ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) return nullptr;
    return std::unique_ptr<SaveFile>(new SaveFile(target, order, file));
}

SaveFile::~SaveFile() {
    close();
}

std::filesystem::path SaveFile::partialPath() const {
    std::filesystem::path partial = target_;
    partial += ".partial";
    return partial;
}

bool SaveFile::append(std::span<const std::uint8_t> payload) {
    // The caller's bytes are const, so the reordering works on a copy. Groups are counted from the
    // start of each payload, so payload lengths must be multiples of four to keep the file's
    // groups aligned.
    std::array<std::uint8_t, 64> converted{};
    if (file_ == nullptr || payload.size() > converted.size()) return false;
    std::ranges::copy(payload, converted.begin());
    const auto bytes = std::span(converted).first(payload.size());
    Reorder(order_, bytes);
    // Flushed at once, so that a full disk shows at the payload that did not fit.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        std::fflush(file_) != 0) {
        error_ = SystemError();
        return false;
    }
    return true;
}

bool SaveFile::commit() {
    if (file_ == nullptr) return false;
    const bool closed = std::fclose(file_) == 0;
    // fclose gives up the stream even when it fails, so the pointer is cleared first; a later
    // close() or the destructor then does not close it twice.
    file_ = nullptr;
    if (!closed) {
        error_ = SystemError();
        return false;
    }
    std::error_code failure;
    std::filesystem::rename(partialPath(), target_, failure);
    if (failure) {
        error_ = failure.message();
        return false;
    }
    return true;
}

void SaveFile::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

LoadedCard LoadCardImage(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return {LoadedCard::Status::CannotOpen, {}};
    CardImage image(kCardBytes);
    stream.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // The count read decides, so a longer file is accepted and only its first kCardBytes are used.
    if (static_cast<std::size_t>(stream.gcount()) != image.size()) {
        return {LoadedCard::Status::TooShort, {}};
    }
    // A name without a dot is read as transferred.
    Reorder(FileOrderFor(ExtensionOf(file).value_or("")), image);
    return {LoadedCard::Status::Loaded, std::move(image)};
}
