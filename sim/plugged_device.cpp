#include "sim/plugged_device.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/main_loop_queue.h"

namespace sim {

namespace {

// A read-only kernel setting: the kernel refuses to open it for writing with EACCES, to root as
// well, so a device node pointed at it refuses the program as a node without access rights does.
// umockdev's preload library keeps a record of every failed open of a device node and aborts the
// program at the 50th: a program under "deny-open" must try fewer times than that.
constexpr const char* kRefusingFile = "/proc/sys/kernel/osrelease";

// hidraw keeps this many reports for a reader that has not read them yet; later ones are lost.
constexpr std::size_t kHidrawQueue = 64;
// How often a waiting report looks whether the program has read the one before it. A full-speed
// device's interrupt endpoint gives no more than one report a millisecond either.
constexpr guint kPacePeriodMs = 1;

// The program's ioctl argument, `size` bytes for the answer; nothing, and the request failed
// with EFAULT, where it cannot be reached.
UMockdevIoctlData* ResolveArgument(UMockdevIoctlClient* client, std::size_t size) {
    GError* error = nullptr;
    UMockdevIoctlData* data =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
    if (data == nullptr) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
    }
    return data;
}

}  // namespace

PluggedDevice::~PluggedDevice() {
    Unplug();
    if (handler_ != nullptr) {
        if (attached_) umockdev_testbed_detach_ioctl(testbed_, devnode_.c_str(), nullptr);
        g_signal_handlers_disconnect_by_data(handler_, this);
        g_object_unref(handler_);
    }
}

