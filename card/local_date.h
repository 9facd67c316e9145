// The local calendar time as the card's dates hold it, for a save imported or a card formatted.
#pragma once

#include <ctime>

#include "vmufs/timestamp.h"

namespace card {

// `when` in the local time zone; a leap second is taken as the 59th.
vmufs::DateTime LocalDateTime(std::time_t when);

}  // namespace card
