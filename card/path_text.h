// Paths as the card core's names and settings hold them: UTF-8 text on every platform (from char,
// a path on Windows would take the system's code page).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace card {

inline std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

inline std::filesystem::path PathFromText(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace card
