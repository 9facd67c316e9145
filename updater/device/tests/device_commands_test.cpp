// Product identification, the restart from the boot loader and the service commands against
// the virtual converter.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid.h"
#include "hid/tests/log_capture.h"
#include "sim/sim_control.h"
#include "updater/device/product.h"
#include "updater/device/service_commands.h"
#include "updater/isp/isp.h"
#include "updater/isp/tests/device_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 32-byte application frame starting with `head`.
Bytes Frame(std::initializer_list<std::uint8_t> head) {
    Bytes frame(32, 0);
    std::copy(head.begin(), head.end(), frame.begin());
    return frame;
}

class DeviceCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = sim::SimControl::FromEnvironment();
        if (!control_) GTEST_SKIP() << "runs under tessel-sim only";
        Plug({});
    }
    void TearDown() override {
        CloseDevice(aCodeDevice);
        CloseDevice(appDevice);
        SetPumpMessagesHook(nullptr);
        SetDeviceWaitLimits({});
        ClearStopRequest();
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
        CloseDevice(aCodeDevice);
        CloseDevice(appDevice);
        boxes_.shown.clear();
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
    // Whether `slot` holds the first interface with this identity.
    static bool Holds(const DeviceHandle& slot, VidPid id) {
        if (!slot) return false;
        for (const HidInterface& candidate : ListHidInterfaces()) {
            if (candidate.id == id) return candidate.path == PathOf(*slot);
        }
        return false;
    }
    void ExpectBox(const char* caption, const char* text) {
        ASSERT_EQ(boxes_.shown.size(), 1u) << text;
        EXPECT_EQ(boxes_.shown[0].caption, caption);
        EXPECT_EQ(boxes_.shown[0].text, text);
    }

    std::optional<sim::SimControl> control_;
    LogCapture log_;
    BoxRecorder boxes_;
    SimTrace trace_{TESSEL_TEST_TRACE};
    std::size_t logMark_ = 0;
};

TEST_F(DeviceCommandsTest, FindUsbProductWithEachIdentity) {
    struct Case {
        std::vector<std::string> plugged;
        int product;
        VidPid held;  // what appDevice holds on success
        const char* log;
    };
    const Case cases[] = {
        {{"p3p4"},
         PRODUCT_FOUND,
         VIDPID_P3P4,
         " OpenDeviceUsb( 0c12, 0bf6) Success\n findUsbProduct(): P3P4 Family\n"},
        {{"ldrom"}, PRODUCT_FOUND, VIDPID_LDROM, " OpenDeviceUsb( 0416, 3f00) Success\n"},
        // The application wins; the boot loader is not even looked for.
        {{"ldrom", "p3p4"},
         PRODUCT_FOUND,
         VIDPID_P3P4,
         " OpenDeviceUsb( 0c12, 0bf6) Success\n findUsbProduct(): P3P4 Family\n"},
        {{"x1upg"}, PRODUCT_NONE, {}, ""},
        {{"mspad"}, PRODUCT_NONE, {}, ""},
        {{}, PRODUCT_NONE, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugged.empty() ? "none" : c.plugged.back());
        Plug(c.plugged);
        EXPECT_EQ(findUsbProduct(), c.product);
        EXPECT_EQ(NewLog(), c.log);
        if (c.product == PRODUCT_FOUND) {
            EXPECT_TRUE(Holds(appDevice, c.held));
            EXPECT_TRUE(boxes_.shown.empty());
        } else {
            EXPECT_EQ(appDevice, nullptr);
            ExpectBox("ERROR (in findUsb)", "VIDPID Uknow");
        }
    }
}

