// Product identification, the restart from the boot loader and the service commands against
// the virtual converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "firmware/device/product.h"
#include "firmware/device/service_commands.h"
#include "firmware/device/updater_device.h"
#include "hid/hid.h"
#include "sim/sim_control.h"
#include "testing/log_capture.h"
#include "testing/no_pauses.h"
#include "testing/sim_trace.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 32-byte application frame starting with `head`.
Bytes Frame(std::initializer_list<std::uint8_t> head) {
    Bytes frame(32, 0);
    std::copy(head.begin(), head.end(), frame.begin());
    return frame;
}

// Waits until `device`'s own list of interfaces shows `id`: its watcher has seen it arrive.
void AwaitListed(UpdaterDevice& device, hid::VidPid id) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::ranges::none_of(
        device.Interfaces(), [id](const hid::HidInterface& present) { return present.id == id; })) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "never listed: " << id.vendor << ":" << id.product;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class DeviceCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = sim::SimControl::FromEnvironment();
        if (!control_) GTEST_SKIP() << "runs under tessel-sim only";
        Plug({});
    }
    void Send(const std::string& line) { ASSERT_TRUE(control_->Send(line)) << line; }
    // The converter under these identities (none: unplugged) with `settings`; the trace and
    // the log start over.
    void Plug(const std::vector<std::string>& identities,
              const std::vector<std::string>& settings = {}) {
        Send("unplug");
        Send("clear");
        for (const std::string& setting : settings) Send(setting);
        for (std::size_t i = 0; i < identities.size(); ++i) {
            Send((i == 0 ? "plug " : "add ") + identities[i]);
        }
        device_.CloseBootLoader();
        device_.CloseApplication();
        notices_.clear();
        trace_.Mark();
        logMark_ = log_.Text().size();
    }
    std::string NewLog() const { return log_.Text().substr(logMark_); }
    std::vector<Bytes> Sent(const std::string& identity) const {
        std::vector<Bytes> sent;
        for (const TracedReport& report : trace_.Since()) {
            if (report.identity == identity) sent.push_back(report.bytes);
        }
        return sent;
    }
    std::vector<std::string> PathsOf(hid::VidPid id) const {
        std::vector<std::string> paths;
        for (const hid::HidInterface& candidate : hid::ListHidInterfaces()) {
            if (candidate.id == id) paths.push_back(candidate.path);
        }
        return paths;
    }
    // The notices a service command reports, as the window would be told them.
    ServiceNotify Notify() {
        return [this](ServiceNotice notice) { notices_.push_back(notice); };
    }

    std::optional<sim::SimControl> control_;
    LogCapture log_;
    SimTrace trace_{TESSEL_TEST_TRACE};
    std::size_t logMark_ = 0;
    UpdaterDevice device_{log_.log()};
    std::vector<ServiceNotice> notices_;
};

// --- scans ---------------------------------------------------------------------------------

TEST_F(DeviceCommandsTest, NoDeviceGivesNoneAndLogsNothing) {
    EXPECT_EQ(device_.OpenDeviceUsb(hid::VIDPID_LDROM.vendor, hid::VIDPID_LDROM.product), nullptr);
    EXPECT_EQ(NewLog(), "");
}

TEST_F(DeviceCommandsTest, ScanPassesOverOtherInterfacesAndLogsTheRequestedPair) {
    Plug({"ldrom"});
    ASSERT_GE(hid::ListHidInterfaces().size(), 2u);  // the --extra interface comes first
    hid::DeviceHandle device = device_.OpenDeviceUsb(0x0416, 0x3F00);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(hid::PathOf(*device), PathsOf(hid::VIDPID_LDROM).front());
    EXPECT_EQ(NewLog(), " OpenDeviceUsb( 0416, 3f00) Success\n");
}

TEST_F(DeviceCommandsTest, FirstOfTwoMatchesWins) {
    Plug({"p3p4", "p3p4"});
    const std::vector<std::string> paths = PathsOf(hid::VIDPID_P3P4);
    ASSERT_EQ(paths.size(), 2u);
    hid::DeviceHandle device =
        device_.OpenDeviceUsb(hid::VIDPID_P3P4.vendor, hid::VIDPID_P3P4.product);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(hid::PathOf(*device), paths.front());
}

