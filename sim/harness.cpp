#include "sim/harness.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <linux/hidraw.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "sim/control_line.h"
#include "sim/device_model.h"
#include "sim/main_loop_queue.h"
#include "sim/model_util.h"
#include "sim/sysfs_record.h"

namespace sim {

namespace {

constexpr int kSkipStatus = 77;

// A read-only kernel setting: the kernel refuses to open it for writing with EACCES, to root as
// well, so a device node pointed at it refuses the program as a node without access rights does.
// umockdev's preload library keeps a record of every failed open of a device node and aborts the
// program at the 50th: a program under "deny-open" must try fewer times than that.
constexpr const char* kRefusingFile = "/proc/sys/kernel/osrelease";

int ExitStatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 1;
}

}  // namespace

// One plugged interface: its sysfs entries, device node, the pseudo-terminal behind the node,
// the ioctl handler that answers the program, and the model that plays the device. It outlives
// its unplugging, because a program may still hold the node open.
class PluggedDevice : public DeviceHost {
public:
    PluggedDevice(Harness::Impl& harness, Identity identity, HidrawInterface interface)
        : harness_(harness),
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

    bool AnswerIoctl(UMockdevIoctlClient* client);
    void Deliver(const Report& report);

    Harness::Impl& harness_;
    Identity identity_;
    HidrawInterface interface_;
    std::string devnode_;
    UMockdevTestbed* testbed_ = nullptr;
    std::string terminal_;  // what the node pointed at before RefuseOpening
    std::vector<std::uint8_t> descriptor_;
    std::unique_ptr<DeviceModel> model_;
    UMockdevIoctlBase* handler_ = nullptr;
    int master_ = -1;
    int openClients_ = 0;
    guint tick_ = 0;
    std::atomic<bool> present_ = false;  // also read on umockdev's thread
};

class Harness::Impl {
public:
    explicit Impl(HarnessOptions options) : options_(std::move(options)) {}
    ~Impl();

    int Run();

    void Trace(const char* direction, Identity identity, const Report& report);
    void WriteImage(const std::vector<std::uint8_t>& image);
    void ScheduleReenumeration(PluggedDevice* device, Identity next,
                               std::chrono::milliseconds delay);

private:
    bool PlugConverter(Identity identity);
    void UnplugConverters();
    void AddExtraInterface();
    void Execute(const std::string& line);
    void Acknowledge();
    bool OpenControl();
    bool LoadScript();
    bool SpawnCommand();

    static gboolean OnControlReadable(gint fd, GIOCondition, gpointer self);
    static void OnChildExit(GPid, gint status, gpointer self);
    static gboolean OnTerminate(gpointer self);

