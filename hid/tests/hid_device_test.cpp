// The transport against the virtual converter, through the real hidapi and libudev.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "hid/access_check.h"
#include "hid/device_watcher.h"
#include "hid/hid.h"
#include "hid/interface_list.h"
#include "sim/sim_control.h"
#include "testing/stepping_clock.h"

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
    void Send(const std::string& line) { ASSERT_TRUE(control_->Send(line)) << line; }

    std::optional<sim::SimControl> control_;
};

// The first present interface with this identity, opened; none if there is none.
hid::DeviceHandle OpenFirst(hid::VidPid id) {
    for (const hid::HidInterface& candidate : hid::ListHidInterfaces()) {
        if (candidate.id == id) return hid::OpenHidPath(candidate.path);
    }
    return nullptr;
}

std::vector<std::string> PathsOf(hid::VidPid id) {
    std::vector<std::string> paths;
    for (const hid::HidInterface& candidate : hid::ListHidInterfaces()) {
        if (candidate.id == id) paths.push_back(candidate.path);
    }
    return paths;
}

// Runs in its own invocation with 255 other interfaces enumerated before the converter.
TEST_F(HidDeviceTest, InterfaceAtIndex255OrLaterIsNeverListed) {
    Send("plug ldrom");
    const std::vector<hid::HidInterface> listed = hid::ListHidInterfaces();
    if (listed.size() < hid::kMaxInterfaceIndex) GTEST_SKIP() << "needs --extra 255";
    EXPECT_EQ(listed.size(), hid::kMaxInterfaceIndex);
    EXPECT_TRUE(PathsOf(hid::VIDPID_LDROM).empty());
}

// One watcher serves both the list and a follower of events: a listing that takes an
// announcement has handed its event over by the time it returns.
TEST_F(HidDeviceTest, ListingTakesEveryArrivalAndRemovalAnnouncedBeforeIt) {
    std::mutex mutex;
    std::vector<hid::DeviceEvent::Kind> events;
    auto eventsSeen = [&] {
        const std::lock_guard lock(mutex);
        return events;
    };
    hid::DeviceWatcher watcher([&](const hid::DeviceEvent& event) {
        const std::lock_guard lock(mutex);
        events.push_back(event.kind);
    });
    ASSERT_TRUE(watcher.watching());
    hid::InterfaceList interfaces(watcher);
    auto count = [&interfaces](hid::VidPid id) {
        const std::vector<hid::HidInterface> present = interfaces.Current();
        return std::ranges::count_if(present,
                                     [id](const hid::HidInterface& i) { return i.id == id; });
    };
    const std::size_t others = interfaces.Current().size();
    EXPECT_EQ(others, hid::ListHidInterfaces().size());
    Send("plug ldrom");
    EXPECT_EQ(count(hid::VIDPID_LDROM), 1);
    using enum hid::DeviceEvent::Kind;
    EXPECT_EQ(eventsSeen(), std::vector{Arrival});
    Send("add vmu");
    EXPECT_EQ(count(hid::VIDPID_VMU), 1);
    EXPECT_EQ(interfaces.Current().size(), others + 2);
    EXPECT_EQ(eventsSeen(), (std::vector{Arrival, Arrival}));
    Send("unplug");
    EXPECT_EQ(count(hid::VIDPID_LDROM), 0);
    EXPECT_EQ(interfaces.Current().size(), others);
    EXPECT_EQ(eventsSeen(), (std::vector{Arrival, Arrival, Removal, Removal}));
}

// "deny-open" makes the converter's nodes refuse opening as without its udev rule.
TEST_F(HidDeviceTest, ConverterNodeThatRefusesOpeningIsReportedAsDenied) {
    auto denied = [] { return hid::DeniedConverterInterfaces(hid::ListHidInterfaces()); };
    Send("plug ldrom");
    EXPECT_TRUE(denied().empty());  // accessible: nothing to tell

    Send("deny-open");  // applies to the converter already present
    EXPECT_EQ(OpenFirst(hid::VIDPID_LDROM), nullptr);
    std::vector<hid::HidInterface> refused = denied();
    ASSERT_EQ(refused.size(), 1u);  // the other vendors' interfaces are none of ours
    EXPECT_EQ(refused.front().path, PathsOf(hid::VIDPID_LDROM).front());
    EXPECT_EQ(refused.front().id, hid::VIDPID_LDROM);
    const std::string text = hid::AccessDeniedText(refused.front());
    EXPECT_NE(text.find("denies access"), std::string::npos) << text;
    EXPECT_NE(text.find(refused.front().path), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(hid::kUdevRuleFile)), std::string::npos) << text;
    EXPECT_NE(std::string(hid::kUdevRuleFile).find("/udev/rules.d/70-tessel.rules"),
              std::string::npos);

    // Converters plugged later are refused too, in every identity of the converter; the
    // Microsoft controller identity is not the converter's and is never reported.
    Send("plug vmu");
    Send("add mspad");
    refused = denied();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.front().id, hid::VIDPID_VMU);
    EXPECT_EQ(hid::OpenHidPath(refused.front().path), nullptr);

    Send("clear");
    Send("plug vmu");
    EXPECT_TRUE(denied().empty());
    EXPECT_NE(OpenFirst(hid::VIDPID_VMU), nullptr);
}