TEST_F(DeviceCommandsTest, MsPadRequestAcceptsItsAlternatives) {
    struct Case {
        std::vector<std::string> plugged;
        hid::VidPid requested;
        bool found;
        const char* line;
    };
    const Case cases[] = {
        {{"mspad-028e"},
         hid::VIDPID_MS_PAD,
         true,
         "<h2>WIN10? OpenDeviceUsb( 045E, 028E) Success</h2>\n"},
        {{"mspad-02ff"},
         hid::VIDPID_MS_PAD,
         true,
         "<h2>WIN10? OpenDeviceUsb( 045E, 02FF) Success</h2>\n"},
        {{"mspad"}, hid::VIDPID_MS_PAD, true, " OpenDeviceUsb( 045e, 02d1) Success\n"},
        // Only the request for 02D1 has alternatives; other requests take the exact pair.
        {{"mspad-02ff"}, {0x045E, 0x028E}, false, ""},
        {{"mspad"}, {0x045E, 0x02FF}, false, ""},
        {{"mspad-02ff"}, {0x045E, 0x02FF}, true, " OpenDeviceUsb( 045e, 02ff) Success\n"},
        // The first match wins, with the line of what it is.
        {{"mspad", "mspad-028e"},
         hid::VIDPID_MS_PAD,
         true,
         " OpenDeviceUsb( 045e, 02d1) Success\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugged.front());
        Plug(c.plugged);
        hid::DeviceHandle device = device_.OpenDeviceUsb(c.requested.vendor, c.requested.product);
        EXPECT_EQ(device != nullptr, c.found);
        EXPECT_EQ(NewLog(), c.line);
    }
}

// Scans drain no queue, so nothing can look into the slot in the middle of one: what is seen is
// that a miss does not keep the old handle.
TEST_F(DeviceCommandsTest, OpeningIntoASlotClosesTheOldHandle) {
    Plug({"ldrom"});
    ASSERT_TRUE(device_.OpenBootLoader());
    Plug({"p3p4"});
    EXPECT_FALSE(device_.OpenBootLoader());
    EXPECT_FALSE(device_.HasBootLoader());  // a miss leaves the slot none
}

TEST_F(DeviceCommandsTest, RunWriteFileBLogsAfterSuccessAndFailure) {
    std::array<std::uint8_t, kAppFrameSize> frame{0x05};
    EXPECT_FALSE(device_.Run_WriteFileB(frame));  // no application open
    EXPECT_EQ(NewLog().rfind("Run_WriteFileB(),GetLastError:0x", 0), 0u);
    Plug({"p3p4"});
    ASSERT_TRUE(device_.OpenApplication(hid::VIDPID_P3P4));
    logMark_ = log_.Text().size();
    EXPECT_TRUE(device_.Run_WriteFileB(frame));
    EXPECT_EQ(NewLog(), "Run_WriteFileB(),GetLastError:0x0\n");
}

// --- identification, restart and service commands ------------------------------------------

TEST_F(DeviceCommandsTest, FindUsbProductWithEachIdentity) {
    struct Case {
        std::vector<std::string> plugged;
        int product;
        hid::VidPid held;  // what the application slot holds on success
        const char* log;
    };
    const Case cases[] = {
        {{"p3p4"},
         PRODUCT_FOUND,
         hid::VIDPID_P3P4,
         " OpenDeviceUsb( 0c12, 0bf6) Success\n findUsbProduct(): P3P4 Family\n"},
        {{"ldrom"}, PRODUCT_FOUND, hid::VIDPID_LDROM, " OpenDeviceUsb( 0416, 3f00) Success\n"},
        // The application wins; the boot loader is not even looked for.
        {{"ldrom", "p3p4"},
         PRODUCT_FOUND,
         hid::VIDPID_P3P4,
         " OpenDeviceUsb( 0c12, 0bf6) Success\n findUsbProduct(): P3P4 Family\n"},
        {{"x1upg"}, PRODUCT_NONE, {}, ""},
        {{"mspad"}, PRODUCT_NONE, {}, ""},
        {{}, PRODUCT_NONE, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugged.empty() ? "none" : c.plugged.back());
        Plug(c.plugged);
        EXPECT_EQ(findUsbProduct(device_), c.product);
        EXPECT_EQ(NewLog(), c.log);
        EXPECT_EQ(device_.HasApplication(), c.product == PRODUCT_FOUND);
    }
}

TEST_F(DeviceCommandsTest, RunApRomFromLdromSendsTheRunRequestOrReportsTheMissingBootLoader) {
    EXPECT_FALSE(RunApRomFromLdrom(device_));
    EXPECT_TRUE(trace_.Since().empty());

    Plug({"ldrom"});
    device_.isp().SetPacketNumber(5);
    EXPECT_TRUE(RunApRomFromLdrom(device_));
    const std::vector<Bytes> sent = Sent("ldrom");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(firmware::LoadLe32(&sent[0][1]), firmware::CMD_GET_VERSION);
    EXPECT_EQ(firmware::LoadLe32(&sent[1][1]), firmware::CMD_RUN_APROM);
    EXPECT_EQ(firmware::LoadLe32(&sent[1][5]), 7u);  // the version answer's 6, plus one
}

// The converter leaves on the run request and stays away until the test plugs it again, at a
// time of the test's choosing on the device's clock: just before the bound it is taken, once the
// bound has passed it is not looked for any more, and another identity is never taken.
TEST_F(DeviceCommandsTest, RunApRomCommandWaitsForTheUpgradeIdentity) {
    using std::chrono::milliseconds;
    constexpr char kSended[] = " RunApRom() Sended, wait X1_UPGB_VIDPID\n";
    constexpr char kFound[] =
        " OpenDeviceUsb( 0c12, 1cf7) Success\n RunApRom() Success, found X1_UPGB_VIDPID\n";
    constexpr milliseconds kLimit{1500};
    struct Case {
        const char* plugged;
        const char* comesBack;  // plugged once the wait has missed it; none: nothing comes
        hid::VidPid comesBackAs;
        milliseconds at;      // where the clock then stands, from the wait's start
        std::size_t packets;  // sent to the boot loader
        bool found;
    };
    const Case cases[] = {
        {"ldrom", "x1upg", hid::X1_UPGB_VIDPID, kLimit - milliseconds(1), 2, true},
        {"ldrom", "x1upg", hid::X1_UPGB_VIDPID, kLimit, 2, false},  // back as the bound passes
        {"x1upg", nullptr, {}, {}, 0, true},  // already in the application: one scan, nothing sent
        {"ldrom", "p3p4", hid::VIDPID_P3P4, kLimit - milliseconds(1), 2,
         false},  // another identity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugged) + " " + (c.comesBack ? c.comesBack : "-") + " at " +
                     std::to_string(c.at.count()));
        NoPauses clock;
        UpdaterDevice device(log_.log(), clock);
        device.waitLimits = {.reenumeration = kLimit};
        Plug({c.plugged}, {"after-run none"});
        // Only the wait reads the clock: its deadline, then a look after each scan that missed.
        int readings = 0;
        milliseconds start{0};
        clock.onReading = [&] {
            ++readings;
            if (readings == 1) {
                start = clock.Elapsed();
            } else if (readings == 2 && c.comesBack != nullptr) {
                Send(std::string("plug ") + c.comesBack);
                AwaitListed(device, c.comesBackAs);
                clock.Advance(start + c.at - clock.Elapsed());
            } else if (clock.Elapsed() < start + kLimit) {
                clock.Advance(start + kLimit - clock.Elapsed());  // nothing more comes
            }
        };
        OnBnClickedX1RunApRom(device);
        EXPECT_EQ(Sent("ldrom").size(), c.packets);
        const std::string log = NewLog();
        const std::size_t at = log.find(kSended);
        ASSERT_NE(at, std::string::npos);
        if (c.found) {
            EXPECT_EQ(log.substr(at), std::string(kSended) + kFound);
        } else {
            EXPECT_EQ(log.substr(at), std::string(kSended) +
                                          "<font color=#FF0000>[OnBnClickedX1RunApRom][ERROR] "
                                          "gave up waiting for: X1_UPGB_VIDPID</font>\n");
        }
        EXPECT_FALSE(device.HasApplication());
    }
}

