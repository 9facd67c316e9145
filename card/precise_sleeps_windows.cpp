// The system's timer resolution at 1 ms (it is process-wide, and asked for and given back in
// pairs).
#include <windows.h>
// After windows.h:
#include <timeapi.h>

#include "card/precise_sleeps.h"

namespace card {

PreciseSleeps::PreciseSleeps() : saved_(timeBeginPeriod(1) == TIMERR_NOERROR ? 1 : 0) {}

PreciseSleeps::~PreciseSleeps() {
    if (saved_ > 0) timeEndPeriod(1);
}

}  // namespace card
