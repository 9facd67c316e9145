// Programming the converter as one job: the firmware's HEX file read whole, the image sent to
// the boot loader and checked, and, only when it passed, the converter sent back to its
// application with the pause in which it restarts. Qt-free; the caller runs it on a worker
// thread of its own and is told the result.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "diagnostic_log/error_box.h"
#include "firmware/device/updater_device.h"
#include "firmware/isp/hex_image.h"
#include "firmware/isp/program_image.h"
#include "job/job.h"

namespace firmware {

// job::Progress::stage of this job. Programming counts the progress steps (done: the step
// reached, of kLastProgressStep + 1); Restarting comes once the image has passed.
enum class ProgramStage { Programming, Restarting };

struct ProgramRequest {
    std::filesystem::path firmware;
    // The whole-image checksum the programmed converter must report.
    std::uint32_t expectedChecksum = 0;
    // Called once the file has been read and before the converter is touched; false ends the
    // job with nothing sent (the caller has said why). None: go on at once.
    std::function<bool(const HexImage&)> ready;
};

// An image that passed: programmed, checked, and the restart requested.
struct Programmed {
    std::size_t bytes = 0;
};

// The pause after the run-application request, in which the converter restarts.
inline constexpr std::chrono::milliseconds kRestartPause{1000};

// Runs the job on the calling thread. The file's skipped lines go to the context's log, the
// converter's to the device's own log. What the player must be told (a file that cannot be
// read, a checksum that failed, a boot loader gone before the restart) is told through `tell`
// as it happens, in the words of device_words.h, which the error returned carries too. Cancel
// is honoured once the file is read, before the converter is touched, and between packets (then
// the image is incomplete and the converter is left in its boot loader); once the image has
// passed, the restart and its pause always run.
job::Result<Programmed> RunProgramJob(UpdaterDevice& device, const ProgramRequest& request,
                                      const job::Context& context,
                                      const diagnostic_log::BoxPresenter& tell = {});

}  // namespace firmware
