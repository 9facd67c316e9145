// The download as updater's window runs it: the firmware fetched, then kept in the firmware
// store before the window hears of it. Qt-free; run through the window's job host.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "diagnostic_log/error_box.h"
#include "firmware/download/ftp_download.h"
#include "job/job.h"

namespace updater {

struct FetchedFirmware {
    firmware::Download download;
    // Why the firmware fetched could not be kept in the store; none when it was, or when there
    // was nothing to keep.
    std::optional<std::string> storeProblem;
};

// FtpDownload on `request` (a server that cannot be reached told through `tell`), and a
// firmware fetched from the server kept in the firmware store at `storeFolder` (none: not kept).
// A cancelled download keeps nothing in the store.
job::Result<FetchedFirmware> DownloadFirmware(const firmware::DownloadRequest& request,
                                              const std::filesystem::path& storeFolder,
                                              const job::Context& context,
                                              const diagnostic_log::BoxPresenter& tell);

}  // namespace updater
