// On Linux: a udev monitor on the hidraw subsystem. udev announces a device once its rules have
// run, so a listing made after the announcement sees the device with its access rights. A thread
// of its own keeps the monitor's socket drained, since a full one loses announcements (or, under
// an emulated udev, stalls the side that announces); TakeAny() drains it too, so that an
// announcement made before the call is seen even when the thread has not woken yet.
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <utility>

#include "hid/interface_announcements.h"

struct InterfaceList::Announcements::State {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    int wakePipe[2] = {-1, -1};
    std::mutex mutex;
    bool announced = false;  // guarded by mutex
    std::thread thread;

    // Takes what waits on the socket, without waiting; the caller holds the mutex.
    void Drain() {
        pollfd waiting{udev_monitor_get_fd(monitor), POLLIN, 0};
        // A message udev's filter drops yields no device but is taken all the same; the bound
        // only guards against a socket that keeps saying it is readable.
        for (int taken = 0;
             taken < 1000 && poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
             ++taken) {
            if (udev_device* device = udev_monitor_receive_device(monitor)) {
                announced = true;
                udev_device_unref(device);
            }
        }
    }

    void Run() {
        pollfd fds[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        while (true) {
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            const std::lock_guard lock(mutex);
            Drain();
        }
    }
};

InterfaceList::Announcements::Announcements() : state_(std::make_unique<State>()) {
    State& state = *state_;
    if (pipe(state.wakePipe) != 0) return;
    state.context = udev_new();
    if (state.context == nullptr) return;
    udev_monitor* monitor = udev_monitor_new_from_netlink(state.context, "udev");
    if (monitor == nullptr) return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        return;
    }
    state.monitor = monitor;
    state.thread = std::thread([&state] { state.Run(); });
}

InterfaceList::Announcements::~Announcements() {
    State& state = *state_;
    if (state.thread.joinable()) {
        const char stop = 0;
        (void)!write(state.wakePipe[1], &stop, 1);
        state.thread.join();
    }
    if (state.monitor != nullptr) udev_monitor_unref(state.monitor);
    if (state.context != nullptr) udev_unref(state.context);
    for (const int fd : state.wakePipe) {
        if (fd >= 0) close(fd);
    }
}

bool InterfaceList::Announcements::TakeAny() {
    State& state = *state_;
    if (!state.thread.joinable()) return true;
    const std::lock_guard lock(state.mutex);
    state.Drain();
    return std::exchange(state.announced, false);
}
