// Programming the converter as one job: the firmware's HEX file read whole, the image sent to
// the boot loader and checked, and, only when it passed, the converter sent back to its
// application with the pause in which it restarts. Qt-free; the caller runs it on a worker
// thread of its own and is told the result.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "firmware/device/updater_device.h"
#include "firmware/isp/hex_image.h"
#include "firmware/isp/program_image.h"
#include "job/job.h"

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

struct ProgramResult {
    enum class Outcome {
        Restarted,   // programmed, checked, and the restart requested
        FileFailed,  // the file could not be opened or read whole (`file` says which); nothing sent
        NotReady,    // the caller's `ready` said no; nothing sent
        Cancelled,   // stopped before anything was sent
        ProgramFailed,  // `programming` says how; the converter stays in its boot loader
    };
    Outcome outcome = Outcome::Restarted;
    // The file as read.
    HexImage file;
    // When the image was sent (Restarted, ProgramFailed).
    ProgramOutcome programming = ProgramOutcome::Programmed;
    // Restarted: the boot loader was there to take the restart request.
    bool bootLoaderRestarted = false;
    // Why the job did not do its work; none when it did.
    std::optional<job::Error> error;

    // Whether an image went to the converter and then failed, so the converter holds no good
    // one (a failed synchronisation sent nothing).
    bool ImageFailed() const {
        return outcome == Outcome::ProgramFailed && programming != ProgramOutcome::SyncFailed;
    }
};

// The pause after the run-application request, in which the converter restarts.
inline constexpr std::chrono::milliseconds kRestartPause{1000};

// Runs the job on the calling thread. The file's skipped lines go to `log`, the converter's to
// the device's own log. Cancel is honoured once the file is read, before the converter is
// touched, and between packets (then the image is incomplete: ProgramFailed with
// ProgramOutcome::Cancelled, and the converter is left in its boot loader); once the image has
// passed, the restart and its pause always run.
ProgramResult RunProgramJob(UpdaterDevice& device, const ProgramRequest& request,
                            const job::ProgressSink& progress, job::CancelToken cancel,
                            job::LogSink& log);
