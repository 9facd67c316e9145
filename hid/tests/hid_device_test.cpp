// The transport against the virtual converter, through the real hidapi and libudev.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "hid/device_watcher.h"
#include "hid/hid.h"
#include "hid/tests/log_capture.h"
#include "sim/sim_control.h"

namespace {

constexpr std::uint8_t kSyncPacket[65] = {0x00, 0xA4, 0, 0, 0, 0x01, 0, 0, 0, 0x01};

class HidDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = sim::SimControl::FromEnvironment();
        if (!control_) GTEST_SKIP() << "runs under tessel-sim only";
        ASSERT_TRUE(control_->Send("unplug"));
        ASSERT_TRUE(control_->Send("clear"));
    }
    void TearDown() override {
        CloseDevice(aCodeDevice);
        CloseDevice(appDevice);
        SetPumpMessagesHook(nullptr);
    }
    void Send(const std::string& line) { ASSERT_TRUE(control_->Send(line)) << line; }

    std::optional<sim::SimControl> control_;
    LogCapture log_;
};

std::vector<std::string> PathsOf(VidPid id) {
    std::vector<std::string> paths;
    for (const HidInterface& candidate : ListHidInterfaces()) {
        if (candidate.id == id) paths.push_back(candidate.path);
    }
    return paths;
}

TEST_F(HidDeviceTest, NoDeviceGivesNoneAndLogsNothing) {
    EXPECT_EQ(OpenDeviceUsb(VIDPID_LDROM.vendor, VIDPID_LDROM.product), nullptr);
    EXPECT_EQ(log_.Text(), "");
}

TEST_F(HidDeviceTest, ScanPassesOverOtherInterfacesAndLogsTheRequestedPair) {
    Send("plug ldrom");
    ASSERT_GE(ListHidInterfaces().size(), 4u);  // the --extra interfaces come first
    DeviceHandle device = OpenDeviceUsb(0x0416, 0x3F00);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(PathOf(*device), PathsOf(VIDPID_LDROM).front());
    EXPECT_EQ(log_.Text(), " OpenDeviceUsb( 0416, 3f00) Success\n");
}

// Runs in its own invocation with 255 other interfaces enumerated before the converter.
TEST_F(HidDeviceTest, InterfaceAtIndex255OrLaterIsNeverFound) {
    Send("plug ldrom");
    if (ListHidInterfaces().size() < kMaxInterfaceIndex || !PathsOf(VIDPID_LDROM).empty()) {
        GTEST_SKIP() << "needs --extra 255";
    }
    EXPECT_EQ(OpenDeviceUsb(VIDPID_LDROM.vendor, VIDPID_LDROM.product), nullptr);
}

// "deny-open" makes the converter's nodes refuse opening as without its udev rule.
TEST_F(HidDeviceTest, ConverterNodeThatRefusesOpeningIsReportedAsDenied) {
    Send("plug ldrom");
    EXPECT_TRUE(ListDeniedConverterInterfaces().empty());  // accessible: nothing to tell

    Send("deny-open");  // applies to the converter already present
    EXPECT_EQ(OpenDeviceUsb(VIDPID_LDROM.vendor, VIDPID_LDROM.product), nullptr);
    std::vector<HidInterface> denied = ListDeniedConverterInterfaces();
    ASSERT_EQ(denied.size(), 1u);  // the other vendors' interfaces are none of ours
    EXPECT_EQ(denied.front().path, PathsOf(VIDPID_LDROM).front());
    EXPECT_EQ(denied.front().id, VIDPID_LDROM);
    const std::string text = AccessDeniedText(denied.front());
    EXPECT_NE(text.find("denies access"), std::string::npos) << text;
    EXPECT_NE(text.find(denied.front().path), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(kUdevRuleFile)), std::string::npos) << text;
    EXPECT_NE(std::string(kUdevRuleFile).find("/udev/rules.d/70-tessel.rules"), std::string::npos);

    // Converters plugged later are refused too, in every identity of the converter; the
    // Microsoft controller identity is not the converter's and is never reported.
    Send("plug vmu");
    Send("add mspad");
    denied = ListDeniedConverterInterfaces();
    ASSERT_EQ(denied.size(), 1u);
    EXPECT_EQ(denied.front().id, VIDPID_VMU);
    EXPECT_EQ(OpenHidPath(denied.front().path), nullptr);

    Send("clear");
    Send("plug vmu");
    EXPECT_TRUE(ListDeniedConverterInterfaces().empty());
    EXPECT_NE(OpenDeviceUsb(VIDPID_VMU.vendor, VIDPID_VMU.product), nullptr);
}

