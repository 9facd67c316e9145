/*
 * Gets the port of the started server by polling the file that takes its output.
 */
#include "testing/ftp_server.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

int FtpServerProcess::AwaitPort() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(portFile_);
        const std::string text{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
        int port = 0;
        // Without the line feed the number may be half written: "PORT 21" could be the start of
        // "PORT 2121".
        if (text.find('\n') != std::string::npos &&
            std::sscanf(text.c_str(), "PORT %d", &port) == 1) {
            return port;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
