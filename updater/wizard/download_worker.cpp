#include "updater/wizard/download_worker.h"

DownloadWorker::~DownloadWorker() {
    // The window cannot close while the download runs, so this never waits long.
    if (thread_.joinable()) thread_.join();
}

void DownloadWorker::Start(DownloadRequest request, BoxPresenter presenter) {
    thread_ = std::thread([this, request = std::move(request), presenter = std::move(presenter)] {
        status_.store(DL_RUNNING, std::memory_order_release);
        DownloadResult result = FtpDownload(request);
        if (result.connectionError) {
            presenter({BoxIcon::Error, "", *result.connectionError, false});
        }
        result_ = std::move(result);
        status_.store(result_.found ? DL_OK : DL_FAILED, std::memory_order_release);
    });
}
