// The server runs under the Python of the machine that runs the tests (TESSEL_TEST_PYTHON). Under
// wine that is the host's own Python, a Unix program, which sees Unix paths and of which wine
// gives back no handle: it is asked to end through a stop file, which it looks for while it runs.
#include <windows.h>

#include <fstream>
#include <random>

#include "testing/ftp_server.h"

std::string FtpServerProcess::PathForServer(const std::filesystem::path& path) {
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixFileName == nullptr) return path.string();
    char* name = unixFileName(std::filesystem::absolute(path).c_str());
    if (name == nullptr) return path.string();
    std::string unixName = name;
    HeapFree(GetProcessHeap(), 0, name);
    return unixName;
}

namespace {

std::wstring Quoted(const std::string& arg) {
    return L"\"" + std::filesystem::path(arg).wstring() + L"\"";
}

// The file that ends server number `number` of `root`: each server has its own, so that one that
// has not stopped yet is never kept running by the next one's start.
std::filesystem::path StopFile(const std::filesystem::path& root, std::intptr_t number) {
    return root.parent_path() / (root.filename().string() + ".stop-" + std::to_string(number));
}

}  // namespace

FtpServerProcess::FtpServerProcess(const std::filesystem::path& root,
                                   const std::vector<std::string>& options)
    : root_(root), portFile_(root.parent_path() / (root.filename().string() + ".port")) {
    const std::intptr_t number = std::random_device{}() % 1000000000 + 1;
    std::vector<std::string> args = {TESSEL_TEST_PYTHON, TESSEL_FTP_SERVER_SCRIPT,
                                     "--root",           PathForServer(root),
                                     "--stop-file",      PathForServer(StopFile(root, number))};
    args.insert(args.end(), options.begin(), options.end());
    std::wstring commandLine;
    for (const std::string& arg : args)
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(arg);

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE output = CreateFileW(portFile_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const bool started =
        CreateProcessW(std::filesystem::path(TESSEL_TEST_PYTHON).c_str(), commandLine.data(),
                       nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (!started) return;
    // A Windows program's handles are not needed: it too ends through the stop file.
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    process_ = number;
    port_ = AwaitPort();
}

FtpServerProcess::~FtpServerProcess() {
    if (process_ != 0) std::ofstream(StopFile(root_, process_)) << "stop\n";
    std::error_code ignored;
    std::filesystem::remove(portFile_, ignored);
}