TEST_F(HidDeviceTest, ReportShapesOfUnnumberedAndNumberedInterfaces) {
    Send("plug ldrom");
    hid::DeviceHandle bootLoader = OpenFirst(hid::VIDPID_LDROM);
    ASSERT_NE(bootLoader, nullptr);
    EXPECT_FALSE(hid::WriteReport(bootLoader.get(), kSyncPacket, 64));  // only the whole report
    ASSERT_TRUE(hid::WriteReport(bootLoader.get(), kSyncPacket, 65));
    std::uint8_t answer[256];
    std::memset(answer, 0xEE, sizeof answer);
    ASSERT_EQ(hid::ReadReport(bootLoader.get(), answer, 65), hid::ReadStatus::Received);
    // No identifier on this interface: byte 0 is 0 and the 64-byte answer follows it.
    EXPECT_EQ(answer[0], 0x00);
    EXPECT_EQ(answer[1] | answer[2] << 8, 0xA4 + 0x01 + 0x01);  // sum of the packet's bytes
    EXPECT_EQ(answer[5] | answer[6] << 8 | answer[7] << 16 | answer[8] << 24, 2);
    EXPECT_EQ(answer[65], 0xEE);  // nothing beyond the report is touched

    Send("plug p3p4");
    hid::DeviceHandle application = OpenFirst(hid::VIDPID_P3P4);
    ASSERT_NE(application, nullptr);
    std::uint8_t report[64] = {};
    ASSERT_EQ(hid::ReadReport(application.get(), report, sizeof report), hid::ReadStatus::Received);
    EXPECT_EQ(report[0], 0x01);  // numbered: the identifier comes with the report
    std::uint8_t frame[32] = {0x05, 0x04, 0x01, 0x42, 0x4C};
    EXPECT_TRUE(hid::WriteReport(application.get(), frame, 32));
    EXPECT_FALSE(hid::WriteReport(application.get(), frame, 65));
}

