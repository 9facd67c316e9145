// A file made for writing under a name that nothing holds yet.
#pragma once

#include <cstdio>
#include <filesystem>

namespace firmware {

// Opens `path` for binary writing only if it creates the file: an existing file, or a link placed
// at that name, is never written through. Null when the name is taken or the file cannot be made.
std::FILE* CreateNewFile(const std::filesystem::path& path);

}  // namespace firmware
