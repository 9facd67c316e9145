/*
 * Counts the process's threads from a system-wide snapshot and its handles from
 * GetProcessHandleCount, turning to the system's whole handle table when that gives 0. Describe
 * only formats the counts it is given, and memory is asked for separately.
 */
#include <windows.h>
// After windows.h:
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <string>
#include <vector>

#include "testing/process_counts.h"

namespace {

// One handle of the system's table (SystemHandleInformation).
struct SystemHandle {
    ULONG process;
    BYTE type;
    BYTE flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};
// The array goes on past its declared single element for `count` entries, so it is read only in
// place, through the buffer the system filled.
struct SystemHandles {
    ULONG count;
    SystemHandle handles[1];
};
constexpr auto kSystemHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(16);
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

// This process's handles in the system's table: wine 8 answers GetProcessHandleCount with 0.
std::size_t HandlesInTheSystemTable() {
    std::vector<BYTE> buffer(1 << 20);
    NTSTATUS status;
    ULONG needed = 0;
    // Starts at 1 MiB and doubles while the table does not fit: 1, 2, 4 MiB. The data pointer is
    // fetched anew on each pass, since resizing may move the buffer.
    while ((status = NtQuerySystemInformation(kSystemHandleInformation, buffer.data(),
                                              static_cast<ULONG>(buffer.size()), &needed)) ==
           kInfoLengthMismatch) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0) return 0;
    const auto* table = reinterpret_cast<const SystemHandles*>(buffer.data());
    std::size_t count = 0;
    for (ULONG i = 0; i < table->count; ++i) {
        if (table->handles[i].process == GetCurrentProcessId()) ++count;
    }
    return count;
}

}  // namespace

ProcessCounts CountProcess() {
    ProcessCounts counts;
    // The threads first: the snapshot is a handle of its own until it is closed.
    const DWORD process = GetCurrentProcessId();
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // check in the loop.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 thread{};
        // Thread32First fails unless the size is set beforehand.
        thread.dwSize = sizeof thread;
        for (BOOL more = Thread32First(snapshot, &thread); more;
             more = Thread32Next(snapshot, &thread)) {
            if (thread.th32OwnerProcessID == process) ++counts.threads;
        }
        CloseHandle(snapshot);
    }
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles)) counts.handles = handles;
    // A count still at 0 means either that the call failed or that it succeeded with 0; both take
    // the slower way.
    if (counts.handles == 0) counts.handles = HandlesInTheSystemTable();
    return counts;
}

bool CountsDeviceNodes() {
    return false;
}

std::string Describe(const ProcessCounts& counts) {
    return std::to_string(counts.handles) + " handles, " + std::to_string(counts.threads) +
           " threads\n";
}

std::size_t ResidentBytes() {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    return GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory) ? memory.WorkingSetSize
                                                                             : 0;
}
