/*
 * Carries out the commands that list converters, fetch and flash firmware, and copy a memory card
 * to or from a file. A command does its checks on files and options before it waits for the
 * converter, reports a failure through Error and returns an exit status at once. The firmware
 * commands share state through the updater's globals: CKSUM_FROMFTP has to be set, by a fetch or
 * from the options, before programming starts, and the opened boot loader sits in aCodeDevice. The
 * card commands open one device, wrap it in a channel and run whole-card transfers over it through
 * ReadWholeCard and CardWriter.
 */
#include "cli/commands.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <system_error>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/progress.h"
#include "hid/hid.h"
#include "savelink/card_backups.h"
#include "savelink/card_load.h"
#include "savelink/card_protocol.h"
#include "savelink/save_file.h"
#include "updater/device/product.h"
#include "updater/download/ftp_download.h"
#include "updater/download/variants.h"
#include "updater/isp/update_acode.h"
#include "updater/isp/wizard_state.h"
#include "updater/log/error_box.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// How often a missing converter is looked for again while waiting.
constexpr std::chrono::milliseconds kPollInterval{250};
// The converter's time to leave its boot loader before the program ends, as the wizard allows.
constexpr std::chrono::milliseconds kRestartPause{1000};

// One row of the table that ListConverters matches against; `name` is the word it prints in the
// first column.
struct NamedIdentity {
    VidPid id;
    const char* name;
};

// Three product numbers of one vendor share the name "controller-mode", so the name alone does not
// tell which identity was seen; the printed vendor:product pair does.
constexpr std::array kConverterIdentities{
    NamedIdentity{VIDPID_P3P4, "application"},
    NamedIdentity{X1_UPGB_VIDPID, "application-upgrade"},
    NamedIdentity{VIDPID_LDROM, "boot-loader"},
    NamedIdentity{VIDPID_MS_PAD, "controller-mode"},
    NamedIdentity{{VIDPID_MS_PAD.vendor, MS_PAD_ALT_02FF}, "controller-mode"},
    NamedIdentity{{VIDPID_MS_PAD.vendor, MS_PAD_ALT_028E}, "controller-mode"},
    NamedIdentity{VIDPID_VMU, "card-mode"},
};

// The attribute lets the compiler check the arguments against the format. Text from outside has to
// go in as an argument, as in Error("%s", text), because a '%' in the format itself would be
// interpreted.
__attribute__((format(printf, 1, 2))) void Error(const char* format, ...) {
    // A progress bar may still be open on the terminal; without this the message would continue on
    // its line.
    EndProgressLine();
    std::fputs("tessel: ", stderr);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// Text from the server shown on a terminal: control characters could move the cursor or
// change the terminal's state, so anything but printable ASCII is shown as '?'.
std::string Printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        if (c < 0x20 || c > 0x7E) c = '?';
    }
    return shown;
}

// Asks `present` until it says yes or `waitSeconds` have passed; asks at least once.
template <typename Present>
bool WaitFor(double waitSeconds, const char* what, Present present) {
    // Asking before the message keeps the command silent when the device is already there.
    if (present()) return true;
    // Zero or a negative wait means a single question, which is the default for the card commands.
    if (waitSeconds <= 0) return false;
    std::fprintf(stderr, "Waiting up to %g s for %s ...\n", waitSeconds, what);
    // The seconds are fractional but the clock counts whole ticks, hence the cast: 0.5 becomes
    // half a second, not 0. A steady clock keeps the wait right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(waitSeconds));
    // The deadline is tested before the sleep, so the last question may come after it: with a wait
    // of 0.3 s, `present` is asked at about 0, 250 and 500 ms.
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollInterval);
        if (present()) return true;
    }
    return false;
}

