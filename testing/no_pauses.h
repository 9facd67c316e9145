// A clock whose pauses take no time, for tests and fuzzers that feed answers without a device;
// it adds up what was asked for.
#pragma once

#include <chrono>

#include "updater/isp/clock.h"

class NoPauses final : public Clock {
public:
    void Sleep(std::chrono::milliseconds pause) override { slept += pause; }
    std::chrono::milliseconds slept{0};
};
