/*
 * Runs the two whole-card transfers, card to file and file to card, and turns their results into
 * messages and exit statuses. Saving opens its target, waits for the converter and then runs the
 * job over a HID channel. Loading gives the job hooks instead, through which it asks about
 * problems, gets its connection and reports the backup. In both, one interrupt token stops the
 * wait as well as the job.
 */
#include "cli/card_commands.h"

#include <cstdio>
#include <optional>
#include <span>

#include "card/card_backups.h"
#include "card/card_jobs.h"
#include "card/card_protocol.h"
#include "card/save_file.h"
#include "cli/card_places.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/progress.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// What a card command hands its job: Ctrl-C's stop, the progress bars and the log.
job::Context JobContext(const StopOnInterrupt& interrupt, JobProgress& progress,
                        job::LogSink& log) {
    job::Context context;
    context.cancel = interrupt.token();
    context.progress = progress.Sink();
    // Kept by address, so the log must outlive the job that uses this context.
    context.log = &log;
    return context;
}

// The exit status of a load that did not finish: a block sum of the backup read is a checksum
// mismatch, one of the read back a failed write; a file that fails its check is a file problem.
int LoadExitStatus(const card::CardLoadResult& result) {
    // Call this only for a load that failed: the error is read without a test.
    switch (const job::ErrorKind kind = result.loaded.error().kind()) {
        case job::ErrorKind::Problems:
            return kExitFile;
        case job::ErrorKind::Checksum:
            return result.step == card::LoadStep::Backup ? kExitChecksum : kExitFailed;
        default:
            return ExitStatus(kind);
    }
}

}  // namespace

// The probe stores its handle in `device`, so the handle that ends the wait is the one returned.
// If no probe succeeds it stays null, which is why the result of the wait itself is not needed.
hid::DeviceHandle WaitForCardMode(double waitSeconds, job::CancelToken stop) {
    hid::DeviceHandle device;
    WaitFor(
        waitSeconds, "the converter's memory-card mode (press D-pad UP and Start on the converter)",
        [&device] {
            device = card::FindVmuDevice();
            return device != nullptr;
        },
        stop);
    return device;
}

// Passes `status` through unchanged, so that a caller can tell and return in one statement.
int Tell(const card::Telling& telling, int status) {
    Error("%s", telling.LineText().c_str());
    return status;
}

int SaveCard(const CardOptions& options, job::LogSink& log) {
    // A folder is refused as the target it names, not saved beside it as FOLDER.vmu.
    const fs::path target =
        fs::is_directory(options.file) ? options.file : card::SaveFilePath(options.file);
    // The file is checked and opened before the converter is waited for.
    const job::Result<std::unique_ptr<card::SaveFile>> saveFile = card::SaveFile::Create(target);
    if (!saveFile) return Tell(card::TellCannotCreate(target, saveFile.error()), kExitFile);
    const StopOnInterrupt interrupt;
    const hid::DeviceHandle device = WaitForCardMode(options.waitSeconds, interrupt.token());
    // Tested before the null handle, because an interrupted wait leaves no device either and would
    // otherwise be told as a missing converter.
    if (interrupt.interrupted()) {
        Error("interrupted; nothing was read");
        return kExitInterrupted;
    }
    if (!device) return Tell(card::TellNoConverter(), kExitNoConverter);

    hid::HidReportChannel channel(device.get());
    JobProgress progress([](int) { return std::string("save"); });
    const job::Result<job::Done> saved =
        card::SaveCardJob(channel, **saveFile, JobContext(interrupt, progress, log));
    // The progress display ends before either a failure or the result is printed.
    progress.Finish();
    if (!saved) {
        return Tell(card::TellSave(saved, (*saveFile)->partialPath()),
                    ExitStatus(saved.error().kind()));
    }
    std::printf("saved the card to %s\n", target.string().c_str());
    return kExitOk;
}

int LoadCard(const CardOptions& options, job::LogSink& log) {
    const std::string fileName = options.file.string();
    const char* file = fileName.c_str();
    const StopOnInterrupt interrupt;
    JobProgress progress(CardStageLabel);
    // Filled by the connect hook but declared here, since the job goes on using the channel after
    // the hook returns. The channel is built on the raw handle, so it is declared after `device`
    // and destroyed before it.
    hid::DeviceHandle device;
    std::optional<hid::HidReportChannel> channel;
    card::CardLoadHooks hooks;
    hooks.acceptProblems = [&](const card::CardFileCheck& check) {
        for (const std::string& problem : check.problems) {
            Error("%s: %s", file, problem.c_str());
        }
        // The problems are printed whatever the answer is, so --force does not hide them.
        return options.force;
    };
    hooks.connect = [&]() -> hid::ReportChannel* {
        device = WaitForCardMode(options.waitSeconds, interrupt.token());
        // A null channel tells the job that there is no connection, after a timeout and after
        // Ctrl-C alike.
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
    // When the data folder is unknown, the job gets an empty backup folder. The test for the
    // --no-backup hint further down relies on that.
    if (card::UserDataFolder().empty()) plan.backupFolder.clear();
    const card::CardLoadResult result =
        card::LoadCardJob(plan, hooks, JobContext(interrupt, progress, log));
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
    // The hint is for a backup that had no folder to go to. A file error with a folder set, such
    // as a failed write there, is told without it.
    if (kind == job::ErrorKind::File && result.step == card::LoadStep::Backup &&
        plan.backupFolder.empty()) {
        telling.lines.emplace_back("--no-backup loads without a backup");
    }
    return Tell(telling, LoadExitStatus(result));
}

}  // namespace cli