// Gives an empty handle when the wait ran out, after telling so; callers then just return
// kExitNoConverter.
DeviceHandle WaitForCardMode(double waitSeconds) {
    DeviceHandle device;
    // The result can be dropped because `device` itself says whether the search succeeded.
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
    // The bar is declared before the reader, whose callback refers to it, so it is still alive
    // whenever the reader reports a block.
    Progress progress(label);
    CardReader reader(channel, sink,
                      [&progress](unsigned block) { progress.Update(block, kCardBlocks); });
    progress.Update(0, kCardBlocks);
    reader.begin();
    // Nothing clears this flag, so the read runs until it ends by itself. The result is
    // dereferenced untested on the strength of that.
    const std::atomic<bool> keepGoing{true};
    const TransferOutcome outcome = *RunCardRead(reader, channel, keepGoing);
    // Filled for a finished read alone; after a failure the bar stays at the last block reported.
    if (outcome == TransferOutcome::Finished) progress.Update(kCardBlocks, kCardBlocks);
    return outcome;
}

// What a card read that did not finish met, for messages.
const char* ReadFailure(TransferOutcome outcome) {
    // Whatever is not a checksum error gets the second text, Finished and FileError included, so
    // call this after a failed read and tell a file error separately, as SaveCard does.
    return outcome == TransferOutcome::ChecksumError
               ? "Check Sum Error: a block sum did not match"
               : "VMU Read Error: the converter answered wrongly or stopped answering";
}

// Makes `folder` the current folder while it lives.
class InFolder {
public:
    // The former folder is looked up first, and if that fails the current folder is left alone,
    // since there would be no way back. The caller has to test `error` afterwards. The current
    // folder belongs to the whole process, so other threads see the change too.
    explicit InFolder(const fs::path& folder, std::error_code& error)
        : previous_(fs::current_path(error)) {
        if (!error) fs::current_path(folder, error);
    }
    ~InFolder() {
        // A destructor must not throw, so a failed return to the former folder is swallowed.
        std::error_code ignored;
        fs::current_path(previous_, ignored);
    }
    // A copy would change the current folder a second time when it is destroyed.
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path previous_;
};

