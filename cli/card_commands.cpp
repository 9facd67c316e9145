#include "cli/card_commands.h"

#include <atomic>
#include <cstdio>
#include <span>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/progress.h"
#include "savelink/card_backups.h"
#include "savelink/card_load.h"
#include "savelink/card_protocol.h"
#include "savelink/save_file.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

DeviceHandle WaitForCardMode(double waitSeconds) {
    DeviceHandle device;
    WaitFor(waitSeconds,
            "the converter's memory-card mode (press D-pad UP and Start on the converter)",
            [&device] {
                device = FindVmuDevice();
                return device != nullptr;
            });
    if (!device)
        Error("no converter in its memory-card mode (%04x:%04x)", VIDPID_VMU.vendor,
              VIDPID_VMU.product);
    return device;
}

// One whole card read over `channel`, each payload to `sink`, with a progress bar of `label`.
TransferOutcome ReadWholeCard(ReportChannel& channel, const char* label,
                              const CardReader::Sink& sink) {
    Progress progress(label);
    CardReader reader(channel, sink,
                      [&progress](unsigned block) { progress.Update(block, kCardBlocks); });
    progress.Update(0, kCardBlocks);
    reader.begin();
    const std::atomic<bool> keepGoing{true};
    const TransferOutcome outcome = *RunCardRead(reader, channel, keepGoing);
    if (outcome == TransferOutcome::Finished) progress.Update(kCardBlocks, kCardBlocks);
    return outcome;
}

// What a card read that did not finish met, for messages.
const char* ReadFailure(TransferOutcome outcome) {
    return outcome == TransferOutcome::ChecksumError
               ? "Check Sum Error: a block sum did not match"
               : "VMU Read Error: the converter answered wrongly or stopped answering";
}

}  // namespace

int SaveCard(const CardOptions& options) {
    const fs::path target = SaveFilePath(options.file);
    // The file is checked and opened before the converter is waited for.
    std::string why;
    const std::unique_ptr<SaveFile> saveFile =
        SaveFile::Create(target, FileOrderFor(ExtensionOf(target).value_or("")), &why);
    if (!saveFile) {
        Error("cannot create the save file %s: %s", target.string().c_str(), why.c_str());
        return kExitFile;
    }
    const DeviceHandle device = WaitForCardMode(options.waitSeconds);
    if (!device) return kExitNoConverter;

    HidReportChannel channel(device.get());
    TransferOutcome outcome = ReadWholeCard(
        channel, "save",
        [&saveFile](std::span<const std::uint8_t> payload) { return saveFile->append(payload); });
    if (outcome != TransferOutcome::Finished) {
        saveFile->close();
    } else if (!saveFile->commit()) {
        outcome = TransferOutcome::FileError;
    }

    // Where what was read is kept, when anything was.
    const std::string kept = saveFile->partialPath().empty()
                                 ? std::string()
                                 : "; what was read is kept in " + saveFile->partialPath().string();
    switch (outcome) {
        case TransferOutcome::Finished:
            std::printf("saved the card to %s\n", target.string().c_str());
            return kExitOk;
        case TransferOutcome::ChecksumError:
            Error("%s%s", ReadFailure(outcome), kept.c_str());
            return kExitChecksum;
        case TransferOutcome::FileError:
            Error("cannot write the save file %s (%s)%s", target.string().c_str(),
                  saveFile->error().c_str(), kept.c_str());
            return kExitFile;
        case TransferOutcome::ReadError:
        case TransferOutcome::WriteError:  // not an outcome of a read
            Error("%s%s", ReadFailure(outcome), kept.c_str());
            return kExitFailed;
    }
    return kExitFailed;
}

int LoadCard(const CardOptions& options) {
    // The whole file is read and checked before the converter is touched.
    const LoadedCard loaded = LoadCardImage(options.file);
    switch (loaded.status) {
        case LoadedCard::Status::CannotOpen:
            Error("cannot open %s", options.file.string().c_str());
            return kExitFile;
        case LoadedCard::Status::TooShort:
            Error("%s is shorter than a card (%zu bytes); nothing was written",
                  options.file.string().c_str(), kCardBytes);
            return kExitFile;
        case LoadedCard::Status::Loaded:
            break;
    }
    const auto image = std::span<const std::uint8_t, kCardBytes>(loaded.image);
    const CardFileCheck check = CheckCardFile(options.file, image);
    for (const std::string& problem : check.problems) {
        Error("%s: %s", options.file.string().c_str(), problem.c_str());
    }
    if (!check.problems.empty() && !options.force) {
        Error("%s fails its check; nothing was written (--force writes it all the same)",
              options.file.string().c_str());
        return kExitFile;
    }
    const fs::path backups = BackupFolder(UserDataFolder());
    if (options.backup && UserDataFolder().empty()) {
        Error(
            "no folder for the backup (neither XDG_DATA_HOME nor HOME is set); nothing was "
            "written (--no-backup writes without one)");
        return kExitFile;
    }
    const DeviceHandle device = WaitForCardMode(options.waitSeconds);
    if (!device) return kExitNoConverter;
    HidReportChannel channel(device.get());

    // The card as it is now, so that loading the wrong file can be undone.
    std::string backupNote;
    if (options.backup) {
        CardImage before;
        const TransferOutcome read = ReadWholeCard(channel, "backup", CollectInto(before));
        if (read != TransferOutcome::Finished) {
            Error("cannot back the card up (%s); nothing was written", ReadFailure(read));
            return read == TransferOutcome::ChecksumError ? kExitChecksum : kExitFailed;
        }
        const StoredBackup stored =
            StoreBackup(backups, std::span<const std::uint8_t, kCardBytes>(before),
                        std::chrono::system_clock::now());
        if (stored.file.empty()) {
            Error("cannot store the backup in %s (%s); nothing was written",
                  backups.string().c_str(), stored.error.c_str());
            return kExitFile;
        }
        PruneBackups(backups);
        std::fprintf(stderr, "the card held %zu saves; backed up to %s\n",
                     SavesOnCard(std::span<const std::uint8_t, kCardBytes>(before)),
                     stored.file.string().c_str());
        backupNote = "; the card as it was before is in " + stored.file.string();
    }

    TransferOutcome outcome;
    {
        Progress progress("load");
        outcome = CardWriter().writeCard(
            channel, image, [&progress](unsigned block) { progress.Update(block, kCardBlocks); });
        if (outcome == TransferOutcome::Finished) progress.Update(kCardBlocks, kCardBlocks);
    }
    if (outcome != TransferOutcome::Finished) {
        Error(
            "Write Error: the converter refused a block or stopped answering; the blocks "
            "before it are written%s",
            backupNote.c_str());
        return kExitFailed;
    }
    // Written means written and read back the same.
    CardImage after;
    const TransferOutcome readBack = ReadWholeCard(channel, "verify", CollectInto(after));
    if (readBack != TransferOutcome::Finished) {
        Error("Write Error: the card could not be read back (%s)%s", ReadFailure(readBack),
              backupNote.c_str());
        return kExitFailed;
    }
    if (const auto block =
            FirstDifferentBlock(image, std::span<const std::uint8_t, kCardBytes>(after))) {
        Error("Write Error: block %u of the card differs from %s after the write%s", *block,
              options.file.string().c_str(), backupNote.c_str());
        return kExitFailed;
    }
    std::printf("wrote %s (%zu saves) to the card and read it back\n",
                options.file.string().c_str(), check.saves);
    return kExitOk;
}

}  // namespace cli
