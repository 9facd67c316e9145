// Reports HID interfaces that arrive and leave, as the platform announces them.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct DeviceEvent {
    enum class Kind { Arrival, Removal };
    Kind kind;
    std::string path;  // the interface's device node
};

class DeviceWatcher {
public:
    // `onEvent` runs on the watcher's own thread; a front end carries it over to its GUI thread.
    // When waiting for the platform's notifications fails, the watcher tries again after a pause
    // that grows up to a second, and `onFailure` (when given) is told why, once, on that thread.
    explicit DeviceWatcher(std::function<void(const DeviceEvent&)> onEvent,
                           std::function<void(const std::string&)> onFailure = nullptr);
    ~DeviceWatcher();
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    // False when the platform's notifications could not be subscribed to.
    bool watching() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