TEST_F(DeviceCommandsTest, ClosingEndsEveryUnboundedWait) {
    struct Case {
        const char* what;
        std::vector<std::string> plugged;
        std::vector<std::string> settings;
        std::function<void(UpdaterDevice&)> command;
        const char* line;
    };
    const auto command13 = [this](UpdaterDevice& device) { OnBnClickedOk12(device, Notify()); };
    const Case cases[] = {
        {"RunApRom",
         {},
         {},
         OnBnClickedX1RunApRom,
         "[OnBnClickedX1RunApRom][ERROR] closing, no longer waiting for: X1_UPGB_VIDPID"},
        {"mode 0x30, mode reports",
         {"p3p4"},
         {"byte4 0"},
         command13,
         "[OnBnClickedOk12][ERROR] closing, no longer waiting for: the mode report"},
        {"mode 0x30, controller",
         {"p3p4"},
         {"byte4 0xC0"},
         command13,
         "[OnBnClickedOk12][ERROR] closing, no longer waiting for: VIDPID_MS_PAD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoPauses clock;  // the waits' pauses take no time; their reads wait for reports
        UpdaterDevice device(log_.log(), clock);
        int readings = 0;
        clock.onReading = [&] {
            // The window closes in the middle of a wait.
            if (++readings == 50) device.RequestStop();
        };
        // Only closing can end these waits within the test's time.
        device.waitLimits = {std::chrono::minutes(10), std::chrono::minutes(10)};
        Plug(c.plugged, c.settings);
        c.command(device);
        EXPECT_NE(NewLog().find(c.line), std::string::npos);
        EXPECT_FALSE(device.HasApplication());
    }
}

// The mode 0x30 command's wait for a mode report ends at the first read that fails: a converter
// that left, or was never there, sends no report. Nothing else could end it here: the clock stands
// still and the bound is far off (a stop after many readings only keeps the test from hanging,
// and would be logged as closing).
TEST_F(DeviceCommandsTest, ModeReportWaitEndsAtAReadThatFailed) {
    for (const bool leaves : {true, false}) {
        SCOPED_TRACE(leaves ? "the converter leaves during the wait" : "no converter at all");
        NoPauses clock;
        UpdaterDevice device(log_.log(), clock);
        device.waitLimits = {std::chrono::minutes(10), std::chrono::minutes(10)};
        Plug(leaves ? std::vector<std::string>{"p3p4"} : std::vector<std::string>{}, {"byte4 0"});
        bool left = false;
        int readings = 0;
        clock.onReading = [&] {
            if (leaves && !left && device.modeReport()[0] != 0) {  // a report has been read
                left = true;
                Send("unplug");
            }
            if (++readings == 100'000) device.RequestStop();
        };
        OnBnClickedOk12(device, Notify());
        EXPECT_EQ(left, leaves);
        EXPECT_NE(NewLog().find("[OnBnClickedOk12][ERROR] gave up waiting for: the mode report"),
                  std::string::npos);
        EXPECT_FALSE(device.cmd30Sent);
        EXPECT_FALSE(device.HasApplication());
    }
}

TEST_F(DeviceCommandsTest, ModelCodeFrameCarriesTheSumOfItsFirstTenBytes) {
    Plug({"p3p4"});
    OnBnClickedOk(device_, Notify());
    // 05 01 07 "KTR610B": 0x05 + 0x01 + 0x07 + 0x4B + 0x54 + 0x52 + 0x36 + 0x31 + 0x30 + 0x42
    // = 0x01D7.
    const std::vector<Bytes> expected = {
        Frame({0x05, 0x01, 0x07, 'K', 'T', 'R', '6', '1', '0', 'B', 0xD7, 0x01})};
    EXPECT_EQ(Sent("p3p4"), expected);
    EXPECT_EQ(NewLog(),
              "<font color=#1E90FF>[OnBnClickedOk]</font>\n OpenDeviceUsb( 0c12, 0bf6) Success\n"
              "Run_WriteFileB(),GetLastError:0x0\n");
    EXPECT_TRUE(device_.HasApplication());  // left open
    EXPECT_TRUE(notices_.empty());
}

TEST_F(DeviceCommandsTest, ModelCodeWithoutTheApplicationIsToldAfterItsAttempts) {
    NoPauses clock;
    UpdaterDevice device(log_.log(), clock);
    OnBnClickedOk(device, Notify());
    EXPECT_EQ(notices_, std::vector<ServiceNotice>{ServiceNotice::ModelCodeTargetMissing});
    EXPECT_EQ(clock.slept, std::chrono::seconds(21));  // 21 attempts, a second apart
    EXPECT_TRUE(trace_.Since().empty());
}

// The pauses are taken on the device's clock; each is seen where it falls, by what was logged
// before it.
TEST_F(DeviceCommandsTest, QuitCommandsSendTheirModeFramesAndPauses) {
    using std::chrono::milliseconds;
    struct Pause {
        milliseconds length;
        std::string logBefore;
        bool operator==(const Pause&) const = default;
    };
    struct Case {
        const char* what;
        void (*command)(UpdaterDevice&);
        std::vector<Bytes> frames;
        std::vector<Pause> pauses;
    };
    // The application opened and one frame written.
    const std::string oneFrame =
        " OpenDeviceUsb( 0c12, 1cf7) Success\nRun_WriteFileB(),GetLastError:0x0\n";
    const Case cases[] = {
        {"modes 0x42 and 0x20",
         OnBnClickedX1Quit4220,
         {Frame({0x05, 0x04, 0x01, 0x42, 0x4C, 0x00}), Frame({0x05, 0x04, 0x01, 0x20, 0x2A})},
         {{milliseconds(10), oneFrame}}},  // between the two frames
        {"mode 0x41",
         OnBnClickedX1Quit41,
         {Frame({0x05, 0x04, 0x01, 0x41, 0x4B})},
         {{milliseconds(100), oneFrame}}},  // after its frame
    };
    class PauseLog final : public clocks::Clock {
    public:
        explicit PauseLog(std::function<std::string()> logged) : logged_(std::move(logged)) {}
        TimePoint Now() const override { return now_; }
        void Sleep(milliseconds pause) override {
            now_ += pause;
            pauses.push_back({pause, logged_()});
        }
        std::vector<Pause> pauses;

    private:
        std::function<std::string()> logged_;
        TimePoint now_;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PauseLog clock([this] { return NewLog(); });
        UpdaterDevice device(log_.log(), clock);
        Plug({});
        c.command(device);  // without the upgrade identity: nothing sent, nothing shown
        EXPECT_TRUE(trace_.Since().empty());
        EXPECT_EQ(NewLog(), "");
        EXPECT_TRUE(clock.pauses.empty());

        Plug({"x1upg"});
        c.command(device);
        EXPECT_EQ(Sent("x1upg"), c.frames);
        EXPECT_EQ(clock.pauses, c.pauses);
        EXPECT_FALSE(device.HasApplication());
    }
}

// A frame that the converter does not take is logged as a failed write, as the boot loader's
// writes are, by the command that sent it.
TEST_F(DeviceCommandsTest, FramesNotTakenAreLoggedAsFailedWrites) {
    const struct {
        const char* command;
        const char* identity;
        const char* refused;
        std::function<void()> run;
    } cases[] = {
        {"OnBnClickedOk", "p3p4", "refuse 1", [this] { OnBnClickedOk(device_, Notify()); }},
        {"OnBnClickedX1Quit41", "x1upg", "refuse 1", [this] { OnBnClickedX1Quit41(device_); }},
        {"OnBnClickedX1Quit4220", "x1upg", "refuse 2", [this] { OnBnClickedX1Quit4220(device_); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Plug({c.identity}, {c.refused});
        c.run();
        const std::string failed = std::string("<font color=#FF0000>[") + c.command +
                                   "][ERROR] Run_WriteFileB() = FALSE</font>\n";
        const std::string log = NewLog();
        const std::size_t at = log.find(failed);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(at, log.rfind(failed)) << "only the refused frame";
    }
}

// The mode reports are read on the device's clock, which stands still while a read waits, so
// every read brings a report. Once the first report has been read the test moves the clock (and
// may change what the converter reports): an awaited report read before the bound switches the
// converter, none read by then gives up. After the switch the controller is awaited as it
// arrives (the bound of that wait is shown with the restart command).
TEST_F(DeviceCommandsTest, ModeCommandWaitsForByteFourThenSwitchesToTheController) {
    using std::chrono::milliseconds;
    constexpr milliseconds kLimit{500};
    struct Case {
        unsigned byte4;                // what the converter reports first
        std::optional<unsigned> then;  // what it reports once its first report has been read
        milliseconds at;               // where the clock then stands, from the wait's start
        bool switched;
    };
    // Bits 7 and 6 set, bit 5 clear: 0xC0 to 0xDF.
    const Case cases[] = {
        {0xC0, {}, kLimit, true},
        {0xDF, {}, kLimit, true},
        {0xE0, {}, kLimit, false},
        {0x80, {}, kLimit, false},
        {0x00, 0xC0, kLimit - milliseconds(1), true},  // comes just before the bound
        {0x00, 0xC0, kLimit, false},                   // comes as the bound passes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.byte4) + " then " + std::to_string(c.then.value_or(0)) +
                     " at " + std::to_string(c.at.count()));
        NoPauses clock;
        UpdaterDevice device(log_.log(), clock);  // a fresh mode report
        device.waitLimits = {kLimit, std::chrono::minutes(10)};
        Plug({"p3p4", "x1upg"}, {"byte4 " + std::to_string(c.byte4)});
        bool moved = false;
        clock.onReading = [&] {
            if (device.cmd30Sent) {
                AwaitListed(device, hid::VIDPID_MS_PAD);
            } else if (!moved && device.modeReport()[0] != 0) {  // a report has been read
                moved = true;
                if (c.then) Send("byte4 " + std::to_string(*c.then));
                clock.Advance(c.at);  // the wait started at 0: nothing slept before it
            }
        };
        OnBnClickedOk12(device, Notify());
        const std::string log = NewLog();
        if (c.switched) {
            EXPECT_EQ(Sent("x1upg"), std::vector<Bytes>{Frame({0x05, 0x04, 0x01, 0x30, 0x3A})});
            EXPECT_TRUE(device.cmd30Sent);
            EXPECT_NE(log.find(" OpenDeviceUsb( 045e, 02d1) Success\n"), std::string::npos);
        } else {
            EXPECT_TRUE(trace_.Since().empty());
            EXPECT_FALSE(device.cmd30Sent);
            EXPECT_NE(log.find("[OnBnClickedOk12][ERROR] gave up waiting for: the mode report"),
                      std::string::npos);
        }
        EXPECT_FALSE(device.HasApplication());
        EXPECT_TRUE(notices_.empty());
    }

    // Without the upgrade identity: the notice at once, no frame, and still the wait for the
    // controller, which never comes: its pauses move the clock to the bound.
    NoPauses clock;
    UpdaterDevice device(log_.log(), clock);
    device.waitLimits = {kLimit, milliseconds(300)};
    Plug({"p3p4"}, {"byte4 0xC0"});
    OnBnClickedOk12(device, [&](ServiceNotice notice) {
        notices_.push_back(notice);
        EXPECT_EQ(NewLog().find("gave up waiting for: VIDPID_MS_PAD"), std::string::npos)
            << "told before the wait";
    });
    EXPECT_EQ(notices_, std::vector<ServiceNotice>{ServiceNotice::UpgradeIdentityMissing});
    EXPECT_TRUE(trace_.Since().empty());
    EXPECT_FALSE(device.cmd30Sent);
    EXPECT_NE(NewLog().find("[OnBnClickedOk12][ERROR] gave up waiting for: VIDPID_MS_PAD"),
              std::string::npos);
    EXPECT_EQ(clock.slept, milliseconds(300));  // three scans, 100 ms apart
}

}  // namespace
