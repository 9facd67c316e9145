#include "cli/card_commands.h"

#include <cstdio>
#include <optional>
#include <span>

#include "card/card_backups.h"
#include "card/card_jobs.h"
#include "card/card_protocol.h"
#include "card/save_file.h"
#include "card/transfer_errors.h"
#include "cli/console.h"
#include "cli/counted.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/progress.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// The converter in its memory-card mode, waited for up to `waitSeconds`; none when it did not
// come (told) or the wait was interrupted.
hid::DeviceHandle WaitForCardMode(double waitSeconds, job::CancelToken stop) {
    hid::DeviceHandle device;
    WaitFor(
        waitSeconds, "the converter's memory-card mode (press D-pad UP and Start on the converter)",
        [&device] {
            device = FindVmuDevice();
            return device != nullptr;
        },
        stop);
    if (!device && !stop.stop_requested())
        Error("no converter in its memory-card mode (%04x:%04x)", hid::VIDPID_VMU.vendor,
              hid::VIDPID_VMU.product);
    return device;
}

// What a card read that did not finish met, for messages.
std::string ReadFailure(TransferOutcome outcome) {
    return (outcome == TransferOutcome::ChecksumError ? "Check Sum Error: " : "VMU Read Error: ") +
           TransferError(outcome).what();
}

// The bar of each stage of a load.
std::string LoadStageLabel(int stage) {
    switch (static_cast<CardStage>(stage)) {
        case CardStage::Backup:
            return "backup";
        case CardStage::Write:
            return "load";
        case CardStage::ReadBack:
            return "verify";
        case CardStage::Read:
            break;
    }
    return "read";
}

// Tells how a load ended; its exit status.
int LoadStatus(const CardLoadResult& result, const std::string& fileName,
               const fs::path& backupFolder) {
    const char* file = fileName.c_str();
    const std::string backupNote =
        result.backup.file.empty()
            ? std::string()
            : "; the card as it was before is in " + result.backup.file.string();
    switch (result.end) {
        case LoadEnd::Loaded:
            std::printf("wrote %s (%s) to the card and read it back\n", file,
                        Counted(result.check.saves, "save", "saves").c_str());
            return kExitOk;
        case LoadEnd::CannotOpen:
            Error("cannot open %s", file);
            return kExitFile;
        case LoadEnd::TooShort:
            Error("%s is shorter than a card (%zu bytes); nothing was written", file, kCardBytes);
            return kExitFile;
        case LoadEnd::Unfit:
            Error("%s fails its check; nothing was written (--force writes it all the same)", file);
            return kExitFile;
        case LoadEnd::NoBackupFolder:
            Error(
                "no folder for the backup (neither XDG_DATA_HOME nor HOME is set); nothing was "
                "written (--no-backup writes without one)");
            return kExitFile;
        case LoadEnd::NoConverter:
            return kExitNoConverter;
        case LoadEnd::BackupFailed:
            Error("cannot back the card up (%s); nothing was written",
                  ReadFailure(result.outcome).c_str());
            return result.outcome == TransferOutcome::ChecksumError ? kExitChecksum : kExitFailed;
        case LoadEnd::BackupNotStored:
            Error("cannot store the backup in %s (%s); nothing was written",
                  backupFolder.string().c_str(), result.backup.error.c_str());
            return kExitFile;
        case LoadEnd::WriteFailed:
            Error("Write Error: %s; the blocks before it are written%s",
                  TransferError(result.outcome).what().c_str(), backupNote.c_str());
            return kExitFailed;
        case LoadEnd::ReadBackFailed:
            Error("Write Error: the card could not be read back (%s)%s",
                  ReadFailure(result.outcome).c_str(), backupNote.c_str());
            return kExitFailed;
        case LoadEnd::Differs:
            Error("Write Error: block %u of the card differs from %s after the write%s",
                  *result.differingBlock, file, backupNote.c_str());
            return kExitFailed;
        case LoadEnd::Cancelled:
            if (result.written) {
                Error("interrupted after the write: the card holds %s, but was not read back%s",
                      file, backupNote.c_str());
            } else {
                Error("interrupted; nothing was written to the card%s", backupNote.c_str());
            }
            return kExitInterrupted;
        case LoadEnd::Declined:  // tessel does not ask
            break;
    }
    Error("%s", result.error ? result.error->Describe().c_str() : "the load did not finish");
    return kExitFailed;
}

}  // namespace

