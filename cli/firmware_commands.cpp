#include "cli/firmware_commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "firmware/device/product.h"
#include "firmware/device/program_job.h"
#include "firmware/device/updater_device.h"
#include "firmware/download/firmware_store.h"
#include "firmware/download/ftp_download.h"
#include "firmware/download/staging_folder.h"
#include "firmware/isp/hex_image.h"
#include "firmware/isp/program_image.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// The converter's time to leave its boot loader before the program ends, as the wizard allows.

struct NamedIdentity {
    hid::VidPid id;
    const char* name;
};

// The converter's own identities.
constexpr std::array kConverterIdentities{
    NamedIdentity{hid::VIDPID_P3P4, "application"},
    NamedIdentity{hid::X1_UPGB_VIDPID, "application-upgrade"},
    NamedIdentity{hid::VIDPID_LDROM, "boot-loader"},
    NamedIdentity{hid::VIDPID_VMU, "card-mode"},
};
// Identities of Microsoft pads, which the converter also takes in its controller mode: what
// answers there may as well be an ordinary pad.
constexpr std::array kPadIdentities{
    hid::VIDPID_MS_PAD,
    hid::VidPid{hid::VIDPID_MS_PAD.vendor, hid::MS_PAD_ALT_02FF},
    hid::VidPid{hid::VIDPID_MS_PAD.vendor, hid::MS_PAD_ALT_028E},
};

// What a fetch found; the exit status says whether it succeeded.
struct Fetched {
    // The other members carry a result when this is kExitOk; after a failure they keep their
    // defaults.
    int status = kExitOk;
    std::string version;
    std::uint32_t checksum = 0;
    fs::path firmware;
};

// Prints nothing, so the reason has to be told before this is called.
Fetched Failure(int status) {
    Fetched failed;
    failed.status = status;
    return failed;
}

// The firmware store in the user's cache folder; none (and why, told) where there is none.
std::optional<FirmwareStore> UserStore() {
    const fs::path cache = UserCacheFolder();
    if (cache.empty()) {
        Error("no cache folder for the firmware store: the environment names no folder for it");
        return std::nullopt;
    }
    return FirmwareStore(FirmwareStoreFolder(cache));
}

// The store's trusted entries; none, with the reason told, when the store cannot be read.
std::optional<std::vector<StoredFirmware>> StoredEntries() {
    const std::optional<FirmwareStore> store = UserStore();
    if (!store) return std::nullopt;
    StoreListing listing = store->List();
    // A problem means there is no listing at all, while a skipped entry costs just itself: it is
    // told and the remaining entries are still returned.
    if (listing.problem) {
        Error("%s", Printable(*listing.problem).c_str());
        return std::nullopt;
    }
    for (const StoreListing::Skipped& skipped : listing.skipped) {
        Error("%s passed over: %s", Printable((store->folder() / skipped.name).string()).c_str(),
              Printable(skipped.reason).c_str());
    }
    // `entries` is a member, which a plain return would copy; the move hands the list over
    // instead.
    return std::move(listing.entries);
}

// The stored firmware of `version` (the newest when empty), with the download's exit statuses.
Fetched FromStore(const std::string& version) {
    const std::optional<std::vector<StoredFirmware>> entries = StoredEntries();
    if (!entries) return Failure(kExitFile);
    // The first match is taken. An empty version matches the first entry, so "the newest" depends
    // on the store listing its newest entry first.
    for (const StoredFirmware& stored : *entries) {
        if (!version.empty() && stored.firmware.info.version != version) continue;
        return {kExitOk, stored.firmware.info.version, stored.firmware.info.checksum,
                stored.firmware.hexFile};
    }
    if (version.empty()) {
        Error("the firmware store holds no firmware (tessel fetch fills it)");
    } else {
        Error("the firmware store holds no version %s (tessel firmware list shows what it holds)",
              Printable(version).c_str());
    }
    return Failure(kExitFile);
}

