// tessel-wine-hid-bus [INTERFACES [SECONDS]]: waits until wine's HID bus is up in this wine
// session: its driver's service running, and INTERFACES (default 0) HID interfaces listed
// besides wine's own, no more, no fewer (a converter plugged in or gone has been seen). Exit status
// 0 once it is, 1 when it was not within SECONDS (default 30). The wine tests' session helper
// (testing/wine_session.py) runs it before the program under test.
#include <windows.h>
// After windows.h; mingw-w64's hidsdi.h declares its functions without C linkage.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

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

// The HID interfaces present, but for wine's own virtual mouse and keyboard (vendor 845e).
unsigned HidInterfaces() {
    GUID hid{};
    HidD_GetHidGuid(&hid);
    HDEVINFO set =
        SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return 0;
    unsigned count = 0;
    SP_DEVICE_INTERFACE_DATA entry{};
    entry.cbSize = sizeof entry;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid, index, &entry); ++index) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &entry, nullptr, 0, &size, nullptr);
        std::vector<BYTE> buffer(std::max<DWORD>(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof *detail;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &entry, detail, size, nullptr, nullptr))
            continue;
        std::wstring path = detail->DevicePath;
        std::transform(path.begin(), path.end(), path.begin(), ::towlower);
        if (path.find(L"vid_845e") == std::wstring::npos) ++count;
    }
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
        if (running && listed == wanted) return 0;
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (running) {
        std::fprintf(stderr, "tessel-wine-hid-bus: %u HID interfaces listed after %d s, not %u\n",
                     listed, seconds, wanted);
    } else {
        std::fprintf(stderr, "tessel-wine-hid-bus: no HID bus running after %d s\n", seconds);
    }
    return 1;
}