TEST_F(HidDeviceTest, FirstOfTwoMatchesWins) {
    Send("plug p3p4");
    Send("add p3p4");
    const std::vector<std::string> paths = PathsOf(VIDPID_P3P4);
    ASSERT_EQ(paths.size(), 2u);
    DeviceHandle device = OpenDeviceUsb(VIDPID_P3P4.vendor, VIDPID_P3P4.product);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(PathOf(*device), paths.front());
}

TEST_F(HidDeviceTest, MsPadRequestAcceptsItsAlternatives) {
    struct Case {
        const char* plugged;
        VidPid requested;
        bool found;
        const char* line;
    };
    const Case cases[] = {
        {"mspad-028e", VIDPID_MS_PAD, true, "<h2>WIN10? OpenDeviceUsb( 045E, 028E) Success</h2>\n"},
        {"mspad-02ff", VIDPID_MS_PAD, true, "<h2>WIN10? OpenDeviceUsb( 045E, 02FF) Success</h2>\n"},
        {"mspad", VIDPID_MS_PAD, true, " OpenDeviceUsb( 045e, 02d1) Success\n"},
        // Only the request for 02D1 has alternatives; other requests take the exact pair.
        {"mspad-02ff", {0x045E, 0x028E}, false, ""},
        {"mspad", {0x045E, 0x02FF}, false, ""},
        {"mspad-02ff", {0x045E, 0x02FF}, true, " OpenDeviceUsb( 045e, 02ff) Success\n"},
    };
    for (const Case& c : cases) {
        Send(std::string("plug ") + c.plugged);
        const std::string before = log_.Text();
        DeviceHandle device = OpenDeviceUsb(c.requested.vendor, c.requested.product);
        EXPECT_EQ(device != nullptr, c.found) << c.plugged;
        EXPECT_EQ(log_.Text().substr(before.size()), c.line) << c.plugged;
    }
}

TEST_F(HidDeviceTest, MsPadAtLowerIndexWinsWithTheOrdinaryLine) {
    Send("plug mspad");
    Send("add mspad-028e");
    DeviceHandle device = OpenDeviceUsb(VIDPID_MS_PAD.vendor, VIDPID_MS_PAD.product);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(PathOf(*device), PathsOf(VIDPID_MS_PAD).front());
    EXPECT_EQ(log_.Text(), " OpenDeviceUsb( 045e, 02d1) Success\n");
}

TEST_F(HidDeviceTest, OpeningIntoASlotClosesTheOldHandleBeforeScanning) {
    Send("plug ldrom");
    OpenIntoSlot(aCodeDevice, VIDPID_LDROM);
    ASSERT_NE(aCodeDevice, nullptr);
    bool slotEmptyDuringScan = false;
    SetPumpMessagesHook([&] { slotEmptyDuringScan = aCodeDevice == nullptr; });
    OpenIntoSlot(aCodeDevice, VIDPID_P3P4);
    EXPECT_TRUE(slotEmptyDuringScan);
    EXPECT_EQ(aCodeDevice, nullptr);  // a miss leaves the slot none
}