bool PluggedDevice::Plug(UMockdevTestbed* testbed, std::string_view product,
                         const std::vector<std::uint8_t>& descriptor,
                         std::unique_ptr<DeviceModel> model) {
    testbed_ = testbed;
    descriptor_ = descriptor;
    model_ = std::move(model);

    // The handler is in place before the device is announced, so a program that opens the
    // node as soon as it arrives is answered.
    GError* error = nullptr;
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(OnIoctl), this);
    g_signal_connect(handler_, "handle-write", G_CALLBACK(OnWrite), this);
    g_signal_connect(handler_, "handle-read", G_CALLBACK(OnRead), this);
    g_signal_connect(handler_, "client-connected", G_CALLBACK(OnClientConnected), this);
    if (!umockdev_testbed_attach_ioctl(testbed, devnode_.c_str(), handler_, &error)) {
        std::fprintf(stderr, "tessel-sim: cannot attach to %s: %s\n", devnode_.c_str(),
                     error->message);
        g_error_free(error);
        return false;
    }
    attached_ = true;
    const std::string record = interface_.Record(product, descriptor);
    if (!umockdev_testbed_add_from_string(testbed, record.c_str(), &error)) {
        std::fprintf(stderr, "tessel-sim: cannot add device: %s\n", error->message);
        g_error_free(error);
        return false;
    }
    master_ = umockdev_testbed_get_dev_fd(testbed, devnode_.c_str());
    if (master_ >= 0) {
        termios raw{};
        if (tcgetattr(master_, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(master_, TCSANOW, &raw);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // Polling the other end also waits for what is in flight to reach its input queue.
        watch_ = ioctl(master_, TIOCGPTPEER, O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (watch_ < 0) std::perror("tessel-sim: reports will not be paced");
    }
    // Adding the device to the testbed has announced it ("add" uevent).
    present_ = true;
    return true;
}

void PluggedDevice::Unplug() {
    if (!present_) return;
    // The node goes first, as the kernel deletes it before it announces the removal: a program
    // that sees the device fail or leave cannot open it again. The ioctl handler stays attached
    // until the device is destroyed, so that a program that opened the node just before is
    // still answered (with ENODEV); detaching it would reset such a connection before umockdev
    // accepted it, and umockdev's preload library aborts the program on that.
    RemoveNode();
    present_ = false;
    if (tick_ != 0) {
        g_source_remove(tick_);
        tick_ = 0;
    }
    DropWaitingReports();
    umockdev_testbed_uevent(testbed_, ("/sys" + interface_.HidrawPath()).c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, ("/sys" + interface_.usbPath).c_str());
    // The pseudo-terminal is hung up: a program that still holds the node sees its reads fail
    // at once, as after a real unplug.
    if (watch_ >= 0) {
        close(watch_);
        watch_ = -1;
    }
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

void PluggedDevice::RemoveNode() {
    // The terminal's entry in the testbed's map is removed so that a later device may be given
    // the same terminal.
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    const std::string node = std::string(root) + devnode_;
    if (!terminal_.empty()) {  // the refusing node gives way to its terminal again, released below
        unlink(node.c_str());
        if (symlink(terminal_.c_str(), node.c_str()) != 0) std::perror("tessel-sim: node");
    }
    char terminal[256] = {};
    if (readlink(node.c_str(), terminal, sizeof terminal - 1) > 0) {
        std::string mapped = terminal;
        std::replace(mapped.begin(), mapped.end(), '/', '_');
        unlink((std::string(root) + "/dev/.ptymap/" + mapped).c_str());
    }
    unlink(node.c_str());
    unlink((std::string(root) + "/dev/.node/" + devnode_.substr(5)).c_str());
    g_free(root);
}

void PluggedDevice::RefuseOpening() {
    if (!present_ || !terminal_.empty()) return;
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    const std::string node = std::string(root) + devnode_;
    g_free(root);
    char terminal[256] = {};
    if (readlink(node.c_str(), terminal, sizeof terminal - 1) <= 0) return;
    terminal_ = terminal;
    unlink(node.c_str());
    if (symlink(kRefusingFile, node.c_str()) != 0) std::perror("tessel-sim: deny-open");
}

void PluggedDevice::SendInput(Report report, std::chrono::milliseconds delay) {
    if (delay.count() <= 0) {
        Deliver(report);
        return;
    }
    struct Pending {
        PluggedDevice* device;
        Report report;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            pending->device->Deliver(pending->report);
            return G_SOURCE_REMOVE;
        },
        new Pending{this, std::move(report)},
        [](gpointer data) { delete static_cast<Pending*>(data); });
}

void PluggedDevice::Deliver(const Report& report) {
    // Like hidraw, a report that arrives while no program has the node open is lost.
    if (!present_ || master_ < 0 || openClients_ == 0) return;
    owner_.Trace("in", identity_, report);
    if (waiting_.size() >= kHidrawQueue) return;
    waiting_.push_back(report);
    // The terminal is a byte stream that would join reports written at once: a report goes in
    // only when the one before it has been read, so each read returns one, as from hidraw.
    if (pace_ == 0 && WriteNextReport()) pace_ = g_timeout_add(kPacePeriodMs, OnPace, this);
}

bool PluggedDevice::WriteNextReport() {
    pollfd node{watch_, POLLIN, 0};
    const bool taken = watch_ < 0 || poll(&node, 1, 0) < 0 || (node.revents & POLLIN) == 0;
    if (waiting_.empty() || !taken) return !waiting_.empty();
    const Report report = std::move(waiting_.front());
    waiting_.pop_front();
    std::size_t written = 0;
    int attempts = 0;
    while (written < report.size()) {
        const ssize_t count = write(master_, report.data() + written, report.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (errno == EAGAIN && written > 0 && ++attempts < 1000) {
            g_usleep(1000);  // never leave half a report in the stream
        } else {
            break;  // the terminal takes nothing more: the report is lost
        }
    }
    return !waiting_.empty();
}

void PluggedDevice::DropWaitingReports() {
    waiting_.clear();
    if (pace_ != 0) {
        g_source_remove(pace_);
        pace_ = 0;
    }
}

gboolean PluggedDevice::OnPace(gpointer self) {
    auto* device = static_cast<PluggedDevice*>(self);
    if (device->WriteNextReport()) return G_SOURCE_CONTINUE;
    device->pace_ = 0;
    return G_SOURCE_REMOVE;
}

void PluggedDevice::Reenumerate(Identity next, std::chrono::milliseconds delay) {
    owner_.Reenumerate(*this, next, delay);
}

void PluggedDevice::TransferEnded(const std::vector<std::uint8_t>& image) {
    owner_.TransferEnded(image);
}

gboolean PluggedDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<PluggedDevice*>(self)->AnswerIoctl(client);
}

bool PluggedDevice::AnswerIoctl(UMockdevIoctlClient* client) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    if (!present_) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    if (request == HIDIOCGRDESCSIZE) {
        UMockdevIoctlData* data = ResolveArgument(client, sizeof(int));
        if (data == nullptr) return TRUE;
        const int size = static_cast<int>(descriptor_.size());
        std::memcpy(data->data, &size, sizeof size);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (request == HIDIOCGRDESC) {
        UMockdevIoctlData* data = ResolveArgument(client, sizeof(hidraw_report_descriptor));
        if (data == nullptr) return TRUE;
        auto* descriptor = reinterpret_cast<hidraw_report_descriptor*>(data->data);
        descriptor->size = static_cast<__u32>(descriptor_.size());
        std::memcpy(descriptor->value, descriptor_.data(), descriptor_.size());
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (request == HIDIOCGRAWINFO) {
        UMockdevIoctlData* data = ResolveArgument(client, sizeof(hidraw_devinfo));
        if (data == nullptr) return TRUE;
        auto* info = reinterpret_cast<hidraw_devinfo*>(data->data);
        info->bustype = 3;  // BUS_USB
        info->vendor = static_cast<__s16>(interface_.id.vendor);
        info->product = static_cast<__s16>(interface_.id.product);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
}

gboolean PluggedDevice::OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* device = static_cast<PluggedDevice*>(self);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    Report report(arg->data, arg->data + arg->data_len);
    g_object_ref(client);
    // The program's write returns once the device has taken the report (or refused it).
    RunOnMainLoop([device, client, report = std::move(report)] {
        if (!device->present_) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
        } else {
            device->owner_.Trace("out", device->identity_, report);
            const bool accepted = device->model_->OnOutputReport(report);
            umockdev_ioctl_client_complete(
                client, accepted ? static_cast<glong>(report.size()) : -1, accepted ? 0 : EPIPE);
        }
        g_object_unref(client);
    });
    return TRUE;
}

gboolean PluggedDevice::OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* device = static_cast<PluggedDevice*>(self);
    if (device->present_) return FALSE;  // the program reads the pseudo-terminal itself
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
}

void PluggedDevice::OnClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                                      gpointer self) {
    auto* device = static_cast<PluggedDevice*>(self);
    // umockdev lets go of a client when the program closes the node.
    g_object_weak_ref(G_OBJECT(client), OnClientGone, device);
    RunOnMainLoop([device] {
        // A freshly opened hidraw node holds no old reports. The stream is shared by every
        // opener, so it is only cleared when nobody else holds the node.
        if (device->master_ >= 0 && device->openClients_ == 0) tcflush(device->master_, TCIOFLUSH);
        ++device->openClients_;
        if (device->tick_ == 0 && device->present_) {
            device->tick_ = g_timeout_add(static_cast<guint>(kSpontaneousPeriod.count()),
                                          OnSpontaneousTick, device);
        }
    });
}

void PluggedDevice::OnClientGone(gpointer self, GObject*) {
    auto* device = static_cast<PluggedDevice*>(self);
    RunOnMainLoop([device] {
        if (--device->openClients_ != 0) return;
        // hidraw's queue for a reader goes with the reader.
        device->DropWaitingReports();
        if (device->tick_ != 0) {
            g_source_remove(device->tick_);
            device->tick_ = 0;
        }
    });
}

gboolean PluggedDevice::OnSpontaneousTick(gpointer self) {
    auto* device = static_cast<PluggedDevice*>(self);
    if (std::optional<Report> report = device->model_->SpontaneousReport())
        device->Deliver(*report);
    return G_SOURCE_CONTINUE;
}

}  // namespace sim
