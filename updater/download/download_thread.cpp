/*
 * Runs one download to its end, storing the running status before it and the outcome after it.
 */
#include "updater/download/download_thread.h"

#include "updater/download/ftp_download.h"

std::atomic<int> g_downloadStatus{0};

void DownloadThreadProc() {
    g_downloadStatus.store(DL_RUNNING, std::memory_order_release);
    const int result = FtpDownload();
    g_downloadStatus.store(result == 1 ? DL_OK : DL_FAILED, std::memory_order_release);
}
