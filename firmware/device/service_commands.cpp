#include "firmware/device/service_commands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "diagnostic_log/format.h"
#include "diagnostic_log/words.h"
#include "firmware/device/device_words.h"
#include "firmware/device/product.h"

namespace firmware {

namespace {

using job::LogKind;
namespace words = diagnostic_log::words;

// Application frames: identifier, kind, payload length, payload, 16-bit sum of all before it.
constexpr std::uint8_t kAppReportId = 0x05;
constexpr std::uint8_t kKindModelCode = 0x01;
constexpr std::uint8_t kKindMode = 0x04;
constexpr char kModelCode[] = "KTR610B";

constexpr std::uint8_t kMode30 = 0x30;
constexpr std::uint8_t kMode41 = 0x41;
constexpr std::uint8_t kMode42 = 0x42;
constexpr std::uint8_t kMode20 = 0x20;

// The mode 0x30 command reads mode reports until byte 4 shows bits 7 and 6 set and bit 5 clear.
constexpr std::size_t kModeByte = 4;
constexpr std::uint8_t kModeMask = 0xE0;
constexpr std::uint8_t kModeAwaited = 0xC0;

constexpr int kModelCodeAttempts = 21;
constexpr std::chrono::milliseconds kModelCodePause{1000};
constexpr std::chrono::milliseconds kBetweenModes4220{10};
constexpr std::chrono::milliseconds kAfterQuit41{100};
constexpr std::chrono::milliseconds kMsPadPollPause{100};
// The model code's pauses are taken in pieces no longer than this, so that a stop ends them
// soon.
constexpr std::chrono::milliseconds kPauseSlice{100};

// Fills and sends one frame of the command tagged `tag` through Run_WriteFileB; a frame that
// could not be written is logged as failed. Whether it was written.
bool SendAppFrame(UpdaterDevice& device, std::string_view tag, std::uint8_t kind,
                  std::initializer_list<std::uint8_t> payload) {
    std::array<std::uint8_t, kAppFrameSize> frame{};
    frame[0] = kAppReportId;
    frame[1] = kind;
    frame[2] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), frame.begin() + 3);
    const long summed = 3 + static_cast<long>(payload.size());
    StoreLe16(frame.data() + summed, SumBytes(frame.data(), summed));
    if (device.WriteAppFrame(frame)) return true;
    device.log().Take({tag, LogKind::Error, "Run_WriteFileB() = FALSE"});
    return false;
}

bool SendMode(UpdaterDevice& device, std::string_view tag, std::uint8_t mode) {
    return SendAppFrame(device, tag, kKindMode, {mode});
}

// Why a wait of the command tagged `tag` ended without `awaited`, logged.
job::Error Abandoned(UpdaterDevice& device, const job::Context& context, std::string_view tag,
                     const char* awaited) {
    const bool stopped = context.cancel.stop_requested();
    device.log().Take(
        {tag, LogKind::Error,
         diagnostic_log::Format("%s: %s", stopped ? kNoLongerWaiting : kGaveUpWaiting, awaited)});
    return WaitAbandoned(awaited, stopped);
}

// Pauses on the device's clock; false, cut short, once the context asks to stop.
bool Pause(UpdaterDevice& device, const job::Context& context, std::chrono::milliseconds pause) {
    while (pause.count() > 0) {
        if (context.cancel.stop_requested()) return false;
        const std::chrono::milliseconds slice = std::min(pause, kPauseSlice);
        device.clock().Sleep(slice);
        pause -= slice;
    }
    return !context.cancel.stop_requested();
}

// Opens `id` into the application slot again and again, `pause` apart, until it is found, the
// context asks to stop or the converter has not come back in time.
bool WaitForIdentity(UpdaterDevice& device, const job::Context& context, hid::VidPid id,
                     std::chrono::milliseconds pause) {
    const clocks::Clock::TimePoint deadline =
        device.clock().Now() + device.waitLimits.reenumeration;
    for (;;) {
        if (device.OpenApplication(id)) return true;
        if (context.cancel.stop_requested() || device.clock().Now() >= deadline) return false;
        device.clock().Sleep(pause);
    }
}

// Reads mode reports until one shows the awaited mode. The test is made on the report after
// every read, whether the read succeeded or not; each read is a bounded wait of the transport,
// so the bound is reached on a clock that moves with the time spent reading. A read that failed
// leaves the report as it was, and so would every read after it: the wait ends there.
bool WaitForModeReport(UpdaterDevice& device, const job::Context& context) {
    const clocks::Clock::TimePoint deadline = device.clock().Now() + device.waitLimits.modeReports;
    for (;;) {
        const hid::ReadStatus read = device.ReadModeReport();
        if ((device.modeReport()[kModeByte] & kModeMask) == kModeAwaited) return true;
        if (read == hid::ReadStatus::Failed || context.cancel.stop_requested() ||
            device.clock().Now() >= deadline) {
            return false;
        }
    }
}