TEST_F(DeviceCommandsTest, RunApRomFromLdromSendsTheRunRequestOrReportsTheMissingBootLoader) {
    RunApRomFromLdrom();
    ExpectBox("ERROR (qa)", "LDROM NOT FOUND");
    EXPECT_TRUE(trace_.Since().empty());

    Plug({"ldrom"});
    g_packno = 5;
    RunApRomFromLdrom();
    EXPECT_TRUE(boxes_.shown.empty());
    const std::vector<Bytes> sent = Sent("ldrom");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(LoadLe32(&sent[0][1]), CMD_GET_VERSION);
    EXPECT_EQ(LoadLe32(&sent[1][1]), CMD_RUN_APROM);
    EXPECT_EQ(LoadLe32(&sent[1][5]), 7u);  // the version answer's 6, plus one
}

TEST_F(DeviceCommandsTest, RunApRomCommandWaitsForTheUpgradeIdentity) {
    constexpr char kSended[] = " RunApRom() Sended, wait X1_UPGB_VIDPID\n";
    constexpr char kFound[] =
        " OpenDeviceUsb( 0c12, 1cf7) Success\n RunApRom() Success, found X1_UPGB_VIDPID\n";
    struct Case {
        const char* plugged;
        const char* afterRun;
        std::size_t packets;  // sent to the boot loader
        bool found;
    };
    const Case cases[] = {
        {"ldrom", "x1upg", 2, true},
        {"x1upg", "x1upg", 0, true},  // already in the application: one scan, nothing sent
        {"ldrom", "p3p4", 2, false},  // comes back under another identity: given up
    };
    SetDeviceWaitLimits({.reenumeration = std::chrono::milliseconds(1500)});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugged) + " " + c.afterRun);
        Plug({c.plugged}, {std::string("after-run ") + c.afterRun});
        OnBnClickedX1RunApRom();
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
        EXPECT_EQ(appDevice, nullptr);
        EXPECT_TRUE(boxes_.shown.empty());
    }
}

