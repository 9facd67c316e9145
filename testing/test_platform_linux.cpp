/*
 * Implements the test helpers with POSIX calls: environment changes act on the whole process, and
 * a listening socket holds its port from construction to destruction.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/test_platform.h"

void SetEnvironment(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        // Setting an empty string would leave the variable present, so none has to unset it.
        unsetenv(name);
    }
}

void BypassProxies() {
    for (const char* proxy : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(proxy);
}

std::optional<std::string> StalledTransfersNeverEnd() {
    return std::nullopt;  // libcurl's low-speed limit ends them
}

std::optional<std::string> NoSymbolicLinksOrFolderTimes() {
    return std::nullopt;
}

bool OpenFilesStayUntilClosed() {
    return false;
}

ListeningSocket::ListeningSocket() : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
    const int fd = static_cast<int>(socket_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, so the kernel picks a free one at bind and getsockname
    // reads it back; if a step fails, port() stays 0.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd, 4) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

ListeningSocket::~ListeningSocket() {
    close(static_cast<int>(socket_));
}
