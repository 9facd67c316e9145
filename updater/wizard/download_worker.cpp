#include "updater/wizard/download_worker.h"

#include "firmware/download/firmware_store.h"

void DownloadWorker::Start(DownloadRequest request, diagnostic_log::BoxPresenter presenter,
                           std::filesystem::path storeFolder) {
    ended_.store(false, std::memory_order_relaxed);
    thread_ = std::jthread([this, request = std::move(request), presenter = std::move(presenter),
                            storeFolder = std::move(storeFolder)](std::stop_token cancel) {
        Run(request, presenter, storeFolder, cancel);
        ended_.store(true, std::memory_order_release);
    });
}

void DownloadWorker::Run(const DownloadRequest& request,
                         const diagnostic_log::BoxPresenter& presenter,
                         const std::filesystem::path& storeFolder, std::stop_token cancel) {
    status_.store(DL_RUNNING, std::memory_order_release);
    DownloadResult result = FtpDownload(request, {}, cancel);
    if (result.cancelled) {
        result_ = std::move(result);
        return;
    }
    if (result.connectionError && !cancel.stop_requested()) {
        presenter({diagnostic_log::BoxIcon::Error, "", *result.connectionError, false});
    }
    if (result.found && !request.localFiles && !storeFolder.empty()) {
        // The store checks what it is given; a firmware that did not arrive is not kept.
        storeProblem_ =
            FirmwareStore(storeFolder)
                .Add(result.infoLine, result.firmware, std::chrono::system_clock::now());
    }
    result_ = std::move(result);
    status_.store(result_.found ? DL_OK : DL_FAILED, std::memory_order_release);
}

void DownloadWorker::Cancel() {
    RequestCancel();
    if (thread_.joinable()) thread_.join();
}
