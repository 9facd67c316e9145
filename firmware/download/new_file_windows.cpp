#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "firmware/download/new_file.h"

namespace firmware {

// msvcrt's fopen has no "x" mode: the file is opened with _O_EXCL (CreateFile's CREATE_NEW) and
// then given a stream.
std::FILE* CreateNewFile(const std::filesystem::path& path) {
    const int descriptor =
        _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
    if (descriptor < 0) return nullptr;
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) _close(descriptor);
    return file;
}

}  // namespace firmware
