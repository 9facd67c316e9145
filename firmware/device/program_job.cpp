#include "firmware/device/program_job.h"

#include "firmware/device/device_words.h"
#include "firmware/device/product.h"

namespace firmware {

job::Result<Programmed> RunProgramJob(UpdaterDevice& device, const ProgramRequest& request,
                                      const job::Context& context,
                                      const diagnostic_log::BoxPresenter& tell) {
    const auto failed = [&request](job::Error error) {
        error.Within("programming " + request.firmware.string());
        return error;
    };
    const HexImage file = ReadHexImage(request.firmware, *context.log);
    if (file.status != HexImage::Status::Ok) {
        return failed(TellFileFailure(file, request.firmware, tell, *context.log));
    }
    if (context.cancel.stop_requested()) return failed(CancelledBeforeTheConverter());
    if (request.ready && !request.ready(file)) {
        // A wait for the converter that a cancel ended is the cancel's.
        if (context.cancel.stop_requested()) return failed(CancelledBeforeTheConverter());
        return failed({job::ErrorKind::NoDevice, "the converter was not ready"});
    }
    if (context.cancel.stop_requested()) return failed(CancelledBeforeTheConverter());

    const auto step = [&context](int reached) {
        context.Report({static_cast<int>(ProgramStage::Programming), static_cast<unsigned>(reached),
                        kLastProgressStep + 1});
    };
    const ProgramOutcome outcome =
        ProgramImage(device.isp(), file.bytes, request.expectedChecksum, step, context.cancel);
    if (outcome != ProgramOutcome::Programmed) return failed(TellProgramFailure(outcome, tell));

    context.Report({static_cast<int>(ProgramStage::Restarting), 0, 1});
    RunApRomFromLdrom(device, tell);
    device.clock().Sleep(kRestartPause);
    return Programmed{file.bytes.size()};
}

}  // namespace firmware