Fetched Fetch(const FetchOptions& options) {
    if (!options.host.empty() && !ParseFtpHost(options.host)) {
        Error("--host: \"%s\" is not HOST or HOST:PORT", Printable(options.host).c_str());
        return Failure(kExitUsage);
    }
    // The download never replaces a file, so it runs in a fresh folder; what arrived then
    // replaces the files of an earlier download, and a failed one leaves them as they were.
    std::error_code error;
    fs::create_directories(options.dir, error);
    const StagingFolder staging(options.dir, ".tessel-fetch-");
    if (error || staging.path().empty()) {
        Error("cannot create files in %s", options.dir.string().c_str());
        return Failure(kExitFile);
    }
    const DownloadResult result =
        FtpDownload({options.host.empty() ? FtpHostSetting() : options.host, staging.path(),
                     options.beta, false, FtpLimits{}},
                    {}, {});
    if (result.connectionError)
        PrintBox({diagnostic_log::BoxIcon::Error, "", *result.connectionError, false});
    if (!result.found) {
        Error("the firmware information file could not be downloaded or names no firmware");
        return Failure(kExitNetwork);
    }
    if (!fs::exists(result.firmware)) {
        Error("the firmware file named by the information file could not be downloaded");
        return Failure(kExitNetwork);
    }
    if (const std::optional<FirmwareStore> store = UserStore()) {
        if (const std::optional<std::string> problem =
                store->Add(result.infoLine, result.firmware, std::chrono::system_clock::now())) {
            Error("the firmware is not kept in the firmware store: %s",
                  Printable(*problem).c_str());
        }
    }
    for (const fs::directory_entry& file : fs::directory_iterator(staging.path(), error)) {
        fs::rename(file.path(), options.dir / file.path().filename(), error);
        if (error) {
            Error("cannot store %s: %s", (options.dir / file.path().filename()).string().c_str(),
                  error.message().c_str());
            return Failure(kExitFile);
        }
    }
    return {kExitOk, result.version.value_or("").c_str(), result.checksum.value_or(0),
            options.dir / kFirmwareFileName};
}

void PrintFetched(const Fetched& fetched) {
    // %04X pads to four digits, so 0x1F prints as 0x001F; it is a minimum, and a larger value
    // would print in full.
    std::printf("version %s\nchecksum 0x%04X\nfirmware %s\n", Printable(fetched.version).c_str(),
                fetched.checksum, fetched.firmware.string().c_str());
}

// What the wizard would show in a box when programming failed.
void TellProgramOutcome(firmware::ProgramOutcome outcome) {
    const char* text = nullptr;
    switch (outcome) {
        case firmware::ProgramOutcome::PacketSumZero:
            text = "Checksum error! (0)";
            break;
        case firmware::ProgramOutcome::PacketSumMismatch:
            text = "Checksum error!";
            break;
        case firmware::ProgramOutcome::FinalChecksumMismatch:
            text = "Final checksum error!";
            break;
        default:
            return;
    }
    PrintBox({diagnostic_log::BoxIcon::Error, "ERROR", text, true});
}

}  // namespace

