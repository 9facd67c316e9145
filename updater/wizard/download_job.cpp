#include "updater/wizard/download_job.h"

#include <chrono>

#include "firmware/download/firmware_store.h"

namespace updater {

job::Result<FetchedFirmware> DownloadFirmware(const firmware::DownloadRequest& request,
                                              const std::filesystem::path& storeFolder,
                                              const job::Context& context,
                                              const diagnostic_log::BoxPresenter& tell) {
    job::Result<firmware::Download> downloaded = firmware::FtpDownload(request, context, tell);
    if (!downloaded) return std::move(downloaded.error());
    FetchedFirmware fetched{std::move(downloaded).value(), std::nullopt};
    if (!request.localFiles && !storeFolder.empty()) {
        // The store checks what it is given; a firmware that did not arrive is not kept.
        fetched.storeProblem = firmware::FirmwareStore(storeFolder)
                                   .Add(fetched.download.infoLine, fetched.download.firmware,
                                        std::chrono::system_clock::now());
    }
    return fetched;
}

}  // namespace updater
