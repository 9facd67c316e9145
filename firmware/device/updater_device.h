// updater's side of the converter: its two handles (the boot loader, and the application side),
// the scans that fill them with the log lines that tell what was found (to the log it was given),
// the ISP session over the boot loader, and the stop request that ends every wait when the program
// closes.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "clock/clock.h"
#include "firmware/isp/isp_session.h"
#include "hid/device_watcher.h"
#include "hid/hid.h"
#include "hid/interface_list.h"
#include "job/job.h"

// Bounds on the waits of the service commands that otherwise depend on the converter alone.
struct DeviceWaitLimits {
    // The mode 0x30 command's reading of mode reports until byte 4 shows the awaited mode.
    std::chrono::milliseconds modeReports{10'000};
    // Waiting for the converter to come back under a new identity (the mode 0x30 and RunApRom
    // commands).
    std::chrono::milliseconds reenumeration{30'000};
};

// The application side's frames are 32-byte output reports; its mode reports 64 bytes.
inline constexpr std::size_t kAppFrameSize = 32;
inline constexpr std::size_t kModeReportSize = 64;
using ModeReport = std::array<std::uint8_t, kModeReportSize>;

class UpdaterDevice {
public:
    // Every line about the converter goes to `log`, which outlives the device.
    explicit UpdaterDevice(job::LogSink& log, clocks::Clock& clock = clocks::SystemClock());
    UpdaterDevice(const UpdaterDevice&) = delete;
    UpdaterDevice& operator=(const UpdaterDevice&) = delete;

    // The first present interface with this identity (a request for the Microsoft controller
    // also accepts its two alternative products), opened; none if there is none. Logs one line
    // when it found one.
    hid::DeviceHandle OpenDeviceUsb(std::uint16_t vendor, std::uint16_t product);

    // Close what the slot holds, then scan and keep the result, found or none; true if found.
    bool OpenBootLoader();
    bool OpenApplication(hid::VidPid id);
    void CloseBootLoader() { bootLoader_.reset(); }
    void CloseApplication() { application_.reset(); }
    bool HasBootLoader() const { return bootLoader_ != nullptr; }
    bool HasApplication() const { return application_ != nullptr; }

    // Writes a frame to the application side and logs the system's error code.
    bool Run_WriteFileB(std::span<const std::uint8_t, kAppFrameSize> frame);
    // Reads one report of the application side into the mode report, which keeps what it held
    // when no report came within the read's wait on the device's clock.
    hid::ReadStatus ReadModeReport();
    const ModeReport& modeReport() const { return modeReport_; }

    // The protocol of the boot loader in the boot-loader slot.
    firmware::IspSession& isp() { return isp_; }
    clocks::Clock& clock() { return clock_; }
    job::LogSink& log() { return log_; }

    // The interfaces present now (listed again only after an arrival or removal).
    std::vector<hid::HidInterface> Interfaces() { return interfaces_.Current(); }

    // Every wait of the service commands ends at its next step once a stop is requested (from
    // any thread: the commands run on a worker while the window stays live).
    void RequestStop() { stopRequested_ = true; }
    void ClearStopRequest() { stopRequested_ = false; }
    bool StopRequested() const { return stopRequested_; }
    DeviceWaitLimits waitLimits;

    // Set once the mode 0x30 command has sent its frame; never cleared. Set on a worker, read by
    // the window's paint.
    std::atomic<bool> cmd30Sent = false;

private:
    class BootLoaderSlot final : public firmware::BootLoaderChannel {
    public:
        explicit BootLoaderSlot(UpdaterDevice& device) : device_(device) {}
        bool Open() override { return device_.OpenBootLoader(); }
        bool Write(std::span<const std::uint8_t> report) override;
        hid::ReadStatus Read(std::span<std::uint8_t> report) override;

    private:
        UpdaterDevice& device_;
    };

    job::LogSink& log_;
    clocks::Clock& clock_;
    hid::DeviceWatcher watcher_;
    hid::InterfaceList interfaces_{watcher_};
    hid::DeviceHandle bootLoader_;   // aCodeDevice
    hid::DeviceHandle application_;  // appDevice
    ModeReport modeReport_{};
    BootLoaderSlot bootLoaderSlot_{*this};
    firmware::IspSession isp_{bootLoaderSlot_, clock_, log_};
    std::atomic<bool> stopRequested_{false};
};
