// A udev monitor on the hidraw subsystem, read on a thread of its own.
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "hid/device_watcher.h"

class DeviceWatcher::Impl {
public:
    explicit Impl(std::function<void(const DeviceEvent&)> onEvent) : onEvent_(std::move(onEvent)) {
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

private:
    void Run() {
        pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        while (true) {
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) != 0) Receive();
        }
    }

    void Receive() {
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (device == nullptr) return;
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        DeviceEvent event{DeviceEvent::Kind::Arrival, node != nullptr ? node : ""};
        if (action != nullptr && std::strcmp(action, "add") == 0) {
            onEvent_(event);
        } else if (action != nullptr && std::strcmp(action, "remove") == 0) {
            event.kind = DeviceEvent::Kind::Removal;
            onEvent_(event);
        }
        udev_device_unref(device);
    }

    std::function<void(const DeviceEvent&)> onEvent_;
    int wakePipe_[2] = {-1, -1};
    udev* context_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::thread thread_;
};

DeviceWatcher::DeviceWatcher(std::function<void(const DeviceEvent&)> onEvent)
    : impl_(std::make_unique<Impl>(std::move(onEvent))) {}

DeviceWatcher::~DeviceWatcher() = default;

bool DeviceWatcher::watching() const {
    return impl_->watching();
}
