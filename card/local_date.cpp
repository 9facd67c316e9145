/*
 * Converts a time to local calendar fields; `tm` counts years from 1900 and months from 0, hence
 * the offsets.
 */
#include "card/local_date.h"

#include <algorithm>

#include "clock/local_time.h"

namespace card {

vmufs::DateTime LocalDateTime(std::time_t when) {
    const std::tm local = clocks::LocalTime(when);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
}

}  // namespace card
