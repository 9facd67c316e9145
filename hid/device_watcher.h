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
    explicit DeviceWatcher(std::function<void(const DeviceEvent&)> onEvent);
    ~DeviceWatcher();
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    // False when the platform's notifications could not be subscribed to.
    bool watching() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
