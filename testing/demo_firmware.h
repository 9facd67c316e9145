// The demo firmware (scripts/demo-firmware), made for the test FTP server to serve.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "testing/helper_process.h"

// The demo firmware (scripts/demo-firmware) under `root`: its information file and Intel HEX
// firmware as the server serves them; returns the image's bytes (empty if the script failed).
inline std::vector<std::uint8_t> MakeDemoFirmware(const std::filesystem::path& root) {
    const std::filesystem::path image = root.parent_path() / (root.filename().string() + ".bin");
    if (RunHelper({"/usr/bin/python3", TESSEL_DEMO_FIRMWARE_SCRIPT, root.string(),
                   image.string()}) != 0) {
        return {};
    }
    std::ifstream file(image, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