// As from a real hidraw node, each read returns one report, also of a burst read with a buffer
// far larger than a report (as wine's HID bus reads): the card mode answers a block's read with
// a burst that ends with the block's ninth report (code 0x88).
TEST_F(HidDeviceTest, EachReadOfTheNodeReturnsOneReportOfABurst) {
    Send("plug vmu");
    const std::vector<std::string> paths = PathsOf(hid::VIDPID_VMU);
    ASSERT_EQ(paths.size(), 1u);
    const int node = open(paths.front().c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(node, 0) << std::strerror(errno);
    const std::uint8_t readBlock[65] = {0x00, 0xF0, 0x80, 0x00, 0x05};
    ASSERT_EQ(write(node, readBlock, sizeof readBlock), 65);
    std::vector<ssize_t> sizes;
    std::uint8_t buffer[1024] = {};
    while (sizes.size() < 20 && buffer[1] != 0x88) {
        pollfd ready{node, POLLIN, 0};
        if (poll(&ready, 1, 5000) != 1) break;
        sizes.push_back(read(node, buffer, sizeof buffer));
    }
    close(node);
    EXPECT_EQ(buffer[1], 0x88);
    EXPECT_GE(sizes.size(), 9u);
    EXPECT_EQ(sizes, std::vector<ssize_t>(sizes.size(), 64));
}

// The wait for a report is measured on the read's clock, not in the time that really passes: an
// answer that comes late in real time is taken while the clock stays before the bound, and given
// up once the clock has passed it.
TEST_F(HidDeviceTest, ReadWaitsForAReportUntilItsBoundOnTheClock) {
    using std::chrono::milliseconds;
    const struct {
        const char* why;
        milliseconds step;
        hid::ReadStatus status;
    } cases[] = {
        {"the clock stands still, well within the bound", milliseconds(0),
         hid::ReadStatus::Received},
        {"the clock passes the bound at its second reading", hid::kReadReportTimeout,
         hid::ReadStatus::TimedOut},
    };
    Send("plug ldrom");
    for (const auto& c : cases) {
        // The answer to the sync packet (number 1) comes far later than the bound in real time.
        Send("clear");
        Send("delay 1 " + std::to_string(10 * hid::kReadReportTimeout.count()));
        hid::DeviceHandle bootLoader = OpenFirst(hid::VIDPID_LDROM);
        ASSERT_NE(bootLoader, nullptr);
        ASSERT_TRUE(hid::WriteReport(bootLoader.get(), kSyncPacket, 65));
        std::uint8_t answer[65] = {};
        const SteppingClock clock(c.step);
        EXPECT_EQ(hid::ReadReport(bootLoader.get(), answer, 65, clock), c.status) << c.why;
    }
}

TEST_F(HidDeviceTest, ReadTimesOutWhenTheDeviceStaysSilent) {
    Send("plug ldrom");
    hid::DeviceHandle bootLoader = OpenFirst(hid::VIDPID_LDROM);
    ASSERT_NE(bootLoader, nullptr);
    std::uint8_t answer[65] = {};
    EXPECT_EQ(hid::ReadReport(bootLoader.get(), answer, 65), hid::ReadStatus::TimedOut);
}

// A device that is gone is told from a silent one: its reads fail, where a silent one's time out.
TEST_F(HidDeviceTest, NoDeviceAndUnpluggedDeviceFail) {
    std::uint8_t buffer[65] = {0x5A};
    EXPECT_FALSE(hid::WriteReport(nullptr, kSyncPacket, 65));
    EXPECT_EQ(hid::ReadReport(nullptr, buffer, 65), hid::ReadStatus::Failed);
    EXPECT_EQ(buffer[0], 0x5A);

    Send("plug ldrom");
    hid::DeviceHandle bootLoader = OpenFirst(hid::VIDPID_LDROM);
    ASSERT_NE(bootLoader, nullptr);
    Send("unplug");
    EXPECT_FALSE(hid::WriteReport(bootLoader.get(), kSyncPacket, 65));
    EXPECT_EQ(hid::ReadReport(bootLoader.get(), buffer, 65), hid::ReadStatus::Failed);
    // Also on a clock that never reaches the wait's bound: the read fails, it does not wait.
    const SteppingClock stillClock(std::chrono::milliseconds(0));
    EXPECT_EQ(hid::ReadReport(bootLoader.get(), buffer, 65, stillClock), hid::ReadStatus::Failed);
}

// A read that is waiting for a report when the device leaves fails then, as on hidraw.
TEST_F(HidDeviceTest, ReadWaitingAsTheDeviceLeavesFails) {
    Send("plug vmu");
    hid::DeviceHandle card = OpenFirst(hid::VIDPID_VMU);
    ASSERT_NE(card, nullptr);
    std::atomic<bool> reading = false;
    hid::ReadStatus last = hid::ReadStatus::Received;
    std::thread reader([&] {
        std::uint8_t buffer[65];
        // The card mode sends nothing unasked: every read times out until the device leaves.
        // (The count only keeps a device that never fails from holding the test for ever.)
        for (int read = 0; read < 1000; ++read) {
            reading = true;
            last = hid::ReadReport(card.get(), buffer, sizeof buffer);
            if (last != hid::ReadStatus::TimedOut) break;
        }
    });
    while (!reading) std::this_thread::yield();
    Send("unplug");
    reader.join();
    EXPECT_EQ(last, hid::ReadStatus::Failed);
}

TEST_F(HidDeviceTest, WatcherReportsArrivalAndRemoval) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<hid::DeviceEvent> events;
    hid::DeviceWatcher watcher([&](const hid::DeviceEvent& event) {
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
    const std::string node = PathsOf(hid::VIDPID_VMU).front();
    Send("unplug");
    ASSERT_TRUE(waitFor(2));
    std::lock_guard lock(mutex);
    EXPECT_EQ(events[0].kind, hid::DeviceEvent::Kind::Arrival);
    EXPECT_EQ(events[0].path, node);
    EXPECT_EQ(events[1].kind, hid::DeviceEvent::Kind::Removal);
    EXPECT_EQ(events[1].path, node);
}

// A wait for device changes that fails (poll asked for more descriptors than the process may
// have) is told once; the watcher tries again after a pause, not at once for ever, and follows
// the converter again once waiting works.
TEST_F(HidDeviceTest, WatcherTellsAFailedWaitOnceAndRecovers) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<hid::DeviceEvent> events;
    std::vector<std::string> failures;
    hid::DeviceWatcher watcher(
        [&](const hid::DeviceEvent& event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
            changed.notify_all();
        },
        [&](const std::string& problem) {
            std::lock_guard lock(mutex);
            failures.push_back(problem);
            changed.notify_all();
        });
    ASSERT_TRUE(watcher.watching());
    auto waitFor = [&](auto done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), done);
    };
    auto arrivals = [&] {
        return std::ranges::count_if(events, [](const hid::DeviceEvent& e) {
            return e.kind == hid::DeviceEvent::Kind::Arrival;
        });
    };
    Send("plug vmu");
    ASSERT_TRUE(waitFor([&] { return arrivals() == 1; }));

    // With one descriptor allowed, the change that the control line below makes wakes the
    // watcher, whose next wait then fails. The line goes through a descriptor opened before.
    const int control = open(std::getenv("TESSEL_SIM_CONTROL"), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(control, 0);
    rlimit limits{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limits), 0);
    rlimit one = limits;
    one.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &one), 0);
    const bool written = write(control, "unplug\n", 7) == 7;
    const bool failed = written && waitFor([&] { return !failures.empty(); });
    setrlimit(RLIMIT_NOFILE, &limits);
    close(control);
    ASSERT_TRUE(written);
    ASSERT_TRUE(failed);

    Send("plug vmu");
    ASSERT_TRUE(waitFor([&] { return arrivals() == 2; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(failures,
              std::vector<std::string>{"waiting for device changes failed: Invalid argument"});
}

}  // namespace