    HarnessOptions options_;
    UMockdevTestbed* testbed_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::vector<std::unique_ptr<PluggedDevice>> devices_;
    std::vector<std::string> remembered_;  // settings that every new model receives
    bool denyOpen_ = false;                // "deny-open": converters' nodes refuse opening
    std::vector<std::uint8_t> image_;
    std::FILE* trace_ = nullptr;
    int controlFd_ = -1;
    int controlKeepAlive_ = -1;
    std::string controlBuffer_;
    std::string controlPath_;
    bool ownsControlFifo_ = false;
    unsigned long executed_ = 0;
    unsigned long busChanges_ = 0;  // plugs and unplugs through the control channel
    unsigned nextHidraw_ = 0;
    unsigned nextConverterPort_ = 1;
    GPid child_ = 0;
    int exitStatus_ = 1;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// ---- PluggedDevice ----

PluggedDevice::~PluggedDevice() {
    Unplug();
    if (handler_ != nullptr) {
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
    }
    // Adding the device to the testbed has announced it ("add" uevent).
    present_ = true;
    return true;
}

void PluggedDevice::Unplug() {
    if (!present_) return;
    present_ = false;
    if (tick_ != 0) {
        g_source_remove(tick_);
        tick_ = 0;
    }
    umockdev_testbed_uevent(testbed_, ("/sys" + interface_.HidrawPath()).c_str(), "remove");
    umockdev_testbed_detach_ioctl(testbed_, devnode_.c_str(), nullptr);
    umockdev_testbed_remove_device(testbed_, ("/sys" + interface_.usbPath).c_str());
    // The node goes too, and its pseudo-terminal is hung up: a program that still holds the node
    // sees its reads fail at once, as after a real unplug. The terminal's entry in the testbed's
    // map is removed so that a later device may be given the same terminal.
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
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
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
    harness_.Trace("in", identity_, report);
    std::size_t written = 0;
    int attempts = 0;
    while (written < report.size()) {
        const ssize_t count = write(master_, report.data() + written, report.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (errno == EAGAIN && written > 0 && ++attempts < 1000) {
            g_usleep(1000);  // never leave half a report in the stream
        } else {
            return;  // the reader's buffer is full: the report is dropped, as hidraw does
        }
    }
}

void PluggedDevice::Reenumerate(Identity next, std::chrono::milliseconds delay) {
    harness_.ScheduleReenumeration(this, next, delay);
}

void PluggedDevice::TransferEnded(const std::vector<std::uint8_t>& image) {
    harness_.WriteImage(image);
}

gboolean PluggedDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<PluggedDevice*>(self)->AnswerIoctl(client);
}

bool PluggedDevice::AnswerIoctl(UMockdevIoctlClient* client) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    GError* error = nullptr;
    if (!present_) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    if (request == HIDIOCGRDESCSIZE) {
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), &error);
        if (data == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        const int size = static_cast<int>(descriptor_.size());
        std::memcpy(data->data, &size, sizeof size);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (request == HIDIOCGRDESC) {
        UMockdevIoctlData* data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), &error);
        if (data == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        auto* descriptor = reinterpret_cast<hidraw_report_descriptor*>(data->data);
        descriptor->size = static_cast<__u32>(descriptor_.size());
        std::memcpy(descriptor->value, descriptor_.data(), descriptor_.size());
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (request == HIDIOCGRAWINFO) {
        UMockdevIoctlData* data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_devinfo), &error);
        if (data == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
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
            device->harness_.Trace("out", device->identity_, report);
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
        if (--device->openClients_ == 0 && device->tick_ != 0) {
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

// ---- Harness ----

Harness::Impl::~Impl() {
    devices_.clear();
    if (trace_ != nullptr) std::fclose(trace_);
    if (controlFd_ >= 0) close(controlFd_);
    if (controlKeepAlive_ >= 0) close(controlKeepAlive_);
    if (ownsControlFifo_) unlink(controlPath_.c_str());
    if (!controlPath_.empty()) unlink((controlPath_ + ".done").c_str());
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    if (testbed_ != nullptr) g_object_unref(testbed_);
}

void Harness::Impl::Trace(const char* direction, Identity identity, const Report& report) {
    if (trace_ == nullptr) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(trace_, "%.3f %s %s %s\n", seconds, direction, InfoOf(identity).name.data(),
                 HexBytes(report, " ").c_str());
    std::fflush(trace_);
}

void Harness::Impl::WriteImage(const std::vector<std::uint8_t>& image) {
    image_ = image;
    if (options_.imageOutPath.empty()) return;
    std::ofstream file(options_.imageOutPath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image_.data()),
               static_cast<std::streamsize>(image_.size()));
}

void Harness::Impl::ScheduleReenumeration(PluggedDevice* device, Identity next,
                                          std::chrono::milliseconds delay) {
    struct Pending {
        Impl* harness;
        PluggedDevice* device;
        Identity next;
        guint delay;
        unsigned long busChanges;
    };
    // Leaving the bus happens after the current report has been answered. A device that has
    // already left (a second request before it went) does not come back twice, and one that the
    // control channel has plugged or unplugged meanwhile does not come back on its own.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            if (!pending->device->present() ||
                pending->busChanges != pending->harness->busChanges_) {
                return G_SOURCE_REMOVE;
            }
            pending->device->Unplug();
            if (pending->next != Identity::None) {
                g_timeout_add_full(
                    G_PRIORITY_DEFAULT, pending->delay,
                    [](gpointer inner) -> gboolean {
                        auto* later = static_cast<Pending*>(inner);
                        if (later->busChanges == later->harness->busChanges_) {
                            later->harness->PlugConverter(later->next);
                        }
                        return G_SOURCE_REMOVE;
                    },
                    new Pending(*pending),
                    [](gpointer inner) { delete static_cast<Pending*>(inner); });
            }
            return G_SOURCE_REMOVE;
        },
        new Pending{this, device, next, static_cast<guint>(delay.count()), busChanges_},
        [](gpointer data) { delete static_cast<Pending*>(data); });
}

