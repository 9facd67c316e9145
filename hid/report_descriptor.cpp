/*
 * Walks a HID report descriptor item by item, adding up the bits of each report identifier
 * separately for input and output, then takes the longest of each in bytes. Global items only
 * change the current state and a main item spends it, so item order decides the result. A
 * truncated item ends the walk, but the sums made before it still count.
 */
#include "hid/report_descriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace hid {

namespace {

struct GlobalState {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

constexpr std::uint8_t kTypeMain = 0;
constexpr std::uint8_t kTypeGlobal = 1;
constexpr std::uint8_t kMainInput = 0x8;
constexpr std::uint8_t kMainOutput = 0x9;
constexpr std::uint8_t kGlobalReportSize = 0x7;
constexpr std::uint8_t kGlobalReportId = 0x8;
constexpr std::uint8_t kGlobalReportCount = 0x9;
constexpr std::uint8_t kGlobalPush = 0xA;
constexpr std::uint8_t kGlobalPop = 0xB;
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// Rounds up to whole bytes, so 9 bits take (9 + 7) / 8 = 2; an empty map gives 0.
std::size_t LongestReportBytes(const std::map<std::uint32_t, std::size_t>& bitsById) {
    std::size_t longest = 0;
    for (const auto& [id, bits] : bitsById) longest = std::max(longest, (bits + 7) / 8);
    return longest;
}

}  // namespace

ReportLayout ParseReportLayout(std::span<const std::uint8_t> descriptor) {
    ReportLayout layout;
    GlobalState global;
    std::vector<GlobalState> stack;
    std::map<std::uint32_t, std::size_t> inputBits;
    std::map<std::uint32_t, std::size_t> outputBits;

    std::size_t i = 0;
    while (i < descriptor.size()) {
        const std::uint8_t prefix = descriptor[i];
        if (prefix == kLongItemPrefix) {
            if (i + 1 >= descriptor.size()) break;
            // Prefix, length byte and long tag make 3 bytes before the data, so a length of 5
            // advances 8.
            i += 3 + descriptor[i + 1];
            continue;
        }
        // Size code 3 means four bytes. Prefix 0x75 splits into size 1, type 1 (global) and tag 7
        // (report size).
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + size > descriptor.size()) break;
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < size; ++b)
            value |= std::uint32_t{descriptor[i + 1 + b]} << (8 * b);
        const std::uint8_t type = (prefix >> 2) & 3;
        const std::uint8_t tag = prefix >> 4;

        if (type == kTypeGlobal) {
            switch (tag) {
                case kGlobalReportSize:
                    global.reportSize = value;
                    break;
                case kGlobalReportCount:
                    global.reportCount = value;
                    break;
                case kGlobalReportId:
                    global.reportId = value;
                    // Stays set even if a later Pop restores identifier 0.
                    layout.numbered = true;
                    break;
                case kGlobalPush:
                    stack.push_back(global);
                    break;
                case kGlobalPop:
                    if (!stack.empty()) {
                        global = stack.back();
                        stack.pop_back();
                    }
                    break;
                default:
                    break;
            }
        } else if (type == kTypeMain && (tag == kMainInput || tag == kMainOutput)) {
            auto& bits = tag == kMainInput ? inputBits : outputBits;
            // One report's fields may span several items, hence the sum: size 8 with count 64 adds
            // 512 bits, or 64 bytes.
            bits[global.reportId] += std::size_t{global.reportSize} * global.reportCount;
        }
        i += 1 + size;
    }
    layout.inputBytes = LongestReportBytes(inputBits);
    layout.outputBytes = LongestReportBytes(outputBits);
    return layout;
}

}  // namespace hid
