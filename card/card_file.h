// Card files and single-save files on disk, for the card file system: read whole into memory,
// and changed only through a complete replacement (a staged file, then a rename).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "card/save_file.h"
#include "job/job.h"
#include "vmufs/card.h"
#include "vmufs/save_formats.h"
#include "vmufs/timestamp.h"

namespace card {

// The card file system's name for a save file's order: .vmu and .bin hold flash order, every
// other file the converter's word-reversed order.
vmufs::ByteOrder CardByteOrder(FileOrder order);
vmufs::ByteOrder CardByteOrderFor(const std::filesystem::path& file);

// Reads a whole card file (131,072 bytes) and lists it, checking its order against its name;
// a File error when it is no card image.
job::Result<vmufs::Card> LoadCardFile(const std::filesystem::path& file);

// A file as the card panel lists it: a card file as LoadCardFile reads it, or a save file (a .dci,
// a .vms with its .vmi, or the .vmi beside a .vms) as a card formatted at `now` that holds that
// save alone; a File error with the reason when it is neither.
job::Result<vmufs::Card> LoadListedFile(const std::filesystem::path& file,
                                        const vmufs::DateTime& now);

// Writes `bytes` as `file`, replacing it only once all of them are written; an earlier file is
// left as it was when that failed.
job::Result<job::Done> ReplaceFile(const std::filesystem::path& file,
                                   std::span<const std::uint8_t> bytes);

// Writes a changed card back in the byte order it was read in.
job::Result<job::Done> StoreCardFile(const std::filesystem::path& file, const vmufs::Card& card);

// A .dci file, or a .vms file with the .vmi of the same name beside it if there is one; a File
// error when it is no save. A save without its own date is dated `now`.
job::Result<vmufs::SaveData> ReadSaveFile(const std::filesystem::path& file,
                                          const vmufs::DateTime& now);

// Whether `file` names a kind of save file: ".dci", ".vms" or ".vmi", in any case.
bool IsDciFile(const std::filesystem::path& file);
bool IsVmsFile(const std::filesystem::path& file);
bool IsVmiFile(const std::filesystem::path& file);
// A save file of any of the three kinds, which holds one save and no card.
bool IsSaveFile(const std::filesystem::path& file);
// The .vmi beside a .vms file: same name, the extension in the same case.
std::filesystem::path VmiBeside(const std::filesystem::path& vms);
// The .vms file that the .vmi file `vmi` describes: the one of the same name beside it.
std::filesystem::path VmsBeside(const std::filesystem::path& vmi);

}  // namespace card
