// Card files and single-save files on disk, for the card file system: read whole into memory,
// and changed only through a complete replacement (SaveFile's partial file, then a rename).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "card/save_file.h"
#include "vmufs/card.h"
#include "vmufs/save_formats.h"

// The card file system's name for a save file's order: .vmu and .bin hold flash order, every
// other file the converter's word-reversed order.
vmufs::ByteOrder CardByteOrder(FileOrder order);
vmufs::ByteOrder CardByteOrderFor(const std::filesystem::path& file);

struct LoadedCardFile {
    std::optional<vmufs::Card> card;
    std::string error;  // why the file could not be read as a card
};

// Reads a whole card file (131,072 bytes) and lists it, checking its order against its name.
LoadedCardFile LoadCardFile(const std::filesystem::path& file);

// Writes `bytes` as `file`, replacing it only once all of them are written. False, with the
// system's reason in `error`, when that failed; an earlier file is then left as it was.
bool ReplaceFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                 std::string& error);

// Writes a changed card back in the byte order it was read in.
bool StoreCardFile(const std::filesystem::path& file, const vmufs::Card& card, std::string& error);

// A .dci file, or a .vms file with the .vmi of the same name beside it if there is one.
vmufs::ParsedSave ReadSaveFile(const std::filesystem::path& file, const vmufs::DateTime& now);

// The files an export to `file` writes: `file`, and beside a .vms file its .vmi.
std::vector<std::filesystem::path> ExportedFiles(const std::filesystem::path& file);

// The files to export several saves to, from the ones chosen: a .vms file's name made a
// resource name, and a name that another file of the same export already takes (compared
// without regard to case, as most file systems do) given "-2", "-3", ... at its end.
std::vector<std::filesystem::path> DistinctExportFiles(
    const std::vector<std::filesystem::path>& chosen);

// What to do with a file an export finds in its way.
enum class ExistingFiles { Keep, Replace };
enum class ExportResult { Written, FileExists, Failed };

// Writes one save as `file`: a .dci file, or a .vms file with its .vmi beside it, which names
// the .vms by its stem (a resource name) and is written with it as one: both or neither. With
// Keep, nothing is written when one of the files exists (FileExists, named in `error`).
ExportResult ExportSaveFile(const vmufs::Card& card, const vmufs::Save& save,
                            const std::filesystem::path& file, ExistingFiles existing,
                            std::string& error);

// Whether `file` names a kind of save file: ".dci", ".vms" or ".vmi", in any case.
bool IsDciFile(const std::filesystem::path& file);
bool IsVmsFile(const std::filesystem::path& file);
bool IsVmiFile(const std::filesystem::path& file);
// The .vms file that the .vmi file `vmi` describes: the one of the same name beside it.
std::filesystem::path VmsBeside(const std::filesystem::path& vmi);
