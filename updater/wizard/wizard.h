// The update wizard's controller: the timer that follows the download and looks for the boot
// loader, the wizard button's commands (the update sequence, "Confirm", "FINISH") and the exit
// procedure. Everything runs on the window's thread except the download worker.
#pragma once

#include <array>

// g_failCode: why the failure screen is shown; set when the download fails, never reset.
inline constexpr int FAIL_NETWORK = -1001;
extern int g_failCode;
// The state the timer last repainted for.
extern int g_lastPainted;
// 1 while a tick's look for the boot loader runs, and from when it is found until "Confirm".
extern int g_probeHold;
// 1 once the timer has seen the converter as a controller (VIDPID_MS_PAD); cleared when the
// boot loader is found.
extern int g_padSeen;
// 1 once the user has been told that the system denies access to the converter; never reset.
extern int g_accessDeniedTold;

// The temporary files of the working folder, always deleted together and in this order.
inline constexpr std::array<const char*, 7> TEMP_FILES{".//tmp.hex",  ".//upg.txt",  ".//bad.txt",
                                                       ".//bad2.txt", ".//tmpa.hex", ".//tmpb.hex",
                                                       ".//newid.txt"};
// Deletes them; a file that is absent or cannot be deleted is passed over.
void DeleteTempFiles();

// Starts the download worker (DownloadThreadProc); nobody waits for it.
void StartDownloadWorker();

// The wizard timer's tick.
void OnTimer();
// Command 1007, the wizard button: START (the update sequence), "Confirm" or "FINISH".
void OnBnClickedWizard();
// Command 2 (the close box, Esc): ends the program on the connect, failure and completion
// screens; ignored during the download and the update sequence.
void ExitWizard();
