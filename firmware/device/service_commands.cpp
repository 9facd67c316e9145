#include "firmware/device/service_commands.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "diagnostic_log/format.h"
#include "diagnostic_log/words.h"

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

// Fills and sends one frame of `command` through Run_WriteFileB; a frame that could not be
// written is logged as failed.
void SendAppFrame(UpdaterDevice& device, std::string_view command, std::uint8_t kind,
                  std::initializer_list<std::uint8_t> payload) {
    std::array<std::uint8_t, kAppFrameSize> frame{};
    frame[0] = kAppReportId;
    frame[1] = kind;
    frame[2] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), frame.begin() + 3);
    const long summed = 3 + static_cast<long>(payload.size());
    firmware::StoreLe16(frame.data() + summed, firmware::SumBytes(frame.data(), summed));
    if (!device.Run_WriteFileB(frame)) {
        device.log().Take({command, LogKind::Error, "Run_WriteFileB() = FALSE"});
    }
}

void SendMode(UpdaterDevice& device, std::string_view command, std::uint8_t mode) {
    SendAppFrame(device, command, kKindMode, {mode});
}

// Logs why a wait of `command` ended without what it waited for.
void LogWaitAbandoned(UpdaterDevice& device, std::string_view command, const char* awaited) {
    device.log().Take(
        {command, LogKind::Error,
         diagnostic_log::Format(
             "%s: %s",
             device.StopRequested() ? "closing, no longer waiting for" : "gave up waiting for",
             awaited)});
}

// Opens `id` into the application slot again and again, `pause` apart, until it is found, the
// program is closing or the converter has not come back in time.
bool WaitForIdentity(UpdaterDevice& device, hid::VidPid id, std::chrono::milliseconds pause) {
    const clocks::Clock::TimePoint deadline =
        device.clock().Now() + device.waitLimits.reenumeration;
    for (;;) {
        if (device.OpenApplication(id)) return true;
        if (device.StopRequested() || device.clock().Now() >= deadline) return false;
        device.clock().Sleep(pause);
    }
}

// Reads mode reports until one shows the awaited mode. The test is made on the report after
// every read, whether the read succeeded or not; each read is a bounded wait of the transport,
// so the bound is reached on a clock that moves with the time spent reading. A read that failed
// leaves the report as it was, and so would every read after it: the wait ends there.
bool WaitForModeReport(UpdaterDevice& device) {
    const clocks::Clock::TimePoint deadline = device.clock().Now() + device.waitLimits.modeReports;
    for (;;) {
        const hid::ReadStatus read = device.ReadModeReport();
        if ((device.modeReport()[kModeByte] & kModeMask) == kModeAwaited) return true;
        if (read == hid::ReadStatus::Failed || device.StopRequested() ||
            device.clock().Now() >= deadline) {
            return false;
        }
    }
}

}  // namespace

void OnBnClickedOk(UpdaterDevice& device, const ServiceNotify& notify) {
    device.log().Take({words::kModelCodeCommand, LogKind::Milestone});
    for (int attempt = 0; attempt < kModelCodeAttempts; ++attempt) {
        if (device.OpenApplication(hid::VIDPID_P3P4)) {
            SendAppFrame(device, words::kModelCodeCommand, kKindModelCode,
                         {kModelCode[0], kModelCode[1], kModelCode[2], kModelCode[3], kModelCode[4],
                          kModelCode[5], kModelCode[6]});
            return;  // the handle stays in the application slot
        }
        device.clock().Sleep(kModelCodePause);
    }
    notify(ServiceNotice::ModelCodeTargetMissing);
}

void OnBnClickedOk12(UpdaterDevice& device, const ServiceNotify& notify) {
    device.log().Take({words::kMode30Command, LogKind::Milestone});
    device.OpenApplication(hid::VIDPID_P3P4);
    if (!WaitForModeReport(device)) {
        LogWaitAbandoned(device, words::kMode30Command, "the mode report");
        device.CloseApplication();
        return;
    }
    if (device.OpenApplication(hid::X1_UPGB_VIDPID)) {
        SendMode(device, words::kMode30Command, kMode30);
        device.CloseApplication();
        device.cmd30Sent = true;
    } else {
        notify(ServiceNotice::UpgradeIdentityMissing);
    }
    if (!WaitForIdentity(device, hid::VIDPID_MS_PAD, kMsPadPollPause)) {
        LogWaitAbandoned(device, words::kMode30Command, "VIDPID_MS_PAD");
    }
    device.CloseApplication();
}

void OnBnClickedX1Quit4220(UpdaterDevice& device) {
    if (!device.OpenApplication(hid::X1_UPGB_VIDPID)) return;
    SendMode(device, words::kQuit4220Command, kMode42);
    device.clock().Sleep(kBetweenModes4220);
    SendMode(device, words::kQuit4220Command, kMode20);
    device.CloseApplication();
}

void OnBnClickedX1RunApRom(UpdaterDevice& device) {
    // Without a boot loader the converter is taken to run its application already.
    if (device.OpenBootLoader()) device.isp().RunApRom();
    device.log().Take({{}, LogKind::Note, " RunApRom() Sended, wait X1_UPGB_VIDPID"});
    if (!WaitForIdentity(device, hid::X1_UPGB_VIDPID, std::chrono::milliseconds(0))) {
        LogWaitAbandoned(device, words::kRestartCommand, "X1_UPGB_VIDPID");
        return;
    }
    device.CloseApplication();
    device.log().Take({{}, LogKind::Note, " RunApRom() Success, found X1_UPGB_VIDPID"});
}

void OnBnClickedX1Quit41(UpdaterDevice& device) {
    if (!device.OpenApplication(hid::X1_UPGB_VIDPID)) return;
    SendMode(device, words::kQuit41Command, kMode41);
    device.CloseApplication();
    device.clock().Sleep(kAfterQuit41);
}
