// Dates of the card: eight BCD bytes (century, year, month, day, hour, minute, second,
// weekday) in directory entries and the root block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vmufs {

struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const DateTime&) const = default;
};

using BcdTime = std::array<std::uint8_t, 8>;

// A real date of the years 0 to 9999 and a time of day.
bool IsValid(const DateTime& time);
// 0 for Sunday to 6 for Saturday; `time` must be valid.
unsigned Weekday(const DateTime& time);

// Nothing when a byte is not BCD or the date is not valid.
std::optional<DateTime> DecodeBcdTime(std::span<const std::uint8_t> bcd);
// `time` must be valid; the weekday byte counts from 0 for Monday.
BcdTime EncodeBcdTime(const DateTime& time);
// "YYYY-MM-DDTHH:MM:SS".
std::string IsoText(const DateTime& time);

}  // namespace vmufs
