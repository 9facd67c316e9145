// Paths as UTF-8 text and back, the same on every platform: the text of the player's words and of
// names made from other names (a path's 8-bit form on Windows passes through a code page, which
// loses what it cannot hold).
#pragma once

#include <filesystem>
#include <string>

namespace card {

inline std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

inline std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace card
