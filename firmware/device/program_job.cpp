#include "firmware/device/program_job.h"

#include <string>

#include "firmware/device/product.h"

namespace {

const char* Describe(ProgramOutcome outcome) {
    switch (outcome) {
        case ProgramOutcome::Programmed:
            return "programmed";
        case ProgramOutcome::SyncFailed:
            return "the boot loader could not be opened or took no synchronisation";
        case ProgramOutcome::WriteFailed:
            return "a packet could not be written";
        case ProgramOutcome::NoAnswer:
            return "a packet's answer did not come";
        case ProgramOutcome::PacketSumZero:
            return "a packet summed to 0, which its answer cannot confirm";
        case ProgramOutcome::PacketSumMismatch:
            return "a packet's answer carried another sum";
        case ProgramOutcome::FinalChecksumMismatch:
            return "the whole-image checksum differs";
        case ProgramOutcome::Cancelled:
            return "cancelled between two packets";
    }
    return "unknown outcome";
}

ProgramResult Failed(ProgramResult result, ProgramResult::Outcome outcome, job::Error error,
                     const std::filesystem::path& firmware) {
    result.outcome = outcome;
    error.Within("programming " + firmware.string());
    result.error = std::move(error);
    return result;
}

}  // namespace

ProgramResult RunProgramJob(UpdaterDevice& device, const ProgramRequest& request,
                            const job::ProgressSink& progress, job::CancelToken cancel,
                            job::LogSink& log) {
    using Outcome = ProgramResult::Outcome;
    ProgramResult result;
    result.file = ReadHexImage(request.firmware, log);
    if (result.file.status == HexImage::Status::CannotOpen) {
        return Failed(std::move(result), Outcome::FileFailed,
                      job::Error(job::ErrorKind::File, "cannot open the file"), request.firmware);
    }
    if (result.file.status == HexImage::Status::Unreadable) {
        job::Error unreadable(job::ErrorKind::File, result.file.error);
        unreadable.Within("line " + std::to_string(result.file.line));
        return Failed(std::move(result), Outcome::FileFailed, std::move(unreadable),
                      request.firmware);
    }
    const job::Error untouched(job::ErrorKind::Cancelled,
                               "cancelled before the converter was touched");
    if (cancel.stop_requested()) {
        return Failed(std::move(result), Outcome::Cancelled, untouched, request.firmware);
    }
    if (request.ready && !request.ready(result.file)) {
        return Failed(std::move(result), Outcome::NotReady,
                      job::Error(job::ErrorKind::NoDevice, "the converter was not ready"),
                      request.firmware);
    }
    if (cancel.stop_requested()) {
        return Failed(std::move(result), Outcome::Cancelled, untouched, request.firmware);
    }

    const auto step = [&progress](int reached) {
        if (progress) {
            progress({static_cast<int>(ProgramStage::Programming), static_cast<unsigned>(reached),
                      kLastProgressStep + 1});
        }
    };
    result.programming =
        ProgramImage(device.isp(), result.file.bytes, request.expectedChecksum, step, cancel);
    if (result.programming != ProgramOutcome::Programmed) {
        const job::ErrorKind kind =
            result.programming == ProgramOutcome::FinalChecksumMismatch ? job::ErrorKind::Checksum
            : result.programming == ProgramOutcome::Cancelled           ? job::ErrorKind::Cancelled
                                                                        : job::ErrorKind::Device;
        const job::Error failed(kind, Describe(result.programming));
        return Failed(std::move(result), Outcome::ProgramFailed, failed, request.firmware);
    }

    if (progress) progress({static_cast<int>(ProgramStage::Restarting), 0, 1});
    result.bootLoaderRestarted = RunApRomFromLdrom(device);
    device.clock().Sleep(kRestartPause);
    result.outcome = Outcome::Restarted;
    return result;
}
