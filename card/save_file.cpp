/*
 * Writes and reads card files in the byte order their extension selects. A card being saved goes
 * through Create, then Append for its payloads in order, then Commit, or Close when the read ends
 * early. Both endings drop file_, after which Append and Commit return an error and Close does
 * nothing. ReadCardImage does the reverse in one step, and CheckWholeCard turns down an image that
 * came out short.
 */
#include "card/save_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "card/path_text.h"

namespace card {

namespace {

constexpr std::size_t kGroupBytes = 4;

// The casts matter: std::tolower is undefined for a negative char, which a non-ASCII byte can be.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

FileOrder FileOrderFor(std::string_view extension) {
    return EqualsIgnoringCase(extension, "vmu") || EqualsIgnoringCase(extension, "bin")
               ? FileOrder::WordReversed
               : FileOrder::AsTransferred;
}

FileOrder FileOrderOf(const std::filesystem::path& file) {
    return FileOrderFor(ExtensionOf(file).value_or(""));
}

// "a.b.vmu" gives "vmu", and "card." gives an empty text rather than nothing, so SaveFilePath
// leaves that name as it is.
std::optional<std::string> ExtensionOf(const std::filesystem::path& file) {
    const std::string name = PathText(file.filename());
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

// 01 02 03 04 becomes 04 03 02 01. One to three bytes left at the end stay as they are.
void Reorder(FileOrder order, std::span<std::uint8_t> bytes) {
    if (order == FileOrder::AsTransferred) return;
    for (std::size_t i = 0; i + kGroupBytes <= bytes.size(); i += kGroupBytes) {
        std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                     bytes.begin() + static_cast<std::ptrdiff_t>(i + kGroupBytes));
    }
}

job::Result<std::unique_ptr<SaveFile>> SaveFile::Create(const std::filesystem::path& target) {
    job::Result<std::unique_ptr<StagedFile>> file = StagedFile::Open(target);
    if (!file) return file.error().Within("creating " + PathText(target));
    return std::unique_ptr<SaveFile>(new SaveFile(target, std::move(*file)));
}

// The order is read from target_, declared before order_ and so already set; the parameter has
// been moved from by then.
SaveFile::SaveFile(std::filesystem::path target, std::unique_ptr<StagedFile> file)
    : target_(std::move(target)), order_(FileOrderOf(target_)), file_(std::move(file)) {}

// Keeps an uncommitted read as the partial file; StagedFile's own destructor would delete it.
SaveFile::~SaveFile() {
    Close();
}

job::Result<job::Done> SaveFile::Append(std::span<const std::uint8_t> payload) {
    if (file_ == nullptr) return FileError("the file is closed");
    // A multiple of four, so no group is split between rounds: 140 bytes go out as 64, 64 and 12.
    std::array<std::uint8_t, 64> converted{};
    while (!payload.empty()) {
        const std::size_t length = std::min(payload.size(), converted.size());
        std::ranges::copy(payload.first(length), converted.begin());
        const auto bytes = std::span(converted).first(length);
        Reorder(order_, bytes);
        // Written through at once, so that a full disk shows at the payload that did not fit.
        if (job::Result<job::Done> written = file_->Write(bytes); !written) return written;
        payload = payload.subspan(length);
    }
    return job::Done{};
}

job::Result<job::Done> SaveFile::Commit() {
    if (file_ == nullptr) return FileError("the file is closed");
    job::Result<job::Done> replaced = file_->Replace();
    // Must come before the reset, which would delete the data. If the rename was already done,
    // nothing is left to keep and partial_ stays empty.
    if (!replaced) Close();
    file_.reset();
    return replaced;
}

void SaveFile::Close() {
    if (file_ == nullptr) return;
    // Named after the file replaced, with the extension that gives the order of the data.
    const std::filesystem::path replaced = file_->target();
    // Taken from the chosen name, as order_ was, not from the file a link leads to: for card.vmu
    // linked to data.bak the result is data.partial.vmu.
    const std::string extension = ExtensionOf(target_).value_or("");
    partial_ = file_->Keep([&](unsigned n) {
        std::filesystem::path kept = replaced;
        kept.replace_filename(PathFromText(PathText(replaced.stem()) + ".partial" +
                                           (n > 1 ? "-" + std::to_string(n) : "") + "." +
                                           extension));
        return kept;
    });
    file_.reset();
}

std::string SystemReason(int error) {
    return error != 0 ? std::generic_category().message(error) : "it cannot be read";
}

job::Result<CardImage> ReadCardImage(const std::filesystem::path& file) {
    // Cleared so that an older failure is not reported as the reason.
    errno = 0;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return FileError(SystemReason(errno));
    CardImage image(kCardBytes);
    stream.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // A folder opens, but does not read.
    if (stream.bad()) return FileError(SystemReason(errno));
    // A short file sets only the end and fail bits, so it gets here and is cut to the bytes read
    // before they are reordered.
    image.resize(static_cast<std::size_t>(stream.gcount()));
    Reorder(FileOrderOf(file), image);
    return image;
}

job::Result<job::Done> CheckWholeCard(const CardImage& image) {
    if (image.size() < kCardBytes) return FileError("the file is shorter than a card");
    return job::Done{};
}

}  // namespace card
