#include "firmware/download/ftp_download.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>

#include "firmware/download/ftp_session.h"
#include "firmware/download/info_line.h"
#include "firmware/download/new_file.h"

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

// Downloads files of the session into local ones, at most `maxBytes` of each, telling `progress`
// of every piece.
struct Fetcher {
    FtpSession& session;
    std::uint64_t maxBytes;
    const job::ProgressSink& progress;

    // Downloads the file at `serverPath` into `local`. An existing local file (or link) is left
    // alone and nothing is fetched; a failed or cut-off transfer leaves no local file. Returns
    // whether the file was stored.
    bool operator()(DownloadStage stage, std::string_view serverPath,
                    const std::filesystem::path& local) const {
        if (serverPath.empty() || serverPath.ends_with('/')) return false;  // names a folder
        std::FILE* file = CreateNewFile(local);
        if (file == nullptr) return false;
        std::uint64_t received = 0;
        const bool retrieved =
            session.Retrieve(std::string(serverPath), [&](std::span<const char> bytes) {
                received += bytes.size();
                if (received > maxBytes) return false;
                if (progress) {
                    progress({static_cast<int>(stage), static_cast<unsigned>(received), 0});
                }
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
};

}  // namespace

std::optional<FtpServerAddress> ParseFtpHost(std::string_view setting) {
    FtpServerAddress address;
    std::string_view host = setting;
    if (const std::size_t colon = setting.find(':'); colon != std::string_view::npos) {
        host = setting.substr(0, colon);
        const std::string_view port = setting.substr(colon + 1);
        const auto [end, error] =
            std::from_chars(port.data(), port.data() + port.size(), address.port);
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

DownloadResult FtpDownload(const DownloadRequest& request, const job::ProgressSink& progress,
                           job::CancelToken cancel) {
    const std::filesystem::path& folder = request.folder;
    const std::string infoName = request.beta ? kBetaInfoFileName : kInfoFileName;
    DownloadResult result;
    result.firmware = folder / kFirmwareFileName;
    // Nothing found, because of `what` while the download was doing `step`.
    const auto fail = [&](job::ErrorKind kind, std::string what, std::string step) {
        result.found = false;
        result.error = job::Error(kind, std::move(what));
        result.error->Within(std::move(step)).Within("downloading the firmware");
        return std::move(result);
    };
    // Cancelled while doing `step`: it ends as a failure does.
    const auto cancelled = [&](std::string step) {
        result.cancelled = true;
        DeleteInfoFiles(folder);
        return fail(job::ErrorKind::Cancelled, "cancelled", std::move(step));
    };

    FtpSession session(request.limits, cancel);
    const Fetcher fetch{session, request.limits.maxFileBytes, progress};
    if (!request.localFiles) {
        DeleteInfoFiles(folder);
        const std::optional<FtpServerAddress> address = ParseFtpHost(request.server);
        if (!address) {
            result.connectionError =
                "The firmware server setting TESSEL_FTP_HOST is not \"host\" or \"host:port\": "
                "\"" +
                request.server + "\"";
            return fail(job::ErrorKind::Network, *result.connectionError,
                        "reading the firmware server setting");
        }
        const std::string connecting = "connecting to " + request.server;
        const std::optional<std::string> refused = session.Connect(*address);
        if (cancel.stop_requested()) return cancelled(connecting);
        if (refused) {
            result.connectionError = refused;
            return fail(job::ErrorKind::Network, *refused, connecting);
        }
        // Not checked: a missing information file shows when it is opened below.
        fetch(DownloadStage::InformationFile, std::string(kRemoteInfoFolder) + infoName,
              folder / infoName);
        if (cancel.stop_requested()) return cancelled("fetching " + infoName);
    }

    std::optional<std::string> line;
    if (std::ifstream info(folder / infoName, std::ios::binary); info) line = ReadInfoLine(info);
    const InfoFields fields = line ? ParseInfoLine(*line) : InfoFields{};
    result.infoLine = line.value_or("");
    result.version = fields.version;
    result.checksum = fields.checksum;

    std::optional<std::string> missing;
    if (!line) {
        missing = "the information file is missing or empty";
    } else if (!fields.firmware) {
        missing = "the information line names no firmware file";
    }
    result.found = !missing;
    if (result.found && !request.localFiles) {
        if (const std::optional<std::string> path = FirmwareFieldName(*fields.firmware)) {
            // Not checked: a missing "tmp.hex" is reported when the image is loaded.
            const bool fetched = fetch(DownloadStage::Firmware, *path, result.firmware);
            if (cancel.stop_requested()) {
                std::error_code ignored;
                if (fetched) std::filesystem::remove(result.firmware, ignored);
                return cancelled("fetching the firmware");
            }
        } else {
            missing = "the firmware's name holds a control character";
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
    // Local files that are missing are the player's; a server's are the server's.
    const job::ErrorKind missingKind =
        request.localFiles ? job::ErrorKind::File : job::ErrorKind::Network;
    if (missing) return fail(missingKind, *missing, "reading " + infoName);
    return result;
}
