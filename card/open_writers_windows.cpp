#include <windows.h>

#include "card/open_writers.h"

namespace card {

std::optional<std::string> OpenForWritingBy(const std::filesystem::path& file) {
    // Opening with reading shared alone fails with a sharing violation while another handle
    // has the file open for writing.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return std::nullopt;
    }
    if (GetLastError() == ERROR_SHARING_VIOLATION) return "another program";
    return std::nullopt;
}

}  // namespace card
