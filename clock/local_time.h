// The calendar time of the local time zone, safely from any thread: one file per platform.
#pragma once

#include <ctime>

std::tm LocalTime(std::time_t when);
