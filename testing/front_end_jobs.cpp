/*
 * Runs the program, save and load jobs without a user, each on a thread of its own that is joined
 * before the function returns, so the caller blocks and the locals captured by reference stay
 * alive. A Stop supplies the job's context and can cancel it at a chosen point of one stage.
 * PlugAfresh puts the simulated converter into a known state beforehand.
 */
#include "testing/front_end_jobs.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "card/card_words.h"
#include "card/save_file.h"
#include "cli/card_commands.h"
#include "cli/console.h"
#include "hid/device_ids.h"
#include "hid/hid.h"

namespace testing_jobs {

namespace {

namespace fs = std::filesystem;

constexpr double kWaitSeconds = 20;  // for wine's HID bus to announce a converter plugged in

}  // namespace

// The callback asks for the stop from inside the job's own progress report: with `at` 10, a report
// of 9 passes and one of 10 or more cancels. Without `at` nothing is stopped. The context points
// back to this Stop, which must outlive it.
job::Context Stop::ContextFor(int stage) {
    job::Context context;
    context.cancel = source.get_token();
    context.progress = [this, stage](const job::Progress& progress) {
        if (at && progress.stage == stage && progress.done >= *at) source.request_stop();
    };
    return context;
}

job::Result<firmware::Programmed> Program(firmware::UpdaterDevice& device, const fs::path& firmware,
                                          std::uint32_t checksum, Stop& stop) {
    const job::Context context =
        stop.ContextFor(static_cast<int>(firmware::ProgramStage::Programming));
    const firmware::ProgramRequest request{
        firmware, checksum, [&device, &context](const firmware::HexImage&) {
            return cli::WaitFor(
                kWaitSeconds, "the boot loader", [&device] { return device.OpenBootLoader(); },
                context.cancel);
        }};
    // Empty until the job's thread fills it; the join guarantees it holds a value when it is read.
    std::optional<job::Result<firmware::Programmed>> result;
    std::jthread([&] { result.emplace(firmware::RunProgramJob(device, request, context)); }).join();
    return std::move(*result);
}

job::Result<job::Done> SaveCard(const fs::path& target, Stop& stop) {
    const job::Context context = stop.ContextFor(static_cast<int>(card::CardStage::Read));
    // Stays the answer if no converter turns up, because the thread then returns without setting
    // it.
    job::Result<job::Done> saved = card::NoConverterError();
    std::jthread([&] {
        job::Result<std::unique_ptr<card::SaveFile>> file = card::SaveFile::Create(target);
        if (!file) {
            saved = file.error();
            return;
        }
        const hid::DeviceHandle device = cli::WaitForCardMode(kWaitSeconds, context.cancel);
        if (!device) return;
        hid::HidReportChannel channel(device.get());
        saved = card::SaveCardJob(channel, **file, context);
    }).join();
    return saved;
}

card::CardLoadResult LoadCard(const fs::path& file, const fs::path& backups, Stop& stop) {
    const job::Context context = stop.ContextFor(static_cast<int>(card::CardStage::Backup));
    card::CardLoadResult result;
    std::jthread([&] {
        hid::DeviceHandle device;
        // Both live outside the connect hook because the job goes on using the channel after the
        // hook has returned. The channel is declared after the device whose handle it uses, so it
        // is destroyed first.
        std::optional<hid::HidReportChannel> channel;
        card::CardLoadHooks hooks;
        hooks.acceptProblems = [](const card::CardFileCheck&) { return true; };
        hooks.connect = [&]() -> hid::ReportChannel* {
            device = cli::WaitForCardMode(kWaitSeconds, context.cancel);
            return device ? &channel.emplace(device.get()) : nullptr;
        };
        hooks.confirm = [](const card::LoadConfirmation&) { return true; };
        result = card::LoadCardJob({file, true, backups, card::BackupPruning::AfterStoring}, hooks,
                                   context);
    }).join();
    return result;
}

bool PlugAfresh(sim::SimControl& control, const std::string& identity, const fs::path& card) {
    if (!control.Send("clear") || !control.Send("unplug")) return false;
    // The old interface has to be gone from the list before the new plug, or a later wait could
    // find the converter that is leaving.
    const bool gone = cli::WaitFor(kWaitSeconds, "the converter to leave", [] {
        return std::ranges::none_of(hid::ListHidInterfaces(), [](const hid::HidInterface& present) {
            return std::ranges::find(hid::CONVERTER_IDENTITIES, present.id) !=
                   std::end(hid::CONVERTER_IDENTITIES);
        });
    });
    if (!gone || !control.Send("plug " + identity)) return false;
    // An empty path sends no card command and counts as success.
    return card.empty() || control.Send("card " + card.string());
}

}  // namespace testing_jobs