int SaveCard(const CardOptions& options, job::LogSink& log) {
    // A folder is refused as the target it names, not saved beside it as FOLDER.vmu.
    const fs::path target =
        fs::is_directory(options.file) ? options.file : SaveFilePath(options.file);
    // The file is checked and opened before the converter is waited for.
    std::string why;
    const std::unique_ptr<SaveFile> saveFile =
        SaveFile::Create(target, FileOrderFor(ExtensionOf(target).value_or("")), &why);
    if (!saveFile) {
        Error("cannot create the save file %s: %s", target.string().c_str(), why.c_str());
        return kExitFile;
    }
    const StopOnInterrupt interrupt;
    const hid::DeviceHandle device = WaitForCardMode(options.waitSeconds, interrupt.token());
    if (interrupt.interrupted()) {
        Error("interrupted; nothing was read");
        return kExitInterrupted;
    }
    if (!device) return kExitNoConverter;

    hid::HidReportChannel channel(device.get());
    JobProgress progress([](int) { return std::string("save"); });
    const TransferOutcome outcome =
        SaveCardJob(channel, *saveFile, progress.Sink(), interrupt.token(), log).outcome;
    progress.Finish();

    // Where what was read is kept, when anything was.
    const std::string kept = saveFile->partialPath().empty()
                                 ? std::string()
                                 : "; what was read is kept in " + saveFile->partialPath().string();
    switch (outcome) {
        case TransferOutcome::Finished:
            std::printf("saved the card to %s\n", target.string().c_str());
            return kExitOk;
        case TransferOutcome::ChecksumError:
            Error("%s%s", ReadFailure(outcome).c_str(), kept.c_str());
            return kExitChecksum;
        case TransferOutcome::FileError:
            Error("cannot write the save file %s (%s)%s", target.string().c_str(),
                  saveFile->error().c_str(), kept.c_str());
            return kExitFile;
        case TransferOutcome::Cancelled:
            Error("interrupted; %s was not saved%s", target.string().c_str(), kept.c_str());
            return kExitInterrupted;
        case TransferOutcome::ReadError:
        case TransferOutcome::Disconnected:
        case TransferOutcome::WriteError:  // not an outcome of a read
            Error("%s%s", ReadFailure(outcome).c_str(), kept.c_str());
            return kExitFailed;
    }
    return kExitFailed;
}

int LoadCard(const CardOptions& options, job::LogSink& log) {
    const std::string fileName = options.file.string();
    const char* file = fileName.c_str();
    const StopOnInterrupt interrupt;
    JobProgress progress(LoadStageLabel);
    hid::DeviceHandle device;
    std::optional<hid::HidReportChannel> channel;
    CardLoadHooks hooks;
    hooks.acceptProblems = [&](const CardFileCheck& check) {
        for (const std::string& problem : check.problems) {
            Error("%s: %s", file, problem.c_str());
        }
        return options.force;
    };
    hooks.connect = [&]() -> hid::ReportChannel* {
        device = WaitForCardMode(options.waitSeconds, interrupt.token());
        if (!device) return nullptr;
        return &channel.emplace(device.get());
    };
    hooks.confirm = [&](const LoadConfirmation& confirmation) {
        progress.Finish();
        if (!confirmation.backup.empty()) {
            std::fprintf(stderr, "the card held %s; backed up to %s\n",
                         Counted(confirmation.cardSaves.value_or(0), "save", "saves").c_str(),
                         confirmation.backup.string().c_str());
        }
        return true;  // the command line is the player's yes
    };
    CardLoadPlan plan{options.file, options.backup, BackupFolder(UserDataFolder()),
                      BackupPruning::AfterStoring};
    if (UserDataFolder().empty()) plan.backupFolder.clear();
    const CardLoadResult result = LoadCardJob(plan, hooks, progress.Sink(), interrupt.token(), log);
    progress.Finish();
    return LoadStatus(result, fileName, plan.backupFolder);
}

}  // namespace cli
