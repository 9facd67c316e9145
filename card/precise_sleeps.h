// While an object of this class lives, the thread's sleeps end as close to their time as the
// system can: the 2 ms pauses of a card write would otherwise each run over by the system's
// default timer slack or tick. One file per platform.
#pragma once

namespace card {

class PreciseSleeps {
public:
    PreciseSleeps();
    ~PreciseSleeps();
    PreciseSleeps(const PreciseSleeps&) = delete;
    PreciseSleeps& operator=(const PreciseSleeps&) = delete;

private:
    long saved_;  // what the platform restores at the end
};

}  // namespace card
