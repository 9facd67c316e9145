/*
 * Makes temporary folders by trying random names until one is new.
 */
#include "testing/run_process.h"

#include <random>
#include <system_error>

std::filesystem::path MakeTempFolder(const std::string& prefix) {
    std::random_device random;
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
    for (int attempt = 0; attempt < 100 && !error; ++attempt) {
        const std::filesystem::path candidate = parent / (prefix + std::to_string(random()));
        // A folder that exists gives false without an error, and another name is tried; a real
        // error ends the loop.
        if (std::filesystem::create_directory(candidate, error)) return candidate;
    }
    return {};
}
