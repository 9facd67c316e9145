// Save files of a whole memory card: 131,072 bytes without header, in a byte order chosen by
// the file name's extension.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "savelink/card_protocol.h"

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

// The save file of a card read. The card goes to "<name>.partial" beside the chosen file and
// replaces the chosen file only when the read is complete, so a read that fails never destroys
// an earlier save; its partial data stays in the ".partial" file.
class SaveFile {
public:
    // Creates (or empties) the partial file; none if it cannot be created.
    static std::unique_ptr<SaveFile> Create(const std::filesystem::path& target, FileOrder order);
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Appends one payload in the file's order, at once; false when the file would not take it.
    bool append(std::span<const std::uint8_t> payload);
    // Closes the file and puts it in the target's place; false when that failed.
    bool commit();
    // Closes the file and leaves it as the partial file.
    void close();

    const std::filesystem::path& target() const { return target_; }
    std::filesystem::path partialPath() const;
    // What went wrong in the last failed append or commit, as the system says it.
    const std::string& error() const { return error_; }

private:
    SaveFile(std::filesystem::path target, FileOrder order, std::FILE* file)
        : target_(std::move(target)), order_(order), file_(file) {}

    std::filesystem::path target_;
    FileOrder order_;
    std::FILE* file_;
    std::string error_;
};

// A save file read for a card write.
struct LoadedCard {
    enum class Status { Loaded, CannotOpen, TooShort };
    Status status;
    CardImage image;  // kCardBytes in transfer order when Loaded
};

// Reads the first kCardBytes of `file` and converts them to transfer order. A file shorter
// than a card is refused without reading past its end.
LoadedCard LoadCardImage(const std::filesystem::path& file);
