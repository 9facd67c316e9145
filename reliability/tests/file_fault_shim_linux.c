// Faults of the file system for the save-file rows of the fault matrix, preloaded
// (LD_PRELOAD) into the program under test, ahead of umockdev's library (whose own write goes
// straight to the C library). Only files in the folder $TESSEL_FAULT_DIR (and
// that folder itself) are touched; $TESSEL_FAULT names the fault:
//   full N     writes fail with "No space left on device" once N bytes have been written
//   sync       syncing a file fails with an input/output error
//   sync-full  syncing a file fails with "No space left on device" (space allocated late)
//   dirsync    syncing the folder fails with an input/output error
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum Fault { kNone, kFull, kSync, kSyncFull, kDirSync };

static enum Fault fault = kNone;
static unsigned long long fullAfter = 0;
static unsigned long long written = 0;
static char folder[PATH_MAX];

__attribute__((constructor)) static void ReadFault(void) {
    const char* wanted = getenv("TESSEL_FAULT");
    const char* dir = getenv("TESSEL_FAULT_DIR");
    if (wanted == NULL || dir == NULL || realpath(dir, folder) == NULL) return;
    if (sscanf(wanted, "full %llu", &fullAfter) == 1) {
        fault = kFull;
    } else if (strcmp(wanted, "sync") == 0) {
        fault = kSync;
    } else if (strcmp(wanted, "sync-full") == 0) {
        fault = kSyncFull;
    } else if (strcmp(wanted, "dirsync") == 0) {
        fault = kDirSync;
    }
}

// Whether `fd` is the fault's folder (want_folder) or a regular file inside it.
static int InFaultFolder(int fd, int want_folder) {
    // Device nodes and pipes are passed over before their names are looked up.
    struct stat status;
    if (fstat(fd, &status) != 0 ||
        !(want_folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode)))
        return 0;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) return 0;
    path[length] = '\0';
    const size_t prefix = strlen(folder);
    if (want_folder) return strcmp(path, folder) == 0;
    return strncmp(path, folder, prefix) == 0 && path[prefix] == '/';
}

ssize_t write(int fd, const void* buffer, size_t count) {
    static ssize_t (*real)(int, const void*, size_t);
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "write");
    if (fault == kFull && InFaultFolder(fd, 0)) {
        if (written + count > fullAfter) {
            errno = ENOSPC;
            return -1;
        }
        written += count;
    }
    return real(fd, buffer, count);
}

static int SyncFault(int fd) {
    if ((fault == kSync || fault == kSyncFull) && InFaultFolder(fd, 0)) {
        errno = fault == kSync ? EIO : ENOSPC;
        return -1;
    }
    if (fault == kDirSync && InFaultFolder(fd, 1)) {
        errno = EIO;
        return -1;
    }
    return 0;
}

int fsync(int fd) {
    static int (*real)(int);
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "fsync");
    return SyncFault(fd) != 0 ? -1 : real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "fdatasync");
    return SyncFault(fd) != 0 ? -1 : real(fd);
}
