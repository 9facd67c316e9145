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

// The card's bytes in transfer order: block 0 first, each block as its data reports carry it.
using CardImage = std::vector<std::uint8_t>;

enum class FileOrder {
    AsTransferred,
    WordReversed,  // each group of four bytes stored in reverse
};

// "vmu" and "bin", in any case, are word-reversed; every other extension is as transferred.
FileOrder FileOrderFor(std::string_view extension);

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
    // Checks that `target` can be created or replaced and opens the new file; none if it
    // cannot, with the reason in `error` when given. A target that is a symbolic link stands
    // for the file it points to.
    static std::unique_ptr<SaveFile> Create(const std::filesystem::path& target, FileOrder order,
                                            std::string* error = nullptr);
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Appends one payload in the file's order, at once; false when the file would not take it.
    bool append(std::span<const std::uint8_t> payload);
    // Puts the file in the target's place, with the mode of the file it replaces, synced;
    // false when that failed (what was written is then kept as after close()).
    bool commit();
    // Closes the file and keeps what was written as the partial file; nothing is kept when
    // nothing was written.
    void close();

    const std::filesystem::path& target() const { return target_; }
    // Where close() or a failed commit kept the data: "<stem>.partial.<ext>" (or
    // "<stem>.partial-N.<ext>" when that name is taken) beside the file replaced; empty when
    // nothing was kept.
    const std::filesystem::path& partialPath() const { return partial_; }
    // What went wrong in the last failed append or commit, as the system says it.
    const std::string& error() const { return error_; }

private:
    SaveFile(std::filesystem::path target, FileOrder order, std::unique_ptr<StagedFile> file);

    std::filesystem::path target_;
    FileOrder order_;
    std::unique_ptr<StagedFile> file_;  // none once committed or closed
    std::filesystem::path partial_;
    std::string error_;
};

// A save file read for a card write.
struct LoadedCard {
    enum class Status { Loaded, CannotOpen, TooShort };
    Status status;
    CardImage image;    // kCardBytes in transfer order when Loaded
    std::string error;  // CannotOpen: why, as the system says it
};

// Reads the first kCardBytes of `file` and converts them to transfer order. A file shorter
// than a card is refused without reading past its end.
LoadedCard LoadCardImage(const std::filesystem::path& file);
