// The calendar time of the local time zone, safely from any thread: one file per platform.
#pragma once

#include <ctime>

namespace clocks {

std::tm LocalTime(std::time_t when);

}  // namespace clocks
