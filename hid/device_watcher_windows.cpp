// The system's device notifications for the HID interface class (RegisterDeviceNotificationW),
// received by a message-only window on a thread of its own.
#include <windows.h>
// After windows.h:
#include <dbt.h>
// mingw-w64's HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include <future>
#include <thread>

#include "hid/device_watcher.h"

namespace hid {

namespace {

constexpr wchar_t kWindowClass[] = L"TesselDeviceWatcher";

std::string Utf8(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.pop_back();  // the terminator
    return text;
}

}  // namespace

class DeviceWatcher::Impl {
public:
    Impl(std::function<void(const DeviceEvent&)> onEvent,
         std::function<void(const std::string&)> onFailure)
        : onEvent_(std::move(onEvent)), onFailure_(std::move(onFailure)) {
        std::promise<bool> started;
        std::future<bool> subscribed = started.get_future();
        thread_ = std::thread([this, &started] { Run(started); });
        watching_ = subscribed.get();
        if (!watching_) thread_.join();
    }

    ~Impl() {
        if (thread_.joinable()) {
            PostMessageW(window_, WM_CLOSE, 0, 0);
            thread_.join();
        }
    }

    bool watching() const { return watching_; }

private:
    // Creates the window and subscribes on this thread (a window's messages go to the thread that
    // made it), says whether that worked, then handles messages until the window is closed.
    void Run(std::promise<bool>& started) {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kWindowClass;
        RegisterClassW(&windowClass);  // fails harmlessly when a watcher registered it before
        window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, this);
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        HidD_GetHidGuid(&filter.dbcc_classguid);
        const HDEVNOTIFY notification =
            window_ != nullptr
                ? RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE)
                : nullptr;
        if (notification == nullptr) {
            if (window_ != nullptr) DestroyWindow(window_);
            started.set_value(false);
            return;
        }
        started.set_value(true);
        MSG message;
        BOOL got = 0;
        while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) DispatchMessageW(&message);
        // A failed wait ends the watching: it would fail again at once.
        if (got < 0 && onFailure_) onFailure_("waiting for device changes failed");
        UnregisterDeviceNotification(notification);
    }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_DEVICECHANGE && self != nullptr) {
            self->Notified(wParam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam));
            return TRUE;
        }
        if (message == WM_CLOSE) {
            DestroyWindow(window);
            return 0;
        }
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void Notified(WPARAM change, const DEV_BROADCAST_HDR* header) {
        if (!onEvent_) return;
        if ((change != DBT_DEVICEARRIVAL && change != DBT_DEVICEREMOVECOMPLETE) ||
            header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
            return;
        }
        const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
        onEvent_(
            {change == DBT_DEVICEARRIVAL ? DeviceEvent::Kind::Arrival : DeviceEvent::Kind::Removal,
             Utf8(device->dbcc_name)});
    }

    std::function<void(const DeviceEvent&)> onEvent_;
    std::function<void(const std::string&)> onFailure_;
    std::thread thread_;
    HWND window_ = nullptr;
    bool watching_ = false;
};

DeviceWatcher::DeviceWatcher(std::function<void(const DeviceEvent&)> onEvent,
                             std::function<void(const std::string&)> onFailure)
    : impl_(std::make_unique<Impl>(std::move(onEvent), std::move(onFailure))) {}

DeviceWatcher::~DeviceWatcher() = default;

bool DeviceWatcher::watching() const {
    return impl_->watching();
}

// The notifications arrive as window messages some time after the interface is there, so they
// cannot promise that a change made before a call is seen by that call.
bool DeviceWatcher::TakeAnyChange() {
    return true;
}

}  // namespace hid
