// The firmware information file: one line of comma-separated fields, recognised by content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace firmware {

// Only this much of the first line is read.
inline constexpr std::size_t kMaxInfoLineLength = 511;
// FTP_HEX_VER holds this many characters; a longer version field is cut to this length.
inline constexpr std::size_t kMaxVersionLength = 11;

// What one line names. A field that was not found stays empty; a later field of the same
// kind replaces an earlier one.
struct InfoFields {
    std::optional<std::string> version;     // begins with "v" or "V", at most 11 characters
    std::optional<std::uint32_t> checksum;  // at most 0xFFFF
    std::optional<std::string> firmware;    // exactly as written, a trailing line end included
};

// Reads the first line of an open file (opened in binary): up to and including its line feed, at
// most kMaxInfoLineLength characters. None when the file is empty. Bytes are kept as they are, NUL
// included.
std::optional<std::string> ReadInfoLine(std::istream& file);

// Scans the fields in order. Only commas separate; empty fields are skipped. Per field:
// a first character "v"/"V" makes it the version; else "0x"/"0X" anywhere makes it the
// checksum, read from the up to four hex digits after the field's first two characters
// (none: the checksum is left as it was); else ".hex"/".HEX"/".Hex" anywhere makes it the
// firmware name and ends the scan.
InfoFields ParseInfoLine(std::string_view line);

// Whether `text`, without a trailing line end (LF or CR LF), holds a control character.
bool HoldsControlCharacters(std::string_view text);

// The firmware field as a file name: a trailing line end (LF or CR LF) is not part of it. None
// when the name holds any other control character.
std::optional<std::string> FirmwareFieldName(std::string_view field);

}  // namespace firmware
