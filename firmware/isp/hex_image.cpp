#include "firmware/isp/hex_image.h"

#include <fstream>

#include "diagnostic_log/words.h"

namespace firmware {

namespace {

// Character positions (0-based) of a record: ':', byte count, address, type, data.
constexpr std::size_t kCountAt = 1;
constexpr std::size_t kTypeAt = 7;
constexpr std::size_t kDataAt = 9;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte written as two hex digits at `at`, or -1.
int HexByte(const std::string& line, std::size_t at) {
    const int high = HexDigit(line[at]);
    const int low = HexDigit(line[at + 1]);
    return high < 0 || low < 0 ? -1 : high << 4 | low;
}

// One line as a text-mode stream yields it: CR LF read as LF, the line feed kept. False at the
// end of the file. A line is read no further than what shows it to be longer than
// kMaxHexLineLength, and `bytesRead` counts what was taken from the file.
bool ReadLine(std::streambuf& in, std::string& line, std::uintmax_t& bytesRead) {
    line.clear();
    // Read this far, a line is too long whatever follows (a CR before its LF is dropped).
    constexpr std::size_t kEnough = kMaxHexLineLength + 2;
    bool ended = false;
    using Traits = std::char_traits<char>;
    for (Traits::int_type c = in.sbumpc(); c != Traits::eof(); c = in.sbumpc()) {
        ++bytesRead;
        if (c == '\n') {
            ended = true;
            break;
        }
        line += Traits::to_char_type(c);
        if (line.size() == kEnough) return true;
    }
    if (!ended && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (ended) line += '\n';
    return true;
}

HexImage Unreadable(std::size_t line, std::string error) {
    HexImage image;
    image.status = HexImage::Status::Unreadable;
    image.line = line;
    image.error = std::move(error);
    return image;
}

bool IsDataRecord(const std::string& line) {
    return line.size() > kTypeAt + 1 && line[kTypeAt] == '0' && line[kTypeAt + 1] == '0';
}

}  // namespace

HexImage ReadHexImage(const std::filesystem::path& file, job::LogSink& log, SkippedLines skipped) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        HexImage image;
        image.status = HexImage::Status::CannotOpen;
        return image;
    }
    HexImage image;
    std::string line;
    std::uintmax_t bytesRead = 0;
    for (std::size_t number = 1; ReadLine(*in.rdbuf(), line, bytesRead); ++number) {
        if (line.size() > kMaxHexLineLength) {
            return Unreadable(number,
                              "longer than " + std::to_string(kMaxHexLineLength) + " characters");
        }
        if (bytesRead > kMaxHexFileBytes) {
            return Unreadable(number, "the file goes on beyond " +
                                          std::to_string(kMaxHexFileBytes / (1024 * 1024)) +
                                          " MiB");
        }
        if (!IsDataRecord(line)) {
            if (skipped == SkippedLines::Quiet) continue;
            log.Take({diagnostic_log::words::kProgramming, job::LogKind::Skipped,
                      "line: " + line + "=> This line is no data, skip"});
            continue;
        }
        const int count = HexByte(line, kCountAt);
        if (count < 0) return Unreadable(number, "the byte count is not a hexadecimal number");
        if (line.size() < kDataAt + 2 * static_cast<std::size_t>(count)) {
            return Unreadable(number, "the byte count is longer than the line");
        }
        if (image.bytes.size() + static_cast<std::size_t>(count) > kMaxImageSize) {
            return Unreadable(number,
                              "the image grows beyond " + std::to_string(kMaxImageSize) + " bytes");
        }
        for (int i = 0; i < count; ++i) {
            const int byte = HexByte(line, kDataAt + 2 * static_cast<std::size_t>(i));
            if (byte < 0) return Unreadable(number, "a data byte is not a hexadecimal number");
            image.bytes.push_back(static_cast<std::uint8_t>(byte));
        }
    }
    return image;
}

}  // namespace firmware
