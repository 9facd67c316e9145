// The download worker and the status it publishes to the wizard.
#pragma once

#include <atomic>

inline constexpr int DL_RUNNING = 1;
inline constexpr int DL_OK = 2;
inline constexpr int DL_FAILED = 3;

// 0 until the worker starts. The worker stores it with release ordering after FTP_HEX_VER and
// CKSUM_FROMFTP; load it with acquire ordering before reading those two.
extern std::atomic<int> g_downloadStatus;

// The worker's routine: DL_RUNNING, then FtpDownload, then DL_OK for 1 and DL_FAILED otherwise.
void DownloadThreadProc();
