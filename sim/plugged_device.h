// One converter interface plugged into the testbed: its sysfs entries, device node, the
// pseudo-terminal behind the node, the ioctl handler that answers the program, and the model
// that plays the device. It outlives its unplugging, because a program may still hold the node
// open.
#pragma once

#include <glib.h>
#include <umockdev.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_model.h"
#include "sim/sysfs_record.h"

namespace sim {

class PluggedDevice : public DeviceHost {
public:
    // What a device leaves to the harness that plugged it.
    class Owner {
    public:
        // A report that passed the node: "in" to the program, "out" from it.
        virtual void Trace(const char* direction, Identity identity, const Report& report) = 0;
        // The model asked to leave the bus and, after `delay`, come back as `next`.
        virtual void Reenumerate(PluggedDevice& device, Identity next,
                                 std::chrono::milliseconds delay) = 0;
        virtual void TransferEnded(const std::vector<std::uint8_t>& image) = 0;

    protected:
        ~Owner() = default;
    };

    PluggedDevice(Owner& owner, Identity identity, HidrawInterface interface)
        : owner_(owner),
          identity_(identity),
          interface_(std::move(interface)),
          devnode_(interface_.Devnode()) {}
    ~PluggedDevice() override;

    // Adds the device to the testbed, which announces it ("add" uevent).
    bool Plug(UMockdevTestbed* testbed, std::string_view product,
              const std::vector<std::uint8_t>& descriptor, std::unique_ptr<DeviceModel> model);
    void Unplug();
    // From now on the device node refuses every open with EACCES ("deny-open").
    void RefuseOpening();

    bool present() const { return present_; }
    Identity identity() const { return identity_; }
    DeviceModel* model() const { return model_.get(); }

    // DeviceHost
    void SendInput(Report report, std::chrono::milliseconds delay) override;
    void Reenumerate(Identity next, std::chrono::milliseconds delay) override;
    void TransferEnded(const std::vector<std::uint8_t>& image) override;

private:
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static gboolean OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static void OnClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static void OnClientGone(gpointer self, GObject* client);
    static gboolean OnSpontaneousTick(gpointer self);
    static gboolean OnPace(gpointer self);

    bool AnswerIoctl(UMockdevIoctlClient* client);
    void Deliver(const Report& report);
    // Writes the oldest waiting report once the node holds none; true while more wait.
    bool WriteNextReport();
    void DropWaitingReports();
    // Removes the device node, so that it can no longer be opened.
    void RemoveNode();

    Owner& owner_;
    Identity identity_;
    HidrawInterface interface_;
    std::string devnode_;
    UMockdevTestbed* testbed_ = nullptr;
    std::string terminal_;  // what the node pointed at before RefuseOpening
    std::vector<std::uint8_t> descriptor_;
    std::unique_ptr<DeviceModel> model_;
    UMockdevIoctlBase* handler_ = nullptr;
    bool attached_ = false;  // handler_ answers the node's ioctls, reads and writes
    int master_ = -1;
    // The terminal's other end, never read: it tells whether the program has taken what the
    // node holds.
    int watch_ = -1;
    // Reports the node will return, one per read, as hidraw's queue holds them for a reader.
    std::deque<Report> waiting_;
    guint pace_ = 0;
    int openClients_ = 0;
    guint tick_ = 0;
    std::atomic<bool> present_ = false;  // also read on umockdev's thread
};

}  // namespace sim