job::Result<job::Done> Written(bool written) {
    if (!written) return FrameNotTaken();
    return job::Done{};
}

}  // namespace

job::Result<job::Done> SendModelCode(UpdaterDevice& device, const job::Context& context,
                                     const diagnostic_log::BoxPresenter& tell) {
    device.log().Take({words::kModelCodeCommand, LogKind::Milestone});
    for (int attempt = 0; attempt < kModelCodeAttempts; ++attempt) {
        if (device.OpenApplication(hid::VIDPID_P3P4)) {
            // The handle stays in the application slot.
            return Written(SendAppFrame(device, words::kModelCodeCommand, kKindModelCode,
                                        {kModelCode[0], kModelCode[1], kModelCode[2], kModelCode[3],
                                         kModelCode[4], kModelCode[5], kModelCode[6]}));
        }
        if (!Pause(device, context, kModelCodePause)) {
            return Abandoned(device, context, words::kModelCodeCommand, "VIDPID_P3P4");
        }
    }
    return TellModelCodeTargetMissing(tell);
}

job::Result<job::Done> SwitchToMode30(UpdaterDevice& device, const job::Context& context,
                                      const diagnostic_log::BoxPresenter& tell) {
    device.log().Take({words::kMode30Command, LogKind::Milestone});
    device.OpenApplication(hid::VIDPID_P3P4);
    if (!WaitForModeReport(device, context)) {
        job::Error abandoned = Abandoned(device, context, words::kMode30Command, "the mode report");
        device.CloseApplication();
        return abandoned;
    }
    job::Result<job::Done> sent = job::Done{};
    if (device.OpenApplication(hid::X1_UPGB_VIDPID)) {
        sent = Written(SendMode(device, words::kMode30Command, kMode30));
        device.CloseApplication();
        device.cmd30Sent = true;
    } else {
        sent = TellUpgradeIdentityMissing(tell);
    }
    // Whether the frame went or not, the converter is awaited as a controller.
    const bool controller = WaitForIdentity(device, context, hid::VIDPID_MS_PAD, kMsPadPollPause);
    job::Result<job::Done> result =
        controller ? std::move(sent)
                   : Abandoned(device, context, words::kMode30Command, "VIDPID_MS_PAD");
    device.CloseApplication();
    return result;
}

job::Result<job::Done> QuitWithModes42And20(UpdaterDevice& device) {
    if (!device.OpenApplication(hid::X1_UPGB_VIDPID)) return NoUpgradeIdentity();
    // The second frame follows however the first went: the two make one switch.
    bool written = SendMode(device, words::kQuit4220Command, kMode42);
    device.clock().Sleep(kBetweenModes4220);
    written = SendMode(device, words::kQuit4220Command, kMode20) && written;
    device.CloseApplication();
    return Written(written);
}

job::Result<job::Done> RestartIntoApplication(UpdaterDevice& device, const job::Context& context) {
    // Without a boot loader the converter is taken to run its application already.
    if (device.OpenBootLoader()) device.isp().RunApRom();
    device.log().Take({{}, LogKind::Note, " RunApRom() Sended, wait X1_UPGB_VIDPID"});
    if (!WaitForIdentity(device, context, hid::X1_UPGB_VIDPID, std::chrono::milliseconds(0))) {
        return Abandoned(device, context, words::kRestartCommand, "X1_UPGB_VIDPID");
    }
    device.CloseApplication();
    device.log().Take({{}, LogKind::Note, " RunApRom() Success, found X1_UPGB_VIDPID"});
    return job::Done{};
}

job::Result<job::Done> QuitWithMode41(UpdaterDevice& device) {
    if (!device.OpenApplication(hid::X1_UPGB_VIDPID)) return NoUpgradeIdentity();
    const bool written = SendMode(device, words::kQuit41Command, kMode41);
    device.CloseApplication();
    device.clock().Sleep(kAfterQuit41);
    return Written(written);
}

job::Result<job::Done> AskMode(UpdaterDevice& device, const diagnostic_log::BoxPresenter& tell) {
    if (FindUsbProduct(device) == PRODUCT_NONE) return TellNoProduct(tell);
    return job::Done{};
}

job::Result<job::Done> SyncPacketNumbers(UpdaterDevice& device) {
    if (!device.isp().SyncPackNo()) return NoSynchronisation();
    return job::Done{};
}

}  // namespace firmware
