/*
 * Runs a command against a simulated USB bus and reports how it ended. Run builds the testbed,
 * applies the settings, plugs the first converter, opens the control channel, spawns the command
 * and stays in a GLib main loop until the child exits. Settings from the options and lines from
 * the control channel both go to Execute, which changes the bus, configures present models or
 * remembers lines for later ones. Plugged devices call back through the Owner interface to trace
 * reports, hand over an image or ask for a new identity. That last request is carried out later on
 * the main loop, and a counter of bus changes lets newer control lines cancel it.
 */
#include "sim/harness.h"

#include <glib-unix.h>
#include <signal.h>
#include <sys/wait.h>
#include <umockdev.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/control_channel.h"
#include "sim/control_line.h"
#include "sim/device_model.h"
#include "sim/model_util.h"
#include "sim/plugged_device.h"
#include "sim/sysfs_record.h"

namespace sim {

namespace {

// main.cpp returns the same value as a literal when it cannot restart itself, so the two belong
// together.
constexpr int kSkipStatus = 77;

// Follows the shell's convention: a child that exits with 3 gives 3, and one killed by SIGKILL (9)
// gives 137.
int ExitStatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 1;
}

}  // namespace

class Harness::Impl final : public PluggedDevice::Owner {
public:
    explicit Impl(HarnessOptions options) : options_(std::move(options)) {}
    ~Impl();

    int Run();

    // PluggedDevice::Owner
    void Trace(const char* direction, Identity identity, const Report& report) override;
    void Reenumerate(PluggedDevice& device, Identity next,
                     std::chrono::milliseconds delay) override;
    void TransferEnded(const std::vector<std::uint8_t>& image) override;

private:
    bool PlugConverter(Identity identity);
    void UnplugConverters();
    void AddExtraInterface();
    void Execute(const std::string& line);
    void WriteImage();
    bool SpawnCommand();

    static void OnChildExit(GPid, gint status, gpointer self);
    static gboolean OnTerminate(gpointer self);

    HarnessOptions options_;
    UMockdevTestbed* testbed_ = nullptr;
    GMainLoop* loop_ = nullptr;
    // Grows with each plug and is emptied only by the destructor. Devices that have left stay in
    // it because pending callbacks hold raw pointers to them, so code walking the list must expect
    // devices that are no longer present.
    std::vector<std::unique_ptr<PluggedDevice>> devices_;
    std::vector<std::string> remembered_;  // settings that every new model receives
    bool denyOpen_ = false;                // "deny-open": converters' nodes refuse opening
    std::vector<std::uint8_t> image_;
    std::FILE* trace_ = nullptr;
    ControlChannel control_{[this](const std::string& line) { Execute(line); }};
    unsigned long busChanges_ = 0;  // plugs and unplugs through the control channel
    // Shared by converters and extra interfaces and never reused: with two extra interfaces as 0
    // and 1, the first converter becomes 2.
    unsigned nextHidraw_ = 0;
    unsigned nextConverterPort_ = 1;
    // Zero while no command is running; OnTerminate relies on this.
    GPid child_ = 0;
    int exitStatus_ = 1;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The devices must go before the testbed, because each one's destructor unplugs it and detaches
// its handler there. Left to normal member destruction, they would outlive the reference released
// below.
Harness::Impl::~Impl() {
    devices_.clear();
    if (trace_ != nullptr) std::fclose(trace_);
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    if (testbed_ != nullptr) g_object_unref(testbed_);
}

void Harness::Impl::Trace(const char* direction, Identity identity, const Report& report) {
    if (trace_ == nullptr) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The %s needs a terminated string, which holds because the identity names are whole string
    // literals; a view into part of a longer string would not do here.
    std::fprintf(trace_, "%.3f %s %s %s\n", seconds, direction, InfoOf(identity).name.data(),
                 HexBytes(report, " ").c_str());
    // Flushing per report lets the trace be followed live and keeps it complete up to the last
    // report if the harness is killed.
    std::fflush(trace_);
}

void Harness::Impl::TransferEnded(const std::vector<std::uint8_t>& image) {
    // A copy is kept because Run writes the image once more after the command has ended.
    image_ = image;
    WriteImage();
}

void Harness::Impl::WriteImage() {
    if (options_.imageOutPath.empty()) return;
    std::ofstream file(options_.imageOutPath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image_.data()),
               static_cast<std::streamsize>(image_.size()));
}