bool Harness::Impl::PlugConverter(Identity identity) {
    if (identity == Identity::None) return true;
    const IdentityInfo& info = InfoOf(identity);
    const unsigned number = nextHidraw_++;
    const std::string usbPath =
        "/devices/pci0000:00/0000:00:14.0/usb3/3-" + std::to_string(nextConverterPort_++);
    auto device =
        std::make_unique<PluggedDevice>(*this, identity, HidrawInterface{usbPath, number, info.id});
    std::unique_ptr<DeviceModel> model = MakeModel(identity, *device);
    for (const std::string& line : remembered_) {
        const ControlLine parsed = ParseControlLine(line);
        model->Configure(parsed.words.front(), std::span(parsed.words).subspan(1));
    }
    const bool plugged =
        device->Plug(testbed_, info.product, info.reportDescriptor, std::move(model));
    if (plugged && denyOpen_) device->RefuseOpening();
    devices_.push_back(std::move(device));
    return plugged;
}

void Harness::Impl::UnplugConverters() {
    for (auto& device : devices_) device->Unplug();
}

void Harness::Impl::AddExtraInterface() {
    // Keyboards of other vendors, on a bus enumerated before the converter's.
    const unsigned index = nextHidraw_++;
    const VidPid id{static_cast<std::uint16_t>(0x2000 + index), 0x0001};
    const std::string usbPath =
        "/devices/pci0000:00/0000:00:14.0/usb2/2-" + std::to_string(index + 1);
    const std::string record =
        HidrawInterface{usbPath, index, id}.Record("Keyboard", ForeignKeyboardDescriptor());
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
        std::fprintf(stderr, "tessel-sim: cannot add interface: %s\n", error->message);
        g_error_free(error);
    }
}

void Harness::Impl::Execute(const std::string& line) {
    const ControlLine parsed = ParseControlLine(line);
    if (parsed.words.empty()) return;
    const std::string& verb = parsed.words.front();
    const std::span<const std::string> args = std::span(parsed.words).subspan(1);
    if (verb == "plug" || verb == "add") {
        const std::optional<Identity> identity =
            args.empty() ? std::nullopt : ParseIdentity(args.front());
        if (!identity) {
            std::fprintf(stderr, "tessel-sim: unknown identity in \"%s\"\n", line.c_str());
            return;
        }
        ++busChanges_;
        if (verb == "plug") UnplugConverters();
        PlugConverter(*identity);
    } else if (verb == "unplug") {
        ++busChanges_;
        // "unplug ID" takes only the converters of that identity off the bus.
        const std::optional<Identity> only =
            args.empty() ? std::nullopt : ParseIdentity(args.front());
        for (auto& device : devices_) {
            if (!only || device->identity() == *only) device->Unplug();
        }
    } else if (verb == "clear") {
        remembered_.clear();
        denyOpen_ = false;
    } else if (verb == "deny-open") {
        // As on a system without the converter's udev rule; present converters are refused too.
        denyOpen_ = true;
        for (auto& device : devices_) device->RefuseOpening();
    } else {
        bool known = false;
        for (auto& device : devices_) {
            if (device->present() && device->model()->Configure(verb, args)) known = true;
        }
        remembered_.push_back(line);
        if (!known && !devices_.empty()) {
            std::fprintf(stderr, "tessel-sim: \"%s\" is not known to the present device\n",
                         line.c_str());
        }
    }
}

void Harness::Impl::Acknowledge() {
    // Tests wait for this count to know that their control lines have taken effect.
    const std::string done = controlPath_ + ".done";
    const std::string partial = done + ".tmp";
    {
        std::ofstream file(partial, std::ios::trunc);
        file << executed_ << "\n";
    }
    std::rename(partial.c_str(), done.c_str());
}

gboolean Harness::Impl::OnControlReadable(gint fd, GIOCondition, gpointer self) {
    auto* harness = static_cast<Impl*>(self);
    char buffer[4096];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) {
        harness->controlBuffer_.append(buffer, static_cast<std::size_t>(count));
    }
    std::string::size_type end;
    while ((end = harness->controlBuffer_.find('\n')) != std::string::npos) {
        const std::string line = harness->controlBuffer_.substr(0, end);
        harness->controlBuffer_.erase(0, end + 1);
        harness->Execute(line);
        ++harness->executed_;
        harness->Acknowledge();
    }
    return G_SOURCE_CONTINUE;
}

