#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include <string>

#include "testing/process_counts.h"

ProcessCounts CountProcess() {
    ProcessCounts counts;
    // The threads first: the snapshot is a handle of its own until it is closed.
    const DWORD process = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 thread{};
        thread.dwSize = sizeof thread;
        for (BOOL more = Thread32First(snapshot, &thread); more;
             more = Thread32Next(snapshot, &thread)) {
            if (thread.th32OwnerProcessID == process) ++counts.threads;
        }
        CloseHandle(snapshot);
    }
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles)) counts.handles = handles;
    return counts;
}

std::string Describe(const ProcessCounts& counts) {
    return std::to_string(counts.handles) + " handles, " + std::to_string(counts.threads) +
           " threads";
}
