/*
 * Reads one capped line from a stream and sorts its comma-separated fields into version, checksum
 * and firmware name by what they contain, not by their position. The functions share no state: the
 * line from ReadInfoLine goes to ParseInfoLine, and the firmware field found there goes to
 * FirmwareFieldName, which takes off the line end that parsing leaves on.
 */
#include "firmware/download/info_line.h"

#include <algorithm>
#include <cctype>

namespace firmware {

namespace {

bool ContainsAny(std::string_view field, std::initializer_list<std::string_view> needles) {
    for (std::string_view needle : needles) {
        if (field.find(needle) != std::string_view::npos) return true;
    }
    return false;
}

// Up to four hex digits at the start of `digits`; none if it does not start with one.
std::optional<std::uint32_t> ReadChecksumDigits(std::string_view digits) {
    std::uint32_t value = 0;
    std::size_t count = 0;
    while (count < 4 && count < digits.size() &&
           std::isxdigit(static_cast<unsigned char>(digits[count]))) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(digits[count])));
        // For "3A7C" the value grows 3, 3A, 3A7, 3A7C; a digit after the fourth is left unread, so
        // the result cannot pass 0xFFFF.
        value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++count;
    }
    if (count == 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> ReadInfoLine(std::istream& file) {
    std::string line;
    char c = 0;
    // The length is tested first, so a character past the cap is not taken from the stream.
    while (line.size() < kMaxInfoLineLength && file.get(c)) {
        line.push_back(c);
        if (c == '\n') break;
    }
    if (line.empty()) return std::nullopt;
    return line;
}

InfoFields ParseInfoLine(std::string_view line) {
    line = line.substr(0, kMaxInfoLineLength);
    InfoFields fields;
    std::size_t start = 0;
    // With <= a line ending in a comma still yields its last, empty field; start then becomes size
    // + 1 and the loop ends.
    while (start <= line.size()) {
        std::size_t end = line.find(',', start);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view field = line.substr(start, end - start);
        start = end + 1;
        if (field.empty()) continue;

        if (field[0] == 'v' || field[0] == 'V') {
            fields.version = std::string(field.substr(0, kMaxVersionLength));
        } else if (ContainsAny(field, {"0x", "0X"})) {
            if (const auto value = ReadChecksumDigits(field.substr(2))) fields.checksum = value;
        } else if (ContainsAny(field, {".hex", ".HEX", ".Hex"})) {
            fields.firmware = std::string(field);
            break;
        }
    }
    return fields;
}

namespace {

std::string_view WithoutLineEnd(std::string_view text) {
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
        // A CR goes only together with an LF; alone it stays and counts as a control character.
        if (text.ends_with('\r')) text.remove_suffix(1);
    }
    return text;
}

}  // namespace

bool HoldsControlCharacters(std::string_view text) {
    return std::ranges::any_of(WithoutLineEnd(text), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::optional<std::string> FirmwareFieldName(std::string_view field) {
    if (HoldsControlCharacters(field)) return std::nullopt;
    return std::string(WithoutLineEnd(field));
}

}  // namespace firmware
