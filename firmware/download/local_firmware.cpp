/*
 * Turns an information file chosen on this computer into a firmware ready for programming, or into
 * a sentence saying why not. ReadInformationFile drives the steps in order: read the line, check
 * its fields, make sure the name stays in the same folder, then check the HEX file found there.
 * The first step that fails ends the run with its problem text, so the later checks can rely on
 * the earlier ones.
 */
#include "firmware/download/local_firmware.h"

#include <fstream>

#include "firmware/download/info_line.h"
#include "firmware/isp/hex_image.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& file) {
    return "\"" + file.filename().string() + "\"";
}

}  // namespace

std::optional<std::string> CheckInfoLine(std::string_view line, FirmwareInfo& info) {
    if (HoldsControlCharacters(line)) return "The information line holds control characters.";
    const InfoFields fields = ParseInfoLine(line);
    if (!fields.checksum) return "The information line names no checksum (0xNNNN).";
    if (!fields.firmware) return "The information line names no firmware file (.hex).";
    // Nothing is written to info before all checks have passed, so a refused line leaves the
    // caller's copy as it was.
    info.line = std::string(line);
    info.version = fields.version.value_or("");
    info.checksum = *fields.checksum;
    // An empty name is not reported here; IsPlainFileName refuses it later in ReadInformationFile.
    info.firmwareName = FirmwareFieldName(*fields.firmware).value_or("");
    return std::nullopt;
}

std::optional<std::string> ReadInfoFileLine(const fs::path& file, std::string& problem) {
    std::error_code error;
    // With an error code, status reports a missing file through its type instead of throwing. It
    // follows links, so a link to a regular file passes here, unlike in CheckFirmwareHex.
    if (!fs::is_regular_file(fs::status(file, error))) {
        problem = Quoted(file) + " is missing or not a plain file.";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        problem = Quoted(file) + " cannot be read.";
        return std::nullopt;
    }
    std::optional<std::string> line = ReadInfoLine(in);
    if (!line) problem = Quoted(file) + " is empty.";
    return line;
}

std::optional<std::string> CheckFirmwareHex(const fs::path& file) {
    std::error_code error;
    // symlink_status looks at the name itself, so a link is refused as not plain even when its
    // target is a good image.
    const fs::file_status status = fs::symlink_status(file, error);
    if (!fs::exists(status)) return "The firmware file " + Quoted(file) + " is missing.";
    if (!fs::is_regular_file(status)) {
        return "The firmware file " + Quoted(file) + " is not a plain file.";
    }
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size > kMaxFirmwareFileBytes) {
        return "The firmware file " + Quoted(file) + " is larger than " +
               std::to_string(kMaxFirmwareFileBytes / (1024 * 1024)) + " MiB.";
    }
    // The file is read whole here, so this comes after the type and size checks.
    const firmware::HexImage image =
        firmware::ReadHexImage(file, job::NullLog(), firmware::SkippedLines::Quiet);
    switch (image.status) {
        case firmware::HexImage::Status::CannotOpen:
            return "The firmware file " + Quoted(file) + " cannot be read.";
        case firmware::HexImage::Status::Unreadable:
            return "The firmware file " + Quoted(file) + ", line " + std::to_string(image.line) +
                   ": " + image.error + ".";
        case firmware::HexImage::Status::Ok:
            break;
    }
    // Programming nothing would only erase the application.
    if (image.bytes.empty()) return "The firmware file " + Quoted(file) + " holds no data.";
    return std::nullopt;
}

bool IsPlainFileName(std::string_view name) {
    // "." and ".." hold no separator, so the search below would let them through; it refuses names
    // such as "sub/fw.hex", "..\fw.hex" and "C:fw.hex" on every platform.
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\:") == std::string_view::npos;
}

LocalFirmwareResult ReadInformationFile(const fs::path& infoFile) {
    LocalFirmwareResult result;
    const std::optional<std::string> line = ReadInfoFileLine(infoFile, result.problem);
    if (!line) return result;
    // A firmware image carries no checksum of its own that could be trusted.
    if (line->starts_with(':')) {
        result.problem = Quoted(infoFile) +
                         " is a firmware image. Choose the information file that comes with it: "
                         "its line names the checksum the converter must report.";
        return result;
    }
    // Filled in step by step and moved into the result only at the end, so a result with a problem
    // holds no half-checked firmware.
    LocalFirmware firmware;
    if (std::optional<std::string> problem = CheckInfoLine(*line, firmware.info)) {
        result.problem = std::move(*problem);
        return result;
    }
    if (!IsPlainFileName(firmware.info.firmwareName)) {
        result.problem = "The firmware file must lie beside the information file; \"" +
                         firmware.info.firmwareName + "\" does not.";
        return result;
    }
    firmware.hexFile = infoFile.parent_path() / firmware.info.firmwareName;
    if (std::optional<std::string> problem = CheckFirmwareHex(firmware.hexFile)) {
        result.problem = std::move(*problem);
        return result;
    }
    result.firmware = std::move(firmware);
    return result;
}
