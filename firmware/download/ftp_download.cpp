#include "firmware/download/ftp_download.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>

#include "diagnostic_log/words.h"
#include "firmware/download/download_words.h"
#include "firmware/download/ftp_session.h"
#include "firmware/download/info_line.h"
#include "firmware/download/new_file.h"

namespace firmware {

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

job::Result<Download> FtpDownload(const DownloadRequest& request, const job::Context& context,
                                  const diagnostic_log::BoxPresenter& tell) {
    const std::filesystem::path& folder = request.folder;
    const std::string infoName = request.InfoFileName();
    const job::CancelToken& cancel = context.cancel;
    // Nothing found, because of `failure` while the download was doing `step`.
    const auto fail = [&](DownloadFailure failure, std::string step) {
        job::Error error = TellDownloadFailure(failure, request, tell);
        error.Within(std::move(step)).Within("downloading the firmware");
        return error;
    };
    // Cancelled while doing `step`: it ends as a failure does.
    const auto cancelled = [&](std::string step) {
        DeleteInfoFiles(folder);
        return fail(DownloadFailure::Cancelled, std::move(step));
    };

    FtpSession session(request.limits, cancel);
    const Fetcher fetch{session, request.limits.maxFileBytes, context.progress};
    if (!request.localFiles) {
        DeleteInfoFiles(folder);
        const std::optional<FtpServerAddress> address = ParseFtpHost(request.server);
        if (!address) {
            return fail(DownloadFailure::BadServerSetting, "reading the firmware server setting");
        }
        const std::string connecting = "connecting to " + request.server;
        const std::optional<std::string> refused = session.Connect(*address);
        if (cancel.stop_requested()) return cancelled(connecting);
        if (refused) {
            // The platform's own words are for the log; the player is told what to do.
            context.Log({diagnostic_log::words::kDownload, job::LogKind::Error,
                         connecting + ": " + *refused});
            return fail(DownloadFailure::Unreachable, connecting);
        }
        // Not checked: a missing information file shows when it is opened below.
        fetch(DownloadStage::InformationFile, std::string(kRemoteInfoFolder) + infoName,
              folder / infoName);
        if (cancel.stop_requested()) return cancelled("fetching " + infoName);
    }

    std::optional<std::string> line;
    if (std::ifstream info(folder / infoName, std::ios::binary); info) line = ReadInfoLine(info);
    const InfoFields fields = line ? ParseInfoLine(*line) : InfoFields{};
    Download download{line.value_or(""), fields.version, fields.checksum,
                      folder / kFirmwareFileName};

    std::optional<DownloadFailure> missing;
    if (!line) {
        missing = DownloadFailure::InfoMissing;
    } else if (!fields.firmware) {
        missing = DownloadFailure::NoFirmwareNamed;
    } else if (!request.localFiles) {
        if (const std::optional<std::string> path = FirmwareFieldName(*fields.firmware)) {
            // Not checked: a missing "tmp.hex" is reported when the image is loaded.
            const bool fetched = fetch(DownloadStage::Firmware, *path, download.firmware);
            if (cancel.stop_requested()) {
                std::error_code ignored;
                if (fetched) std::filesystem::remove(download.firmware, ignored);
                return cancelled("fetching the firmware");
            }
        } else {
            missing = DownloadFailure::ControlCharacter;
        }
    }

    if (!request.localFiles) {
        if (!missing) {
            std::error_code ignored;
            std::filesystem::remove(folder / kInfoFileName, ignored);  // the beta copy stays
        } else {
            DeleteInfoFiles(folder);
        }
    }
    if (missing) return fail(*missing, "reading " + infoName);
    return download;
}

}  // namespace firmware