void Harness::Impl::Reenumerate(PluggedDevice& device, Identity next,
                                std::chrono::milliseconds delay) {
    struct Pending {
        Impl* harness;
        PluggedDevice* device;
        Identity next;
        guint delay;
        // The value of busChanges_ at the time of the request; a different value later means a
        // control line has changed the bus since.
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
            // This unplug leaves busChanges_ alone, so the timer's check still matches unless a
            // control line acts during the delay. For example, a request made at count 4 is
            // dropped if an "unplug" raises the count to 5 before the timer fires.
            pending->device->Unplug();
            if (pending->next != Identity::None) {
                // The timer gets its own copy of the request, since the idle source's copy is
                // deleted as soon as this callback returns G_SOURCE_REMOVE.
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
        new Pending{this, &device, next, static_cast<guint>(delay.count()), busChanges_},
        [](gpointer data) { delete static_cast<Pending*>(data); });
}

bool Harness::Impl::PlugConverter(Identity identity) {
    // Starting with nothing attached is a valid state; returning false would make Run end with the
    // skip status.
    if (identity == Identity::None) return true;
    const IdentityInfo& info = InfoOf(identity);
    const unsigned number = nextHidraw_++;
    const std::string usbPath =
        "/devices/pci0000:00/0000:00:14.0/usb3/3-" + std::to_string(nextConverterPort_++);
    auto device =
        std::make_unique<PluggedDevice>(*this, identity, HidrawInterface{usbPath, number, info.id});
    std::unique_ptr<DeviceModel> model = MakeModel(identity, *device);
    // Settings are replayed in their original order before Plug announces the device, so the
    // command never meets a model without them. The result is ignored, as a line may be meant for
    // another identity. Taking front() relies on Execute never remembering an empty line.
    for (const std::string& line : remembered_) {
        const ControlLine parsed = ParseControlLine(line);
        model->Configure(parsed.words.front(), std::span(parsed.words).subspan(1));
    }
    const bool plugged =
        device->Plug(testbed_, info.product, info.reportDescriptor, std::move(model));
    // RefuseOpening does nothing for a device that is not present, so it has to come after Plug.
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
    // The index varies vendor and port together: index 1 gives vendor 0x2001 at port 2-2. Only a
    // record is added, with no PluggedDevice or model behind it.
    const hid::VidPid id{static_cast<std::uint16_t>(0x2000 + index), 0x0001};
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
        // Counted only once the identity is known to be valid, so a mistyped line does not cancel
        // a pending re-enumeration.
        ++busChanges_;
        // "plug" replaces what is on the bus while "add" leaves it there; "plug none" therefore
        // just empties the bus.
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
        // The loop does not stop at the first model that knows the line, since "add" can put
        // several converters on the bus.
        for (auto& device : devices_) {
            if (device->present() && device->model()->Configure(verb, args)) known = true;
        }
        // Remembered even when no present model knows it, because it may suit an identity plugged
        // later, such as "card FILE" ahead of "plug vmu".
        remembered_.push_back(line);
        if (!known && !devices_.empty()) {
            std::fprintf(stderr, "tessel-sim: \"%s\" is not known to the present device\n",
                         line.c_str());
        }
    }
}

bool Harness::Impl::SpawnCommand() {
    // The harness itself runs under the preload library, so the command inherits it.
    gchar** environment = g_get_environ();
    // g_environ_setenv consumes the array it is given and may return another, so the result must
    // replace the old pointer.
    environment =
        g_environ_setenv(environment, "TESSEL_SIM_CONTROL", control_.fifoPath().c_str(), TRUE);

    std::vector<gchar*> argv;
    // These pointers borrow from options_.command, which must stay unchanged until the spawn call
    // returns.
    for (std::string& word : options_.command) argv.push_back(word.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the child itself and the watch below could
    // not deliver its exit status.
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
    // Cleared so that a signal arriving after this point is not forwarded to a process that no
    // longer exists.
    harness->child_ = 0;
    g_spawn_close_pid(pid);
    g_main_loop_quit(harness->loop_);
}

// Passes both SIGTERM and SIGINT on as SIGTERM and keeps the loop running. The harness ends only
// through OnChildExit, so a command that dies of the signal yields 143 and one that handles it
// yields its own status.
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
    // Extra interfaces come first so that they take the lowest hidraw numbers.
    for (int i = 0; i < options_.extraInterfaces; ++i) AddExtraInterface();
    // Applied before the first plug, so device settings are already remembered when that
    // converter's model is made.
    for (const std::string& setting : options_.settings) Execute(setting);
    if (!PlugConverter(options_.identity)) return kSkipStatus;
    // The FIFO must be open before the spawn, which puts its path into the command's environment.
    if (!control_.OpenFifo(options_.controlPath)) return 2;
    if (!options_.scriptPath.empty() && !control_.LoadScript(options_.scriptPath)) return 2;
    g_unix_signal_add(SIGTERM, OnTerminate, this);
    g_unix_signal_add(SIGINT, OnTerminate, this);
    if (!SpawnCommand()) return 127;
    g_main_loop_run(loop_);
    // Without any finished transfer this leaves an empty file at the requested path.
    WriteImage();
    return exitStatus_;
}

Harness::Harness(HarnessOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
Harness::~Harness() = default;
int Harness::Run() {
    return impl_->Run();
}

}  // namespace sim
