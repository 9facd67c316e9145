#include <winsock2.h>
// After winsock2.h:
#include <windows.h>

#include <cstdlib>

#include "testing/test_platform.h"

void SetEnvironment(const char* name, const char* value) {
    // The C runtime's copy, which getenv reads; an empty value removes the variable.
    _putenv_s(name, value != nullptr ? value : "");
}

void BypassProxies() {
    // The download asks WinINet for a direct connection.
}

std::optional<std::string> StalledTransfersNeverEnd() {
    // Wine's WinINet ignores the receive time-outs, and a read that waits on a stalled transfer
    // does not end when its handles are closed from another thread, as Windows' does.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        return "wine's WinINet never ends a stalled transfer (no time-out, and closing its "
               "handles does not end the read)";
    }
    return std::nullopt;
}

namespace {

// Winsock, started once for the test program.
bool WinsockStarted() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

std::optional<std::string> NoSymbolicLinksOrFolderTimes() {
    // Its std::filesystem has no symbolic links, and opens a folder without the flag that
    // setting its time needs.
    return "mingw-w64's std::filesystem makes no symbolic links and sets no folder times";
}

bool OpenFilesStayUntilClosed() {
    return true;
}

ListeningSocket::ListeningSocket()
    : socket_(WinsockStarted() ? static_cast<std::intptr_t>(socket(AF_INET, SOCK_STREAM, 0))
                               : static_cast<std::intptr_t>(INVALID_SOCKET)) {
    const auto handle = static_cast<SOCKET>(socket_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (handle != INVALID_SOCKET &&
        bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(handle, 4) == 0 &&
        getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

ListeningSocket::~ListeningSocket() {
    if (static_cast<SOCKET>(socket_) != INVALID_SOCKET) closesocket(static_cast<SOCKET>(socket_));
}
