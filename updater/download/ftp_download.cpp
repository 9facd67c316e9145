#include "updater/download/ftp_download.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>

#include "updater/download/ftp_session.h"
#include "updater/download/info_line.h"
#include "updater/download/new_file.h"

namespace {

// ASCII only, whatever locale the program runs in.
bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHostCharacter(char c) {
    return IsAsciiAlnum(c) || c == '.' || c == '-' || c == '_';
}

void DeleteInfoFiles(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove(folder / kInfoFileName, ignored);
    std::filesystem::remove(folder / kBetaInfoFileName, ignored);
}

// Downloads the file at `serverPath` into `local`, at most `maxBytes` of it. An existing local
// file (or link) is left alone and nothing is fetched; a failed or cut-off transfer leaves no
// local file. Returns whether the file was stored.
bool Fetch(FtpSession& session, std::string_view serverPath, const std::filesystem::path& local,
           std::uint64_t maxBytes) {
    if (serverPath.empty() || serverPath.ends_with('/')) return false;  // names a folder
    std::FILE* file = CreateNewFile(local);
    if (file == nullptr) return false;
    std::uint64_t received = 0;
    const bool retrieved =
        session.Retrieve(std::string(serverPath), [&](std::span<const char> bytes) {
            received += bytes.size();
            if (received > maxBytes) return false;
            return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        });
    const bool written = std::fclose(file) == 0;
    if (!retrieved || !written) {
        std::error_code ignored;
        std::filesystem::remove(local, ignored);
        return false;
    }
    return true;
}

}  // namespace

std::optional<FtpServerAddress> ParseFtpHost(std::string_view setting) {
    FtpServerAddress address;
    std::string_view host = setting;
    if (const std::size_t colon = setting.find(':'); colon != std::string_view::npos) {
        host = setting.substr(0, colon);
        const std::string_view port = setting.substr(colon + 1);
        const auto [end, error] =
            std::from_chars(port.data(), port.data() + port.size(), address.port);
        // The whole text after the first colon must be the number: "host:80:90" stops at the
        // second colon and is refused, and "host:70000" parses but is out of range.
        if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
            !std::isdigit(static_cast<unsigned char>(port[0])) || address.port < 1 ||
            address.port > 65535) {
            return std::nullopt;
        }
    }
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
        if (!IsHostCharacter(c)) return std::nullopt;
    }
    address.host = std::string(host);
    return address;
}

std::string FtpHostSetting() {
    const char* value = std::getenv("TESSEL_FTP_HOST");
    return value != nullptr && value[0] != '\0' ? value : TESSEL_FTP_HOST_DEFAULT;
}

DownloadResult FtpDownload(const DownloadRequest& request) {
    const std::filesystem::path& folder = request.folder;
    const char* infoName = request.beta ? kBetaInfoFileName : kInfoFileName;
    DownloadResult result;
    result.firmware = folder / kFirmwareFileName;

    const std::uint64_t maxBytes = request.limits.maxFileBytes;
    FtpSession session(request.limits);
    if (!request.localFiles) {
        DeleteInfoFiles(folder);
        const std::optional<FtpServerAddress> address = ParseFtpHost(request.server);
        result.connectionError =
            address ? session.Connect(*address)
                    : "The firmware server setting TESSEL_FTP_HOST is not \"host\" or "
                      "\"host:port\": \"" +
                          request.server + "\"";
        if (result.connectionError) return result;
        // Not checked: a missing information file shows when it is opened below.
        Fetch(session, std::string(kRemoteInfoFolder) + infoName, folder / infoName, maxBytes);
    }

    std::optional<std::string> line;
    if (std::ifstream info(folder / infoName, std::ios::binary); info) line = ReadInfoLine(info);
    const InfoFields fields = line ? ParseInfoLine(*line) : InfoFields{};
    result.infoLine = line.value_or("");
    result.version = fields.version;
    result.checksum = fields.checksum;

    result.found = fields.firmware.has_value();
    if (result.found && !request.localFiles) {
        if (const std::optional<std::string> path = FirmwareFieldName(*fields.firmware)) {
            // Not checked: a missing "tmp.hex" is reported when the image is loaded.
            Fetch(session, *path, result.firmware, maxBytes);
        } else {
            result.found = false;
        }
    }

    if (!request.localFiles) {
        if (result.found) {
            std::error_code ignored;
            std::filesystem::remove(folder / kInfoFileName, ignored);  // the beta copy stays
        } else {
            DeleteInfoFiles(folder);
        }
    }
    return result;
}