// A fresh folder inside `parent`, removed with what it still holds.
class StagingFolder {
public:
    // Being inside `parent` puts the folder on the same file system, so its files can later be
    // moved to `parent` by a plain rename.
    explicit StagingFolder(const fs::path& parent) {
        std::string pattern = (parent / ".tessel-fetch-XXXXXX").string();
        // mkdtemp replaces the X's in the string it is given, which is why it needs a writable
        // buffer. On failure path_ stays empty, and that is the sign callers test.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~StagingFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    // A copy would delete the folder while the first object still uses it.
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

std::optional<std::uint16_t> ParseChecksum(std::string_view text) {
    // The size test comes first so that text[0] and text[1] exist. It also limits the digits to
    // four, which fit 16 bits: "0xFFFF" has six characters and passes, "0x" and "0x12345" are
    // refused.
    if (text.size() < 3 || text.size() > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    std::uint16_t value = 0;
    // from_chars does not accept a "0x" prefix in base 16, so parsing starts behind it.
    const auto [end, error] =
        std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    // Parsing stops at the first character that is no digit without reporting an error; comparing
    // `end` catches that. "0x12G" gives 0x12 with `end` at the G and is refused.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void PrintBoxesToStandardError() {
    SetMessageBoxPresenter([](const MessageBoxRequest& request) {
        Error("%s: %s", request.caption.empty() ? "error" : request.caption.c_str(),
              request.text.c_str());
        // The answer to each box is fixed, so no command stops to wait for a button.
        return 1;
    });
}

int ListConverters() {
    bool any = false;
    // Every interface is compared with the whole table, so a device that shows two interfaces gets
    // two lines, told apart by their paths.
    for (const HidInterface& present : ListHidInterfaces()) {
        for (const NamedIdentity& known : kConverterIdentities) {
            if (present.id != known.id) continue;
            std::printf("%s\t%04x:%04x\t%s\n", known.name, known.id.vendor, known.id.product,
                        present.path.c_str());
            any = true;
        }
    }
    if (any) return kExitOk;
    Error("no converter found");
    return kExitNoConverter;
}

// On success CKSUM_FROMFTP holds the checksum that FlashFirmware goes on to use; a failure has
// already been told when the status comes back.
int FetchFirmware(const FetchOptions& options) {
    if (!options.host.empty()) {
        if (!ParseFtpHost(options.host)) {
            Error("--host: \"%s\" is not HOST or HOST:PORT", Printable(options.host).c_str());
            return kExitUsage;
        }
        // The host reaches the download through the environment, replacing a value set by the
        // user. It stays set for the rest of the process.
        setenv("TESSEL_FTP_HOST", options.host.c_str(), 1);
    }
    // Set for both choices, so a value left by an earlier call cannot decide the variant.
    g_variantBeta = options.beta ? 1 : 0;

    // The download never replaces a file, so it runs in a fresh folder; what arrived then
    // replaces the files of an earlier download, and a failed one leaves them as they were.
    std::error_code error;
    fs::create_directories(options.dir, error);
    const StagingFolder staging(options.dir);
    // One test covers both steps: `error` from creating the folder, an empty path from creating
    // the staging folder in it.
    if (error || staging.path().empty()) {
        Error("cannot create files in %s", options.dir.c_str());
        return kExitFile;
    }
    int found = 0;
    {
        // FtpDownload is given no folder, so it runs with the staging folder as the current one.
        // The scope has to end before the paths below are used: with the default dir "." the
        // staging path is relative, and would be looked up inside the staging folder itself.
        const InFolder in(staging.path(), error);
        if (error) {
            Error("cannot enter %s: %s", staging.path().c_str(), error.message().c_str());
            return kExitFile;
        }
        found = FtpDownload();
    }
    // Nothing found and a missing firmware file are told apart here: the first is about the
    // information file, the second about the file it names.
    if (found == 0) {
        Error("the firmware information file could not be downloaded or names no firmware");
        return kExitNetwork;
    }
    if (!fs::exists(staging.path() / kFirmwareFileName)) {
        Error("the firmware file named by the information file could not be downloaded");
        return kExitNetwork;
    }
    for (const fs::directory_entry& file : fs::directory_iterator(staging.path(), error)) {
        // An existing file of the same name is replaced by the rename, so a reader sees either the
        // old or the new file and no half-written one.
        fs::rename(file.path(), options.dir / file.path().filename(), error);
        if (error) {
            Error("cannot store %s: %s", (options.dir / file.path().filename()).c_str(),
                  error.message().c_str());
            return kExitFile;
        }
    }
    std::printf("version %s\nchecksum 0x%04X\nfirmware %s\n", Printable(FTP_HEX_VER).c_str(),
                CKSUM_FROMFTP, (options.dir / kFirmwareFileName).c_str());
    // Standard output is buffered when it goes to a pipe; flushing lets a script see these lines
    // before a flash that follows has run its course.
    std::fflush(stdout);
    return kExitOk;
}

int FlashFirmware(const FlashOptions& options) {
    fs::path file = options.file;
    if (options.fetch) {
        // The fetch has told its own failure, so its status is passed on unchanged.
        if (const int fetched = FetchFirmware(options.fetchOptions); fetched != kExitOk) {
            return fetched;
        }
        file = options.fetchOptions.dir / kFirmwareFileName;
    } else {
        // ProgramImage takes the bytes alone, so the expected checksum goes in the global that a
        // fetch would have filled.
        CKSUM_FROMFTP = options.checksum;
    }

    // The whole file is read before the converter is touched.
    const HexImage image = ReadHexImage(file);
    switch (image.status) {
        case HexImage::Status::CannotOpen:
            Error("cannot open %s", file.c_str());
            return kExitFile;
        case HexImage::Status::Unreadable:
            Error("%s line %zu: %s", file.c_str(), image.line, image.error.c_str());
            return kExitFile;
        case HexImage::Status::Ok:
            break;
    }
    if (image.bytes.empty()) {
        // Programming nothing would only erase the application.
        Error("%s holds no data records", file.c_str());
        return kExitFile;
    }

    const bool bootLoader =
        WaitFor(options.waitSeconds,
                "the boot loader (connect the converter while holding its button)", [] {
                    // The handle goes into a global slot. The product lookup, the programming and
                    // the restart below take no device argument and depend on this having
                    // succeeded.
                    OpenIntoSlot(aCodeDevice, VIDPID_LDROM);
                    return aCodeDevice != nullptr;
                });
    if (!bootLoader) {
        Error("no boot loader (%04x:%04x) found", VIDPID_LDROM.vendor, VIDPID_LDROM.product);
        return kExitNoConverter;
    }
    if (findUsbProduct() == PRODUCT_NONE) return kExitNoConverter;

    ProgramOutcome outcome;
    {
        // The scope ends the bar before any message about the outcome is printed.
        Progress progress("flash");
        // Cleared so that the bar does not start from the value of an earlier run.
        STATUS_OF_PNG = 0;
        SetPumpMessagesHook([&progress] {
            // A negative status cast to size_t would become a huge number, so it is raised to 0
            // first.
            progress.Update(static_cast<std::size_t>(std::max(STATUS_OF_PNG, 0)), GUI_SAY_COMPLETE);
        });
        outcome = ProgramImage(image.bytes);
        // The hook refers to `progress`, which dies at the end of this scope, so it has to be
        // removed before that.
        SetPumpMessagesHook(nullptr);
        if (outcome == ProgramOutcome::Programmed) progress.Update(1, 1);
    }
    switch (outcome) {
        case ProgramOutcome::Failed:
            Error("programming failed; the converter stays in its boot loader");
            return kExitFailed;
        case ProgramOutcome::ChecksumMismatch:
            // A converter whose image is wrong stays in its boot loader, ready for another try.
            Error(
                "the converter's whole-image checksum differs from 0x%04X; it stays in its "
                "boot loader",
                CKSUM_FROMFTP);
            return kExitChecksum;
        case ProgramOutcome::Programmed:
            break;
    }
    // Reached for a matching checksum alone; the other outcomes have returned and left the boot
    // loader running.
    RunApRomFromLdrom();
    std::this_thread::sleep_for(kRestartPause);
    std::printf("programmed %zu bytes, checksum 0x%04X verified\n", image.bytes.size(),
                CKSUM_FROMFTP);
    return kExitOk;
}

int SaveCard(const CardOptions& options) {
    const fs::path target = SaveFilePath(options.file);
    // The file is checked and opened before the converter is waited for.
    std::string why;
    // The byte order is chosen from the target's extension, and a name without one is looked up as
    // an empty extension.
    const std::unique_ptr<SaveFile> saveFile =
        SaveFile::Create(target, FileOrderFor(ExtensionOf(target).value_or("")), &why);
    if (!saveFile) {
        Error("cannot create the save file %s: %s", target.c_str(), why.c_str());
        return kExitFile;
    }
    const DeviceHandle device = WaitForCardMode(options.waitSeconds);
    if (!device) return kExitNoConverter;

    HidReportChannel channel(device.get());
    TransferOutcome outcome = ReadWholeCard(
        channel, "save",
        [&saveFile](std::span<const std::uint8_t> payload) { return saveFile->append(payload); });
    // An incomplete read is closed without a commit, so it is not put forward as the finished
    // save. A failed commit becomes a FileError and is told by the same switch as the others.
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
            std::printf("saved the card to %s\n", target.c_str());
            return kExitOk;
        case TransferOutcome::ChecksumError:
            Error("%s%s", ReadFailure(outcome), kept.c_str());
            return kExitChecksum;
        case TransferOutcome::FileError:
            Error("cannot write the save file %s (%s)%s", target.c_str(), saveFile->error().c_str(),
                  kept.c_str());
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
            Error("cannot open %s", options.file.c_str());
            return kExitFile;
        case LoadedCard::Status::TooShort:
            Error("%s is shorter than a card (%zu bytes); nothing was written",
                  options.file.c_str(), kCardBytes);
            return kExitFile;
        case LoadedCard::Status::Loaded:
            break;
    }
    // This view borrows from `loaded`, which has to stay alive and unchanged through the write and
    // the comparison at the end.
    const auto image = std::span<const std::uint8_t, kCardBytes>(loaded.image);
    const CardFileCheck check = CheckCardFile(options.file, image);
    // Each problem is told even with --force, which lifts just the refusal below; a file that
    // cannot be opened or is too short still ends the command.
    for (const std::string& problem : check.problems) {
        Error("%s: %s", options.file.c_str(), problem.c_str());
    }
    if (!check.problems.empty() && !options.force) {
        Error("%s fails its check; nothing was written (--force writes it all the same)",
              options.file.c_str());
        return kExitFile;
    }
    const fs::path backups = BackupFolder(XdgDataHome());
    // Tested before the wait, so a user without a backup folder is not first asked to switch the
    // converter's mode.
    if (options.backup && XdgDataHome().empty()) {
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
            // A bad block sum keeps its own status, 4, while other read failures give 1.
            return read == TransferOutcome::ChecksumError ? kExitChecksum : kExitFailed;
        }
        const StoredBackup stored =
            StoreBackup(backups, std::span<const std::uint8_t, kCardBytes>(before),
                        std::chrono::system_clock::now());
        if (stored.file.empty()) {
            Error("cannot store the backup in %s (%s); nothing was written", backups.c_str(),
                  stored.error.c_str());
            return kExitFile;
        }
        // Older backups are thinned out after the new one is stored, so a failed store costs none
        // of them.
        PruneBackups(backups);
        std::fprintf(stderr, "the card held %zu saves; backed up to %s\n",
                     SavesOnCard(std::span<const std::uint8_t, kCardBytes>(before)),
                     stored.file.c_str());
        // Stays empty without a backup, so the failure messages below can append it in either
        // case.
        backupNote = "; the card as it was before is in " + stored.file.string();
    }

    TransferOutcome outcome;
    {
        Progress progress("load");
        outcome = CardWriter().writeCard(
            channel, image, [&progress](unsigned block) { progress.Update(block, kCardBlocks); });
        if (outcome == TransferOutcome::Finished) progress.Update(kCardBlocks, kCardBlocks);
    }
    // A write that breaks off leaves a mix of new and old blocks on the card, which is why the
    // message names the backup.
    if (outcome != TransferOutcome::Finished) {
        Error(
            "Write Error: the converter refused a block or stopped answering; the blocks "
            "before it are written%s",
            backupNote.c_str());
        return kExitFailed;
    }
    // Written means written and read back the same.
    CardImage after;
    // A bad block sum here gives kExitFailed, unlike in the backup: the write is already done and
    // could not be confirmed.
    const TransferOutcome readBack = ReadWholeCard(channel, "verify", CollectInto(after));
    if (readBack != TransferOutcome::Finished) {
        Error("Write Error: the card could not be read back (%s)%s", ReadFailure(readBack),
              backupNote.c_str());
        return kExitFailed;
    }
    // The condition tests whether there is a block number, not its value, so a difference in block
    // 0 is caught as well.
    if (const auto block =
            FirstDifferentBlock(image, std::span<const std::uint8_t, kCardBytes>(after))) {
        Error("Write Error: block %u of the card differs from %s after the write%s", *block,
              options.file.c_str(), backupNote.c_str());
        return kExitFailed;
    }
    std::printf("wrote %s (%zu saves) to the card and read it back\n", options.file.c_str(),
                check.saves);
    return kExitOk;
}

}  // namespace cli
