// Whether a program holds a file open for writing, as an emulator holds its card file while it
// runs (Flycast writes each block into the file it keeps open): a card file replaced under it is
// overwritten by its next write, or its write goes to the old file and is lost. What the
// platform can tell differs, so each has its own file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace card {

// Who holds `file` open for writing ("flycast (process 4242)" where the system names it,
// "another program" where it does not); nothing when nobody seems to. On Linux every open file
// of the user's processes is looked at (/proc/*/fd with its flags in /proc/*/fdinfo); on Windows
// the file is opened without sharing its writing, which fails while another handle may write.
std::optional<std::string> OpenForWritingBy(const std::filesystem::path& file);

}  // namespace card
