// Firmware images and their Intel HEX text, for tests that program or read them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Intel HEX of `image`: 16-byte data records at running addresses, an extended linear address
// record at every 64 KiB, and the end-of-file record.
inline std::string HexFileOf(const std::vector<std::uint8_t>& image) {
    std::string text;
    auto record = [&text](unsigned type, unsigned address, const std::uint8_t* data,
                          std::size_t count) {
        char field[16];
        unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF) + type;
        std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(count),
                      address & 0xFFFF, type);
        text += field;
        for (std::size_t i = 0; i < count; ++i) {
            std::snprintf(field, sizeof field, "%02X", data[i]);
            text += field;
            sum += data[i];
        }
        std::snprintf(field, sizeof field, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += field;
    };
    for (std::size_t offset = 0; offset < image.size(); offset += 16) {
        if (offset % 0x10000 == 0) {
            const std::uint8_t upper[2] = {static_cast<std::uint8_t>(offset >> 24),
                                           static_cast<std::uint8_t>(offset >> 16)};
            record(4, 0, upper, 2);
        }
        const std::size_t count = std::min<std::size_t>(16, image.size() - offset);
        record(0, static_cast<unsigned>(offset), image.data() + offset, count);
    }
    record(1, 0, nullptr, 0);
    return text;
}

// An image whose bytes differ from their neighbours and are never 0, so that any misplaced,
// lost or padded byte shows.
inline std::vector<std::uint8_t> PatternImage(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i % 251 + 1);
    return image;
}
