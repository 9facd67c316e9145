// What the transport needs to know of an interface's HID report descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace hid {

struct ReportLayout {
    bool numbered = false;        // the interface uses report identifiers
    std::size_t inputBytes = 0;   // longest input report, identifier excluded
    std::size_t outputBytes = 0;  // longest output report, identifier excluded
};

ReportLayout ParseReportLayout(std::span<const std::uint8_t> descriptor);

}  // namespace hid
