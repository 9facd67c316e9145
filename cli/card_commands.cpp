#include "cli/card_commands.h"

#include <atomic>
#include <cstdio>
#include <span>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/progress.h"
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

}  // namespace

int SaveCard(const CardOptions& options) {
    const fs::path target = SaveFilePath(options.file);
    const DeviceHandle device = WaitForCardMode(options.waitSeconds);
    if (!device) return kExitNoConverter;
    const std::unique_ptr<SaveFile> saveFile =
        SaveFile::Create(target, FileOrderFor(ExtensionOf(target).value_or("")));
    if (!saveFile) {
        Error("cannot create the save file %s", target.string().c_str());
        return kExitFile;
    }

    HidReportChannel channel(device.get());
    std::optional<TransferOutcome> outcome;
    {
        Progress progress("save");
        CardReader reader(
            channel,
            [&saveFile](std::span<const std::uint8_t> payload) {
                return saveFile->append(payload);
            },
            [&progress](unsigned block) { progress.Update(block, kCardBlocks); });
        progress.Update(0, kCardBlocks);
        reader.begin();
        const std::atomic<bool> keepGoing{true};
        outcome = RunCardRead(reader, channel, keepGoing);
        if (outcome == TransferOutcome::Finished) {
            progress.Update(kCardBlocks, kCardBlocks);
            if (!saveFile->commit()) outcome = TransferOutcome::FileError;
        } else {
            saveFile->close();
        }
    }

    const std::string partial = saveFile->partialPath().string();
    switch (*outcome) {
        case TransferOutcome::Finished:
            std::printf("saved the card to %s\n", target.string().c_str());
            return kExitOk;
        case TransferOutcome::ChecksumError:
            Error("Check Sum Error: a block sum did not match; what was read is in %s",
                  partial.c_str());
            return kExitChecksum;
        case TransferOutcome::FileError:
            Error("cannot write the save file (%s); what was read is in %s",
                  saveFile->error().c_str(), partial.c_str());
            return kExitFile;
        case TransferOutcome::ReadError:
        case TransferOutcome::WriteError:  // not an outcome of a read
            Error(
                "VMU Read Error: the converter answered wrongly or stopped answering; what "
                "was read is in %s",
                partial.c_str());
            return kExitFailed;
    }
    return kExitFailed;
}

int LoadCard(const CardOptions& options) {
    // The whole file is read before the converter is touched.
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
    const DeviceHandle device = WaitForCardMode(options.waitSeconds);
    if (!device) return kExitNoConverter;

    HidReportChannel channel(device.get());
    TransferOutcome outcome;
    {
        Progress progress("load");
        outcome = CardWriter().writeCard(
            channel, std::span<const std::uint8_t, kCardBytes>(loaded.image),
            [&progress](unsigned block) { progress.Update(block, kCardBlocks); });
        if (outcome == TransferOutcome::Finished) progress.Update(kCardBlocks, kCardBlocks);
    }
    if (outcome != TransferOutcome::Finished) {
        Error(
            "Write Error: the converter refused a block or stopped answering; the blocks "
            "before it are written");
        return kExitFailed;
    }
    std::printf("wrote %s to the card\n", options.file.string().c_str());
    return kExitOk;
}

}  // namespace cli
