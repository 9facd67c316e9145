// Save files of a whole memory card: 131,072 bytes without header, in a byte order chosen by
// the file name's extension.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_protocol.h"
#include "card/staged_file.h"
#include "job/job.h"

namespace card {

// The card's bytes in transfer order: block 0 first, each block as its data reports carry it.
using CardImage = std::vector<std::uint8_t>;

enum class FileOrder {
    AsTransferred,
    WordReversed,  // each group of four bytes stored in reverse
};

// "vmu" and "bin", in any case, are word-reversed; every other extension is as transferred.
FileOrder FileOrderFor(std::string_view extension);
FileOrder FileOrderOf(const std::filesystem::path& file);

// The text after the last dot of the file's name; nothing when the name has no dot.
std::optional<std::string> ExtensionOf(const std::filesystem::path& file);

// Where a card read chosen as `chosen` is saved: a name without extension gets ".vmu".
std::filesystem::path SaveFilePath(const std::filesystem::path& chosen);

// Converts between transfer order and `order`, in place; the conversion is its own inverse.
// `bytes` holds whole groups of four.
void Reorder(FileOrder order, std::span<std::uint8_t> bytes);

// The save file of a card read. The card goes to a new file of a unique name beside the chosen
// file and replaces it only when the read is complete and the file synced, so a read that fails
// (or a power loss) never destroys an earlier save. What a failed read got is kept as
// "<stem>.partial.<ext>", whose extension still gives the order it is stored in.
class SaveFile {
public:
    // Checks that `target` can be created or replaced and opens the new file in the order its
    // extension gives; a File error with the reason when it cannot. A target that is a symbolic
    // link stands for the file it points to.
    static job::Result<std::unique_ptr<SaveFile>> Create(const std::filesystem::path& target);
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Appends one payload in the file's order, at once.
    job::Result<job::Done> Append(std::span<const std::uint8_t> payload);
    // Puts the file in the target's place, with the mode of the file it replaces, synced; what
    // was written is kept as after Close() when that failed.
    job::Result<job::Done> Commit();
    // Closes the file and keeps what was written as the partial file; nothing is kept when
    // nothing was written.
    void Close();

    const std::filesystem::path& target() const { return target_; }
    // Where Close() or a failed Commit() kept the data: "<stem>.partial.<ext>" (or
    // "<stem>.partial-N.<ext>" when that name is taken) beside the file replaced; empty when
    // nothing was kept.
    const std::filesystem::path& partialPath() const { return partial_; }

private:
    SaveFile(std::filesystem::path target, std::unique_ptr<StagedFile> file);

    std::filesystem::path target_;
    FileOrder order_;
    std::unique_ptr<StagedFile> file_;  // none once committed or closed
    std::filesystem::path partial_;
};

// What the system said of a file's last failure (errno `error`), when it said anything.
std::string SystemReason(int error);

// Reads `file` for a card write: its first kCardBytes (all of a shorter file, never past its
// end), converted to transfer order. A File error with the system's reason when it cannot be
// read.
job::Result<CardImage> ReadCardImage(const std::filesystem::path& file);

// Whether `image` holds a whole card; a File error when it is shorter.
job::Result<job::Done> CheckWholeCard(const CardImage& image);

}  // namespace card
