// The firmware information file: its first line as read from the file, and the fields found in
// it, over any file content.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "firmware/download/info_line.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace firmware;

bool NamesFirmware(std::string_view field) {
    for (std::string_view suffix : {".hex", ".HEX", ".Hex"}) {
        if (field.find(suffix) != std::string_view::npos) return true;
    }
    return false;
}

void CheckFields(const InfoFields& fields) {
    if (fields.version) {
        FUZZ_CHECK(!fields.version->empty());
        FUZZ_CHECK(fields.version->size() <= kMaxVersionLength);
        FUZZ_CHECK((*fields.version)[0] == 'v' || (*fields.version)[0] == 'V');
        FUZZ_CHECK(fields.version->find(',') == std::string::npos);
    }
    if (fields.checksum) FUZZ_CHECK(*fields.checksum <= 0xFFFF);
    if (fields.firmware) {
        FUZZ_CHECK(NamesFirmware(*fields.firmware));
        FUZZ_CHECK(fields.firmware->find(',') == std::string::npos);
        FUZZ_CHECK(fields.firmware->size() <= kMaxInfoLineLength);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckFields(ParseInfoLine(text));

    // The line as the download reads it from the stored file.
    std::istringstream file{std::string(text)};
    const std::optional<std::string> line = ReadInfoLine(file);
    if (!line) return 0;
    FUZZ_CHECK(!line->empty() && line->size() <= kMaxInfoLineLength);
    FUZZ_CHECK(text.starts_with(*line));
    const std::size_t feed = line->find('\n');
    FUZZ_CHECK(feed == std::string::npos || feed + 1 == line->size());
    CheckFields(ParseInfoLine(*line));
    return 0;
}
