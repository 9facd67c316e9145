// A udev monitor on the hidraw subsystem, read on a thread of its own. udev announces a device
// once its rules have run, so a listing made after the announcement sees the device with its
// access rights. The thread keeps the monitor's socket drained, since a full one loses
// announcements (or, under an emulated udev, stalls the side that announces); TakeAnyChange()
// drains it too, so that an announcement made before the call is seen even when the thread has
// not woken yet.
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "hid/device_watcher.h"

namespace hid {

namespace {

// The pauses before another try after a failed wait: doubled after each failure up to the last.
constexpr std::chrono::milliseconds kFirstRetryPause{10};
constexpr std::chrono::milliseconds kLongestRetryPause{1000};

}  // namespace

class DeviceWatcher::Impl {
public:
    Impl(std::function<void(const DeviceEvent&)> onEvent,
         std::function<void(const std::string&)> onFailure)
        : onEvent_(std::move(onEvent)), onFailure_(std::move(onFailure)) {
        if (pipe(wakePipe_) != 0) return;
        context_ = udev_new();
        if (context_ == nullptr) return;
        monitor_ = udev_monitor_new_from_netlink(context_, "udev");
        if (monitor_ == nullptr) return;
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor_) < 0) {
            return;
        }
        thread_ = std::thread([this] { Run(); });
    }

    ~Impl() {
        if (thread_.joinable()) {
            {
                const std::lock_guard lock(stopMutex_);
                stopping_ = true;
            }
            stopped_.notify_all();  // ends a pause after a failure
            const char stop = 0;
            (void)!write(wakePipe_[1], &stop, 1);
            thread_.join();
        }
        if (monitor_ != nullptr) udev_monitor_unref(monitor_);
        if (context_ != nullptr) udev_unref(context_);
        for (int fd : wakePipe_) {
            if (fd >= 0) close(fd);
        }
    }

    bool watching() const { return thread_.joinable(); }

    bool TakeAnyChange() {
        if (!watching()) return true;
        const std::lock_guard lock(receiveMutex_);
        Drain();
        return std::exchange(announced_, false);
    }

private:
    void Run() {
        pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        std::chrono::milliseconds pause = kFirstRetryPause;
        while (true) {
            const int ready = poll(fds, 2, -1);
            const int failure = errno;
            if (ready < 0 && failure == EINTR) continue;
            if (ready > 0 && fds[1].revents != 0) return;
            if (ready > 0 && (fds[0].revents & (POLLERR | POLLNVAL)) == 0) {
                pause = kFirstRetryPause;
                if ((fds[0].revents & POLLIN) != 0) {
                    const std::lock_guard lock(receiveMutex_);
                    Drain();
                }
                continue;
            }
            // A wait that fails at once would otherwise be tried again at once, for ever.
            Tell(ready < 0
                     ? std::string("waiting for device changes failed: ") + std::strerror(failure)
                     : std::string("the udev monitor reports an error"));
            if (PausedUntilStopped(pause)) return;
            pause = std::min(2 * pause, kLongestRetryPause);
        }
    }

    void Tell(const std::string& problem) {
        if (told_ || !onFailure_) return;
        told_ = true;
        onFailure_(problem);
    }

    // Pauses for `pause`; true when the watcher is to stop.
    bool PausedUntilStopped(std::chrono::milliseconds pause) {
        std::unique_lock lock(stopMutex_);
        return stopped_.wait_for(lock, pause, [this] { return stopping_; });
    }

    // Takes what waits on the socket, without waiting; the caller holds receiveMutex_.
    void Drain() {
        pollfd waiting{udev_monitor_get_fd(monitor_), POLLIN, 0};
        // A message udev's filter drops yields no device but is taken all the same; the bound
        // only guards against a socket that keeps saying it is readable.
        for (int taken = 0;
             taken < 1000 && poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
             ++taken) {
            if (udev_device* device = udev_monitor_receive_device(monitor_)) {
                announced_ = true;
                Announce(device);
                udev_device_unref(device);
            }
        }
    }

    void Announce(udev_device* device) {
        if (!onEvent_) return;
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        DeviceEvent event{DeviceEvent::Kind::Arrival, node != nullptr ? node : ""};
        if (action != nullptr && std::strcmp(action, "add") == 0) {
            onEvent_(event);
        } else if (action != nullptr && std::strcmp(action, "remove") == 0) {
            event.kind = DeviceEvent::Kind::Removal;
            onEvent_(event);
        }
    }

    std::function<void(const DeviceEvent&)> onEvent_;
    std::function<void(const std::string&)> onFailure_;
    bool told_ = false;  // a failure is told once
    std::mutex stopMutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::mutex receiveMutex_;  // one reader of the socket at a time
    bool announced_ = false;   // guarded by receiveMutex_
    int wakePipe_[2] = {-1, -1};
    udev* context_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::thread thread_;
};

DeviceWatcher::DeviceWatcher(std::function<void(const DeviceEvent&)> onEvent,
                             std::function<void(const std::string&)> onFailure)
    : impl_(std::make_unique<Impl>(std::move(onEvent), std::move(onFailure))) {}

DeviceWatcher::~DeviceWatcher() = default;

bool DeviceWatcher::watching() const {
    return impl_->watching();
}

bool DeviceWatcher::TakeAnyChange() {
    return impl_->TakeAnyChange();
}

}  // namespace hid
