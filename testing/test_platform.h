// What tests need of the platform: one file per platform.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

// Sets the environment variable `name` of this process to `value`; none: removes it.
void SetEnvironment(const char* name, const char* value);

// An environment variable that a test changes: its earlier value, or its absence, comes back when
// the object goes.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* earlier = std::getenv(name)) earlier_ = earlier;
        Set(value);
    }
    ~ScopedEnvironment() { SetEnvironment(name_, earlier_ ? earlier_->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const char* value) { SetEnvironment(name_, value); }

private:
    const char* name_;
    std::optional<std::string> earlier_;
};

// Lets the program's FTP client reach the local test server directly, whatever proxy the
// environment names.
void BypassProxies();

// Why a stalled transfer cannot be tested against this system's FTP client (it would never
// end); none where it can.
std::optional<std::string> StalledTransfersNeverEnd();

// Why a test cannot make symbolic links, or set the time of a folder, through std::filesystem
// here; none where it can.
std::optional<std::string> NoSymbolicLinksOrFolderTimes();

// Whether a file that another thread has open cannot be removed (as on Windows).
bool OpenFilesStayUntilClosed();

// A TCP socket on 127.0.0.1 that is listening but never accepts: connections complete and then
// hear nothing. Closed again, its port is one where nothing listens.
class ListeningSocket {
public:
    ListeningSocket();
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    int port() const { return port_; }

private:
    std::intptr_t socket_;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
inline int FreePort() {
    return ListeningSocket().port();
}
