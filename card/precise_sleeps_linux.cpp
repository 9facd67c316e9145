// The thread's timer slack at its smallest.
#include <sys/prctl.h>

#include "card/precise_sleeps.h"

namespace card {

PreciseSleeps::PreciseSleeps() : saved_(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
    if (saved_ > 0) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

PreciseSleeps::~PreciseSleeps() {
    if (saved_ > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_), 0, 0, 0);
}

}  // namespace card
