// tessel-wine-hid-bus [INTERFACES [SECONDS]]: waits until wine's HID bus is up in this wine
// session: its driver's service running, and at least INTERFACES (default 0) HID interfaces
// listed. Exit status 0 once it is, 1 when it was not within SECONDS
// (default 30). The wine tests' session helper (testing/wine_session.py) runs it before the
// program under test.
#include <windows.h>
// After windows.h; mingw-w64's hidsdi.h declares its functions without C linkage.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The bus driver's service is running. Wine gives a driver's service no process: whether its
// driver host is alive is looked at from outside (wine_session.py).
bool BusRunning() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return false;
    bool running = false;
    if (SC_HANDLE service = OpenServiceW(manager, L"winebus", SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS status{};
        running = QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return running;
}

// The HID interfaces present.
unsigned HidInterfaces() {
    GUID hid{};
    HidD_GetHidGuid(&hid);
    HDEVINFO set =
        SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return 0;
    unsigned count = 0;
    SP_DEVICE_INTERFACE_DATA entry{};
    entry.cbSize = sizeof entry;
    while (SetupDiEnumDeviceInterfaces(set, nullptr, &hid, count, &entry)) ++count;
    SetupDiDestroyDeviceInfoList(set);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned wanted = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 0;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool running = false;
    unsigned listed = 0;
    for (;;) {
        running = BusRunning();
        listed = running ? HidInterfaces() : 0;
        if (running && listed >= wanted) return 0;
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "tessel-wine-hid-bus: %s within %d s\n",
                 running ? "fewer HID interfaces than wanted" : "no HID bus running", seconds);
    std::printf("%u\n", listed);
    return 1;
}
