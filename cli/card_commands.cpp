#include "cli/card_commands.h"

#include <cstdio>
#include <optional>
#include <span>

#include "card/card_backups.h"
#include "card/card_jobs.h"
#include "card/card_protocol.h"
#include "card/save_file.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/progress.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// The converter in its memory-card mode, waited for up to `waitSeconds`; none when it did not
// come or the wait was interrupted.
DeviceHandle WaitForCardMode(double waitSeconds, job::CancelToken stop) {
    DeviceHandle device;
    WaitFor(
        waitSeconds, "the converter's memory-card mode (press D-pad UP and Start on the converter)",
        [&device] {
            device = card::FindVmuDevice();
            return device != nullptr;
        },
        stop);
    return device;
}

// The bar of each stage of a load.
std::string LoadStageLabel(int stage) {
    switch (static_cast<card::CardStage>(stage)) {
        case card::CardStage::Backup:
            return "backup";
        case card::CardStage::Write:
            return "load";
        case card::CardStage::ReadBack:
            return "verify";
        case card::CardStage::Read:
            break;
    }
    return "read";
}

// The exit status of a load that did not finish: a block sum of the backup read is a checksum
// mismatch, one of the read back a failed write; a file that fails its check is a file problem.
int LoadExitStatus(const card::CardLoadResult& result) {
    switch (const job::ErrorKind kind = result.loaded.error().kind()) {
        case job::ErrorKind::Problems:
            return kExitFile;
        case job::ErrorKind::Checksum:
            return result.step == card::LoadStep::Backup ? kExitChecksum : kExitFailed;
        default:
            return ExitStatusFor(kind);
    }
}

}  // namespace

job::Context CardJobContext(job::CancelToken cancel, job::ProgressSink progress) {
    job::Context context;
    context.cancel = std::move(cancel);
    context.progress = std::move(progress);
    return context;
}

int ExitStatusFor(job::ErrorKind kind) {
    switch (kind) {
        case job::ErrorKind::NoDevice:
            return kExitNoConverter;
        case job::ErrorKind::Checksum:
            return kExitChecksum;
        case job::ErrorKind::Problems:
            return kExitProblems;
        case job::ErrorKind::File:
            return kExitFile;
        case job::ErrorKind::Network:
            return kExitNetwork;
        case job::ErrorKind::Refused:
            return kExitRefused;
        case job::ErrorKind::Cancelled:
            return kExitInterrupted;
        case job::ErrorKind::Device:
        case job::ErrorKind::Gone:
        case job::ErrorKind::Differs:
        case job::ErrorKind::Declined:
            break;
    }
    return kExitFailed;
}

int Tell(const card::Telling& telling, int status) {
    Error("%s", telling.LineText().c_str());
    return status;
}

int SaveCard(const CardOptions& options) {
    const fs::path target = card::SaveFilePath(options.file);
    // The file is checked and opened before the converter is waited for.
    const job::Result<std::unique_ptr<card::SaveFile>> saveFile = card::SaveFile::Create(target);
    if (!saveFile) return Tell(card::TellCannotCreate(saveFile.error()), kExitFile);
    const StopOnInterrupt interrupt;
    const DeviceHandle device = WaitForCardMode(options.waitSeconds, interrupt.token());
    if (interrupt.interrupted()) {
        Error("interrupted; nothing was read");
        return kExitInterrupted;
    }
    if (!device) return Tell(card::TellNoConverter(), kExitNoConverter);

    HidReportChannel channel(device.get());
    JobProgress progress([](int) { return std::string("save"); });
    const job::Result<job::Done> saved =
        card::SaveCardJob(channel, **saveFile, CardJobContext(interrupt.token(), progress.Sink()));
    progress.Finish();
    if (!saved) {
        return Tell(card::TellSave(saved, (*saveFile)->partialPath()),
                    ExitStatusFor(saved.error().kind()));
    }
    std::printf("saved the card to %s\n", target.string().c_str());
    return kExitOk;
}

int LoadCard(const CardOptions& options) {
    const std::string fileName = options.file.string();
    const char* file = fileName.c_str();
    const StopOnInterrupt interrupt;
    JobProgress progress(LoadStageLabel);
    DeviceHandle device;
    std::optional<HidReportChannel> channel;
    card::CardLoadHooks hooks;
    hooks.acceptProblems = [&](const card::CardFileCheck& check) {
        for (const std::string& problem : check.problems) {
            Error("%s: %s", file, problem.c_str());
        }
        return options.force;
    };
    hooks.connect = [&]() -> ReportChannel* {
        device = WaitForCardMode(options.waitSeconds, interrupt.token());
        if (!device) return nullptr;
        return &channel.emplace(device.get());
    };
    hooks.confirm = [&](const card::LoadConfirmation& confirmation) {
        progress.Finish();
        if (!confirmation.backup.empty()) {
            std::fprintf(stderr, "the card held %s; backed up to %s\n",
                         card::Counted(confirmation.cardSaves.value_or(0), "save", "saves").c_str(),
                         confirmation.backup.string().c_str());
        }
        return true;  // the command line is the player's yes
    };
    card::CardLoadPlan plan{options.file, options.backup,
                            card::BackupFolder(card::UserDataFolder()),
                            card::BackupPruning::AfterStoring};
    if (card::UserDataFolder().empty()) plan.backupFolder.clear();
    const card::CardLoadResult result =
        card::LoadCardJob(plan, hooks, CardJobContext(interrupt.token(), progress.Sink()));
    progress.Finish();
    if (result.loaded) {
        std::printf("wrote %s (%s) to the card and read it back\n", file,
                    card::Counted(result.check.saves, "save", "saves").c_str());
        return kExitOk;
    }
    card::Telling telling = card::TellLoad(result);
    // What the command line can do about it.
    const job::ErrorKind kind = result.loaded.error().kind();
    if (kind == job::ErrorKind::Problems) {
        telling.lines.emplace_back("--force writes it all the same");
    }
    if (kind == job::ErrorKind::File && result.step == card::LoadStep::Backup &&
        plan.backupFolder.empty()) {
        telling.lines.emplace_back("--no-backup loads without a backup");
    }
    return Tell(telling, LoadExitStatus(result));
}

}  // namespace cli