bool Harness::Impl::OpenControl() {
    controlPath_ = options_.controlPath;
    if (controlPath_.empty()) {
        controlPath_ =
            std::string(g_get_tmp_dir()) + "/tessel-sim-" + std::to_string(getpid()) + ".ctl";
    }
    struct stat info {};
    if (stat(controlPath_.c_str(), &info) != 0) {
        if (mkfifo(controlPath_.c_str(), 0600) != 0) {
            std::fprintf(stderr, "tessel-sim: cannot create %s: %s\n", controlPath_.c_str(),
                         std::strerror(errno));
            return false;
        }
        ownsControlFifo_ = true;
    } else if (!S_ISFIFO(info.st_mode)) {
        std::fprintf(stderr, "tessel-sim: %s is not a FIFO\n", controlPath_.c_str());
        return false;
    }
    controlFd_ = open(controlPath_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Holding a writer open keeps the FIFO from signalling end-of-file between writers.
    controlKeepAlive_ = open(controlPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (controlFd_ < 0 || controlKeepAlive_ < 0) return false;
    g_unix_fd_add(controlFd_, G_IO_IN, OnControlReadable, this);
    Acknowledge();
    return true;
}

bool Harness::Impl::LoadScript() {
    if (options_.scriptPath.empty()) return true;
    std::ifstream file(options_.scriptPath);
    if (!file) {
        std::fprintf(stderr, "tessel-sim: cannot read %s\n", options_.scriptPath.c_str());
        return false;
    }
    struct Pending {
        Impl* harness;
        std::string line;
    };
    std::string line;
    while (std::getline(file, line)) {
        const ControlLine parsed = ParseControlLine(line);
        if (parsed.words.empty()) continue;
        if (!parsed.at) {
            std::fprintf(stderr, "tessel-sim: script line without a time: \"%s\"\n", line.c_str());
            return false;
        }
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(*parsed.at * 1000.0),
            [](gpointer data) -> gboolean {
                auto* pending = static_cast<Pending*>(data);
                pending->harness->Execute(pending->line);
                return G_SOURCE_REMOVE;
            },
            new Pending{this, parsed.Command()},
            [](gpointer data) { delete static_cast<Pending*>(data); });
    }
    return true;
}

bool Harness::Impl::SpawnCommand() {
    // The harness itself runs under the preload library, so the command inherits it.
    gchar** environment = g_get_environ();
    environment = g_environ_setenv(environment, "TESSEL_SIM_CONTROL", controlPath_.c_str(), TRUE);

    std::vector<gchar*> argv;
    for (std::string& word : options_.command) argv.push_back(word.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    const gboolean spawned =
        g_spawn_async(nullptr, argv.data(), environment,
                      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH |
                                               G_SPAWN_CHILD_INHERITS_STDIN),
                      nullptr, nullptr, &child_, &error);
    g_strfreev(environment);
    if (!spawned) {
        std::fprintf(stderr, "tessel-sim: cannot run %s: %s\n", options_.command.front().c_str(),
                     error->message);
        g_error_free(error);
        return false;
    }
    g_child_watch_add(child_, OnChildExit, this);
    return true;
}

void Harness::Impl::OnChildExit(GPid pid, gint status, gpointer self) {
    auto* harness = static_cast<Impl*>(self);
    harness->exitStatus_ = ExitStatusOf(status);
    harness->child_ = 0;
    g_spawn_close_pid(pid);
    g_main_loop_quit(harness->loop_);
}

gboolean Harness::Impl::OnTerminate(gpointer self) {
    auto* harness = static_cast<Impl*>(self);
    if (harness->child_ != 0) kill(harness->child_, SIGTERM);
    return G_SOURCE_CONTINUE;
}

int Harness::Impl::Run() {
    testbed_ = umockdev_testbed_new();
    if (testbed_ == nullptr) return kSkipStatus;
    loop_ = g_main_loop_new(nullptr, FALSE);
    if (!options_.tracePath.empty()) {
        trace_ = std::fopen(options_.tracePath.c_str(), "w");
        if (trace_ == nullptr) {
            std::fprintf(stderr, "tessel-sim: cannot write %s\n", options_.tracePath.c_str());
            return 2;
        }
    }
    for (int i = 0; i < options_.extraInterfaces; ++i) AddExtraInterface();
    for (const std::string& setting : options_.settings) Execute(setting);
    if (!PlugConverter(options_.identity)) return kSkipStatus;
    if (!OpenControl() || !LoadScript()) return 2;
    g_unix_signal_add(SIGTERM, OnTerminate, this);
    g_unix_signal_add(SIGINT, OnTerminate, this);
    if (!SpawnCommand()) return 127;
    g_main_loop_run(loop_);
    WriteImage(image_);
    return exitStatus_;
}

Harness::Harness(HarnessOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Harness::~Harness() = default;
int Harness::Run() {
    return impl_->Run();
}

}  // namespace sim
