#include "testing/front_end_jobs.h"

#include <algorithm>
#include <thread>

#include "card/save_file.h"
#include "cli/console.h"
#include "hid/device_ids.h"
#include "hid/hid.h"

namespace testing_jobs {

namespace {

namespace fs = std::filesystem;

constexpr double kWaitSeconds = 20;  // for wine's HID bus to announce a converter plugged in

DeviceHandle WaitForCardMode() {
    DeviceHandle device;
    cli::WaitFor(kWaitSeconds, "the card mode", [&device] {
        device = FindVmuDevice();
        return device != nullptr;
    });
    return device;
}

}  // namespace

job::ProgressSink Stop::Sink(int stage) {
    return [this, stage](const job::Progress& progress) {
        if (at && progress.stage == stage && progress.done >= *at) source.request_stop();
    };
}

ProgramResult Program(UpdaterDevice& device, const fs::path& firmware, std::uint32_t checksum,
                      Stop& stop) {
    const ProgramRequest request{firmware, checksum, [&device](const HexImage&) {
                                     return cli::WaitFor(
                                         kWaitSeconds, "the boot loader",
                                         [&device] { return device.OpenBootLoader(); });
                                 }};
    ProgramResult result;
    std::jthread([&] {
        result =
            RunProgramJob(device, request, stop.Sink(static_cast<int>(ProgramStage::Programming)),
                          stop.source.get_token(), job::NullLog());
    }).join();
    return result;
}

TransferOutcome SaveCard(const fs::path& target, Stop& stop) {
    TransferOutcome outcome = TransferOutcome::ReadError;
    std::jthread([&] {
        const DeviceHandle device = WaitForCardMode();
        if (!device) return;
        HidReportChannel channel(device.get());
        const std::unique_ptr<SaveFile> file = SaveFile::Create(target, FileOrderFor("vmu"));
        if (!file) return;
        outcome = SaveCardJob(channel, *file, stop.Sink(static_cast<int>(CardStage::Read)),
                              stop.source.get_token(), job::NullLog())
                      .outcome;
    }).join();
    return outcome;
}

LoadEnd LoadCard(const fs::path& file, const fs::path& backups, Stop& stop) {
    LoadEnd end = LoadEnd::NoConverter;
    std::jthread([&] {
        DeviceHandle device;
        std::optional<HidReportChannel> channel;
        CardLoadHooks hooks;
        hooks.acceptProblems = [](const CardFileCheck&) { return true; };
        hooks.connect = [&]() -> ReportChannel* {
            device = WaitForCardMode();
            return device ? &channel.emplace(device.get()) : nullptr;
        };
        hooks.confirm = [](const LoadConfirmation&) { return true; };
        end = LoadCardJob({file, true, backups, BackupPruning::AfterStoring}, hooks,
                          stop.Sink(static_cast<int>(CardStage::Backup)), stop.source.get_token(),
                          job::NullLog())
                  .end;
    }).join();
    return end;
}

bool PlugAfresh(sim::SimControl& control, const std::string& identity, const fs::path& card) {
    if (!control.Send("clear") || !control.Send("unplug")) return false;
    const bool gone = cli::WaitFor(kWaitSeconds, "the converter to leave", [] {
        return std::ranges::none_of(ListHidInterfaces(), [](const HidInterface& present) {
            return std::ranges::find(CONVERTER_IDENTITIES, present.id) !=
                   std::end(CONVERTER_IDENTITIES);
        });
    });
    if (!gone || !control.Send("plug " + identity)) return false;
    return card.empty() || control.Send("card " + card.string());
}

}  // namespace testing_jobs