std::optional<std::uint16_t> ParseChecksum(std::string_view text) {
    // Three to six characters means one to four digits behind the prefix, so the number cannot
    // exceed 16 bits and both indexed characters exist.
    if (text.size() < 3 || text.size() > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    std::uint16_t value = 0;
    const auto [end, error] =
        std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    // Both tests are needed: "0xZZ" has no digit and sets `error`, while "0x1Z" reads 1 without an
    // error and is caught by `end`.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int ListConverters() {
    bool converter = false;
    bool pad = false;
    for (const hid::HidInterface& present : hid::ListHidInterfaces()) {
        for (const NamedIdentity& known : kConverterIdentities) {
            if (present.id != known.id) continue;
            std::printf("%s\t%04x:%04x\t%s\n", known.name, known.id.vendor, known.id.product,
                        present.path.c_str());
            converter = true;
        }
        if (std::ranges::find(kPadIdentities, present.id) != kPadIdentities.end()) {
            std::printf("pad\t%04x:%04x\t%s\n", present.id.vendor, present.id.product,
                        present.path.c_str());
            pad = true;
        }
    }
    if (converter) return kExitOk;
    if (pad) {
        Error(
            "no converter found; \"pad\" is a Microsoft pad identity, which the converter also "
            "uses in its controller mode: it may as well be an ordinary pad");
    } else {
        Error("no converter found");
    }
    return kExitNoConverter;
}

int FetchFirmware(const FetchOptions& options) {
    const Fetched fetched = Fetch(options);
    if (fetched.status == kExitOk) PrintFetched(fetched);
    return fetched.status;
}

int ListStoredFirmware() {
    const std::optional<std::vector<StoredFirmware>> entries = StoredEntries();
    if (!entries) return kExitFile;
    // An empty store is told on standard error but is a success; a store that cannot be read is
    // not.
    if (entries->empty()) Error("the firmware store holds no firmware (tessel fetch fills it)");
    for (const StoredFirmware& stored : *entries) {
        std::printf("%s\t0x%04X\t%s\t%s\n", Printable(stored.firmware.info.version).c_str(),
                    stored.firmware.info.checksum, LocalDate(stored.downloaded).c_str(),
                    Printable(stored.firmware.hexFile.string()).c_str());
    }
    return kExitOk;
}

namespace {

// Tells how a flash ended, and gives its exit status: `refused` when the job's readiness hook
// said no (and told why).
int FlashStatus(const ProgramResult& result, int refused, const fs::path& file,
                std::uint32_t checksum) {
    switch (result.outcome) {
        case ProgramResult::Outcome::FileFailed:
            if (result.file.status == firmware::HexImage::Status::CannotOpen) {
                Error("cannot open %s", file.string().c_str());
            } else {
                Error("%s line %zu: %s", file.string().c_str(), result.file.line,
                      result.file.error.c_str());
            }
            return kExitFile;
        case ProgramResult::Outcome::NotReady:
            return refused;
        case ProgramResult::Outcome::Cancelled:
            Error("interrupted; the converter was not touched");
            return kExitInterrupted;
        case ProgramResult::Outcome::ProgramFailed:
        case ProgramResult::Outcome::Restarted:
            break;
    }
    TellProgramOutcome(result.programming);
    switch (result.programming) {
        case firmware::ProgramOutcome::Programmed:
            break;
        case firmware::ProgramOutcome::Cancelled:
            Error(
                "interrupted; the image is incomplete and the converter stays in its boot loader");
            return kExitInterrupted;
        case firmware::ProgramOutcome::FinalChecksumMismatch:
            // A converter whose image is wrong stays in its boot loader, ready for another try.
            Error(
                "the converter's whole-image checksum differs from 0x%04X; it stays in its "
                "boot loader",
                checksum);
            return kExitChecksum;
        default:
            Error("programming failed; the converter stays in its boot loader");
            return kExitFailed;
    }
    if (!result.bootLoaderRestarted)
        PrintBox({diagnostic_log::BoxIcon::Error, "ERROR (qa)", "LDROM NOT FOUND", true});
    std::printf("programmed %zu bytes, checksum 0x%04X verified\n", result.file.bytes.size(),
                checksum);
    return kExitOk;
}

}  // namespace

int FlashFirmware(const FlashOptions& options, job::LogSink& log) {
    fs::path file = options.file;
    std::uint32_t checksum = options.checksum;
    if (options.fetch || options.cached) {
        const Fetched fetched =
            options.cached ? FromStore(*options.cached) : Fetch(options.fetchOptions);
        if (fetched.status != kExitOk) return fetched.status;
        PrintFetched(fetched);
        file = fetched.firmware;
        checksum = fetched.checksum;
    }

    // The whole file is read before the converter is touched; the job then waits for the
    // converter and programs it on a thread of its own. Ctrl-C stops the wait, or the
    // programming between two packets.
    const StopOnInterrupt interrupt;
    UpdaterDevice device(log);
    int refused = kExitOk;  // why `ready` said no
    std::optional<Progress> progress;
    const auto ready = [&](const firmware::HexImage& image) {
        if (image.bytes.empty()) {
            // Programming nothing would only erase the application.
            Error("%s holds no data records", file.string().c_str());
            refused = kExitFile;
            return false;
        }
        if (!WaitFor(
                options.waitSeconds,
                "the boot loader (connect the converter while holding its button)",
                [&device] { return device.OpenBootLoader(); }, interrupt.token())) {
            if (interrupt.interrupted()) {
                Error("interrupted; the converter was not touched");
                refused = kExitInterrupted;
                return false;
            }
            Error("no boot loader (%04x:%04x) found", hid::VIDPID_LDROM.vendor,
                  hid::VIDPID_LDROM.product);
            refused = kExitNoConverter;
            return false;
        }
        if (findUsbProduct(device) == PRODUCT_NONE) {
            PrintBox({diagnostic_log::BoxIcon::Error, "ERROR (in findUsb)", "VIDPID Uknow", true});
            refused = kExitNoConverter;
            return false;
        }
        progress.emplace("flash");
        progress->Update(0, firmware::kLastProgressStep + 1);
        return true;
    };
    const auto shown = [&progress](const job::Progress& step) {
        if (step.stage == static_cast<int>(ProgramStage::Programming)) {
            progress->Update(step.done, step.total);
        } else {
            progress->Update(1, 1);
            progress.reset();  // ends the bar before the restart's messages
        }
    };
    ProgramResult result;
    std::jthread([&] {
        result = RunProgramJob(device, {file, checksum, ready}, shown, interrupt.token(), log);
    }).join();
    progress.reset();
    return FlashStatus(result, refused, file, checksum);
}

}  // namespace cli
