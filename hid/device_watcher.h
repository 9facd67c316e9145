// Reports HID interfaces that arrive and leave, as the platform announces them: one per program,
// read by the window that follows the converter and by the interface list alike.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace hid {

struct DeviceEvent {
    enum class Kind { Arrival, Removal };
    Kind kind;
    std::string path;  // the interface's device node
};

class DeviceWatcher {
public:
    // `onEvent` (when given) runs on the watcher's own thread, or on the thread of a
    // TakeAnyChange() call that took the announcement; a front end carries it over to its GUI
    // thread. When waiting for the platform's notifications fails, the watcher tries again after
    // a pause that grows up to a second, and `onFailure` (when given) is told why, once, on the
    // watcher's thread.
    explicit DeviceWatcher(std::function<void(const DeviceEvent&)> onEvent = nullptr,
                           std::function<void(const std::string&)> onFailure = nullptr);
    ~DeviceWatcher();
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    // False when the platform's notifications could not be subscribed to.
    bool watching() const;

    // Whether any arrival or removal was announced since the last call, without waiting. An
    // announcement made before the call is always seen by it (where the platform cannot promise
    // that, or nothing is watched, always true).
    bool TakeAnyChange();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace hid