TEST_F(DeviceCommandsTest, ClosingEndsEveryUnboundedWait) {
    struct Case {
        const char* what;
        std::vector<std::string> plugged;
        std::vector<std::string> settings;
        std::function<void()> command;
        const char* line;
    };
    const Case cases[] = {
        {"command 15",
         {},
         {},
         OnBnClickedX1RunApRom,
         "[OnBnClickedX1RunApRom][ERROR] closing, no longer waiting for: X1_UPGB_VIDPID"},
        {"command 13, mode reports",
         {"p3p4"},
         {"byte4 0"},
         OnBnClickedOk12,
         "[OnBnClickedOk12][ERROR] closing, no longer waiting for: the mode report"},
        {"command 13, controller",
         {"p3p4"},
         {"byte4 0xC0"},
         OnBnClickedOk12,
         "[OnBnClickedOk12][ERROR] closing, no longer waiting for: VIDPID_MS_PAD"},
    };
    // Only closing can end these waits within the test's time.
    SetDeviceWaitLimits({std::chrono::minutes(10), std::chrono::minutes(10)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plug(c.plugged, c.settings);
        std::memset(modeReport, 0, sizeof modeReport);
        int pumps = 0;
        SetPumpMessagesHook([&] {
            if (++pumps == 50) RequestStop();  // the window is closed in the middle of the wait
        });
        c.command();
        SetPumpMessagesHook(nullptr);
        ClearStopRequest();
        EXPECT_NE(NewLog().find(c.line), std::string::npos);
        EXPECT_EQ(appDevice, nullptr);
    }
}

TEST_F(DeviceCommandsTest, ModelCodeFrameCarriesTheSumOfItsFirstTenBytes) {
    Plug({"p3p4"});
    OnBnClickedOk();
    // 05 01 07 "KTR610B": 0x05 + 0x01 + 0x07 + 0x4B + 0x54 + 0x52 + 0x36 + 0x31 + 0x30 + 0x42
    // = 0x01D7.
    const std::vector<Bytes> expected = {
        Frame({0x05, 0x01, 0x07, 'K', 'T', 'R', '6', '1', '0', 'B', 0xD7, 0x01})};
    EXPECT_EQ(Sent("p3p4"), expected);
    EXPECT_EQ(NewLog(),
              "<font color=#1E90FF>[OnBnClickedOk]</font>\n OpenDeviceUsb( 0c12, 0bf6) Success\n"
              "Run_WriteFileB(),GetLastError:0x0\n");
    EXPECT_TRUE(Holds(appDevice, VIDPID_P3P4));  // left open
}

TEST_F(DeviceCommandsTest, QuitCommandsSendTheirModeFrames) {
    struct Case {
        const char* what;
        void (*command)();
        std::vector<Bytes> frames;
    };
    const Case cases[] = {
        {"command 14",
         OnBnClickedX1Quit4220,
         {Frame({0x05, 0x04, 0x01, 0x42, 0x4C, 0x00}), Frame({0x05, 0x04, 0x01, 0x20, 0x2A})}},
        {"command 16", OnBnClickedX1Quit41, {Frame({0x05, 0x04, 0x01, 0x41, 0x4B})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plug({});
        c.command();  // without the upgrade identity: nothing sent, nothing shown
        EXPECT_TRUE(trace_.Since().empty());
        EXPECT_EQ(NewLog(), "");

        Plug({"x1upg"});
        c.command();
        EXPECT_EQ(Sent("x1upg"), c.frames);
        EXPECT_EQ(appDevice, nullptr);
    }
    // Command 14's frames go 10 ms apart (the trace counts in milliseconds).
    const std::vector<TracedReport> sent = [&] {
        Plug({"x1upg"});
        OnBnClickedX1Quit4220();
        return trace_.Since();
    }();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_GE(sent[1].seconds - sent[0].seconds, 0.009);
}

TEST_F(DeviceCommandsTest, ModeCommandWaitsForByteFourThenSwitchesToTheController) {
    struct Case {
        unsigned byte4;
        bool switched;
    };
    // Bits 7 and 6 set, bit 5 clear: 0xC0 to 0xDF.
    const Case cases[] = {{0xC0, true}, {0xDF, true}, {0xE0, false}, {0x80, false}};
    SetDeviceWaitLimits({std::chrono::milliseconds(500), std::chrono::seconds(5)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte4);
        Plug({"p3p4", "x1upg"}, {"byte4 " + std::to_string(c.byte4)});
        std::memset(modeReport, 0, sizeof modeReport);
        cmd30Sent = 0;
        OnBnClickedOk12();
        const std::string log = NewLog();
        if (c.switched) {
            EXPECT_EQ(Sent("x1upg"), std::vector<Bytes>{Frame({0x05, 0x04, 0x01, 0x30, 0x3A})});
            EXPECT_EQ(cmd30Sent, 1);
            EXPECT_NE(log.find(" OpenDeviceUsb( 045e, 02d1) Success\n"), std::string::npos);
        } else {
            EXPECT_TRUE(trace_.Since().empty());
            EXPECT_EQ(cmd30Sent, 0);
            EXPECT_NE(log.find("[OnBnClickedOk12][ERROR] gave up waiting for: the mode report"),
                      std::string::npos);
        }
        EXPECT_EQ(appDevice, nullptr);
        EXPECT_TRUE(boxes_.shown.empty());
    }

    // Without the upgrade identity: the box, no frame, and still the wait for the controller.
    SetDeviceWaitLimits({std::chrono::milliseconds(500), std::chrono::milliseconds(300)});
    Plug({"p3p4"}, {"byte4 0xC0"});
    cmd30Sent = 0;
    OnBnClickedOk12();
    ExpectBox("ERROR (cmd30)", "X1_UPGB_VIDPID (0c12,1cf?) NOT FOUND");
    EXPECT_TRUE(trace_.Since().empty());
    EXPECT_EQ(cmd30Sent, 0);
    EXPECT_NE(NewLog().find("[OnBnClickedOk12][ERROR] gave up waiting for: VIDPID_MS_PAD"),
              std::string::npos);
}

}  // namespace
