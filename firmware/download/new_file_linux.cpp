#include "firmware/download/new_file.h"

namespace firmware {

// "x": O_CREAT | O_EXCL, which also refuses a symbolic link at the name, dangling or not.
std::FILE* CreateNewFile(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "wbx");
}

}  // namespace firmware