TEST_F(HidDeviceTest, ReportShapesOfUnnumberedAndNumberedInterfaces) {
    Send("plug ldrom");
    OpenIntoSlot(aCodeDevice, VIDPID_LDROM);
    ASSERT_NE(aCodeDevice, nullptr);
    EXPECT_FALSE(WriteReport(aCodeDevice.get(), kSyncPacket, 64));  // only the whole report
    ASSERT_TRUE(WriteReport(aCodeDevice.get(), kSyncPacket, 65));
    std::uint8_t answer[kInReportSize];
    std::memset(answer, 0xEE, sizeof answer);
    ASSERT_TRUE(ReadReport(aCodeDevice.get(), answer, 65));
    // No identifier on this interface: byte 0 is 0 and the 64-byte answer follows it.
    EXPECT_EQ(answer[0], 0x00);
    EXPECT_EQ(answer[1] | answer[2] << 8, 0xA4 + 0x01 + 0x01);  // sum of the packet's bytes
    EXPECT_EQ(answer[5] | answer[6] << 8 | answer[7] << 16 | answer[8] << 24, 2);
    EXPECT_EQ(answer[65], 0xEE);  // nothing beyond the report is touched

    Send("plug p3p4");
    OpenIntoSlot(appDevice, VIDPID_P3P4);
    ASSERT_NE(appDevice, nullptr);
    std::uint8_t report[kModeReportSize] = {};
    ASSERT_TRUE(ReadReport(appDevice.get(), report, sizeof report));
    EXPECT_EQ(report[0], 0x01);  // numbered: the identifier comes with the report
    std::uint8_t frame[32] = {0x05, 0x04, 0x01, 0x42, 0x4C};
    EXPECT_TRUE(WriteReport(appDevice.get(), frame, 32));
    EXPECT_FALSE(WriteReport(appDevice.get(), frame, 65));
}

TEST_F(HidDeviceTest, ReadGivesUpWhenTheDeviceStaysSilent) {
    Send("plug ldrom");
    OpenIntoSlot(aCodeDevice, VIDPID_LDROM);
    ASSERT_NE(aCodeDevice, nullptr);
    std::uint8_t answer[kInReportSize] = {};
    EXPECT_FALSE(ReadReport(aCodeDevice.get(), answer, 65));
}

TEST_F(HidDeviceTest, EmptySlotAndUnpluggedDeviceFail) {
    std::uint8_t buffer[kInReportSize] = {0x5A};
    EXPECT_FALSE(WriteReport(nullptr, kSyncPacket, 65));
    EXPECT_FALSE(ReadReport(nullptr, buffer, 65));
    EXPECT_EQ(buffer[0], 0x5A);

    Send("plug ldrom");
    OpenIntoSlot(aCodeDevice, VIDPID_LDROM);
    ASSERT_NE(aCodeDevice, nullptr);
    Send("unplug");
    EXPECT_FALSE(WriteReport(aCodeDevice.get(), kSyncPacket, 65));
    EXPECT_FALSE(ReadReport(aCodeDevice.get(), buffer, 65));
}

TEST_F(HidDeviceTest, RunWriteFileBLogsAfterSuccessAndFailure) {
    std::memset(outReport, 0, sizeof outReport);
    outReport[0] = 0x05;
    EXPECT_FALSE(Run_WriteFileB());  // appDevice is none
    Send("plug p3p4");
    OpenIntoSlot(appDevice, VIDPID_P3P4);
    const std::string before = log_.Text();
    EXPECT_TRUE(Run_WriteFileB());
    EXPECT_EQ(log_.Text().substr(before.size()), "Run_WriteFileB(),GetLastError:0x0\n");
    EXPECT_EQ(before.rfind("Run_WriteFileB(),GetLastError:0x", 0), 0u);
}

TEST_F(HidDeviceTest, WatcherReportsArrivalAndRemoval) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DeviceEvent> events;
    DeviceWatcher watcher([&](const DeviceEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        changed.notify_all();
    });
    ASSERT_TRUE(watcher.watching());
    auto waitFor = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5),
                                [&] { return events.size() >= count; });
    };
    Send("plug vmu");
    ASSERT_TRUE(waitFor(1));
    const std::string node = PathsOf(VIDPID_VMU).front();
    Send("unplug");
    ASSERT_TRUE(waitFor(2));
    std::lock_guard lock(mutex);
    EXPECT_EQ(events[0].kind, DeviceEvent::Kind::Arrival);
    EXPECT_EQ(events[0].path, node);
    EXPECT_EQ(events[1].kind, DeviceEvent::Kind::Removal);
    EXPECT_EQ(events[1].path, node);
}

}  // namespace
