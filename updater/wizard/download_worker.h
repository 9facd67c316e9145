// The download worker of updater's window: one download on a thread of its own, whose status
// the wizard's timer follows, and which the window can cancel.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "diagnostic_log/error_box.h"
#include "firmware/download/ftp_download.h"

inline constexpr int DL_RUNNING = 1;
inline constexpr int DL_OK = 2;
inline constexpr int DL_FAILED = 3;

class DownloadWorker {
public:
    DownloadWorker() = default;
    // Cancels a download still under way and waits for its worker.
    ~DownloadWorker() = default;
    DownloadWorker(const DownloadWorker&) = delete;
    DownloadWorker& operator=(const DownloadWorker&) = delete;

    // Runs FtpDownload on the worker: DL_RUNNING, then the download (a server that cannot be
    // reached is shown in a box without owner, from the worker), then DL_OK when the
    // information line named a firmware and DL_FAILED otherwise. A firmware fetched from the
    // server is kept in the firmware store at `storeFolder` (none: not kept) before the status
    // is published; why a store could not take it is published with the result.
    void Start(DownloadRequest request, diagnostic_log::BoxPresenter presenter,
               std::filesystem::path storeFolder = {});

    // Asks the download to stop at once, without waiting. A cancelled download shows no box,
    // keeps nothing in the store, leaves no firmware file of its own and publishes no status: it
    // stays DL_RUNNING (or 0), and the result, readable once Ended(), says `cancelled`.
    void RequestCancel() { thread_.request_stop(); }
    // Whether the worker has ended (or never started). The window waits for this rather than
    // joining: the worker may be waiting for a box that only the window's thread can show.
    bool Ended() const { return ended_.load(std::memory_order_acquire); }
    // RequestCancel, then waits for the worker to end.
    void Cancel();

    // 0 until the worker starts. Stored with release ordering after the result; loaded here
    // with acquire ordering, so the result may be read once it is DL_OK or DL_FAILED.
    int status() const { return status_.load(std::memory_order_acquire); }
    const DownloadResult& result() const { return result_; }
    // Why the firmware fetched could not be kept in the store; none when it was, or when there
    // was nothing to keep. Read like the result.
    const std::optional<std::string>& storeProblem() const { return storeProblem_; }

private:
    void Run(const DownloadRequest& request, const diagnostic_log::BoxPresenter& presenter,
             const std::filesystem::path& storeFolder, std::stop_token cancel);

    std::atomic<int> status_{0};
    std::atomic<bool> ended_{true};
    DownloadResult result_;
    std::optional<std::string> storeProblem_;
    std::jthread thread_;  // last: ends (cancelled) before the rest goes
};
