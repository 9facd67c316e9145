/*
 * Converts the card's packed decimal dates to DateTime and back, and prints them as ISO text.
 * Decoding turns bytes into numbers and then passes the result through IsValid, so a decoded value
 * meets the precondition of Weekday and EncodeBcdTime. No state is kept between calls.
 */
#include "vmufs/timestamp.h"

#include <chrono>
#include <cstdio>

namespace vmufs {

namespace {

std::optional<int> FromBcd(std::uint8_t byte) {
    if ((byte >> 4) > 9 || (byte & 0x0F) > 9) return std::nullopt;
    return (byte >> 4) * 10 + (byte & 0x0F);
}

std::uint8_t ToBcd(int value) {
    // 45 becomes 0x45; hundreds are dropped, so the year is split before it gets here.
    return static_cast<std::uint8_t>((value / 10 % 10) << 4 | value % 10);
}

std::chrono::year_month_day Date(const DateTime& time) {
    return {std::chrono::year(time.year), std::chrono::month(static_cast<unsigned>(time.month)),
            std::chrono::day(static_cast<unsigned>(time.day))};
}

}  // namespace

bool IsValid(const DateTime& time) {
    // Range checks run before Date because chrono may keep month and day in eight bits, where 257
    // could pass as 1; ok() then rejects 30 February.
    return time.year >= 0 && time.year <= 9999 && time.month >= 1 && time.month <= 12 &&
           time.day >= 1 && time.day <= 31 && Date(time).ok() && time.hour >= 0 &&
           time.hour <= 23 && time.minute >= 0 && time.minute <= 59 && time.second >= 0 &&
           time.second <= 59;
}

unsigned Weekday(const DateTime& time) {
    return std::chrono::weekday(std::chrono::sys_days(Date(time))).c_encoding();
}

std::optional<DateTime> DecodeBcdTime(std::span<const std::uint8_t> bcd) {
    std::array<int, 7> fields{};
    // Needs at least seven bytes; the weekday byte is not read, so a wrong one is ignored.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::optional<int> field = FromBcd(bcd[i]);
        if (!field) return std::nullopt;
        fields[i] = *field;
    }
    const DateTime time{
        fields[0] * 100 + fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]};
    if (!IsValid(time)) return std::nullopt;
    return time;
}

BcdTime EncodeBcdTime(const DateTime& time) {
    // Adding 6 modulo 7 moves Sunday from 0 to 6 and Monday from 1 to 0.
    return {ToBcd(time.year / 100), ToBcd(time.year % 100),
            ToBcd(time.month),      ToBcd(time.day),
            ToBcd(time.hour),       ToBcd(time.minute),
            ToBcd(time.second),     ToBcd(static_cast<int>((Weekday(time) + 6) % 7))};
}

std::string IsoText(const DateTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return text;
}

}  // namespace vmufs
