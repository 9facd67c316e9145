// The hidden service commands of updater's window, each a job of its own: single frames to the
// converter's application side, mode switches, the restart from the boot loader, identification
// and packet-number synchronisation. Each logs under the tag the log has always shown (the
// window's handler of old), tells the player what the window shows through `tell` (in the words
// of device_words.h), and ends each of its waits that depend on the converter at its next step
// once the context asks it to stop; the short commands run to their end.
#pragma once

#include "diagnostic_log/error_box.h"
#include "firmware/device/updater_device.h"
#include "job/job.h"

namespace firmware {

// The model-code frame to the application, which is looked for 21 times, a second apart; the
// handle stays open. ("S t a r t  B", logged as OnBnClickedOk.)
job::Result<job::Done> SendModelCode(UpdaterDevice& device, const job::Context& context,
                                     const diagnostic_log::BoxPresenter& tell);
// Mode 0x30 once the application's mode report allows it, then the wait for the converter to
// come back as a Microsoft controller; a missing upgrade identity is told before that wait.
// ("X1 (cmd30", OnBnClickedOk12.)
job::Result<job::Done> SwitchToMode30(UpdaterDevice& device, const job::Context& context,
                                      const diagnostic_log::BoxPresenter& tell);
// Mode 0x42, 10 ms, mode 0x20. ("X1 (quit 42 20", OnBnClickedX1Quit4220.)
job::Result<job::Done> QuitWithModes42And20(UpdaterDevice& device);
// RunApRom, then the wait for the upgrade identity. ("X1 (RunApRom", OnBnClickedX1RunApRom.)
job::Result<job::Done> RestartIntoApplication(UpdaterDevice& device, const job::Context& context);
// Mode 0x41, then 100 ms. ("X1 (Quit 41", OnBnClickedX1Quit41.)
job::Result<job::Done> QuitWithMode41(UpdaterDevice& device);
// findUsbProduct, with its box when neither side is there. ("ASK MODE".)
job::Result<job::Done> AskMode(UpdaterDevice& device, const diagnostic_log::BoxPresenter& tell);
// The ISP session's synchronisation of packet numbers. ("CMD_SYNC_PACKNO".)
job::Result<job::Done> SyncPacketNumbers(UpdaterDevice& device);

}  // namespace firmware
