// A scan that misses, against one bare enumeration of the same interfaces: updater's scan, which
// lists again only after an arrival or removal, and one listing of its own.
// Run under the virtual converter: tessel-sim --extra 32 -- scan_bench
#include <hidapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "firmware/device/updater_device.h"
#include "hid/hid.h"

namespace {

template <typename Work>
double MicrosecondsPerRun(int runs, Work work) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) work();
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - start;
    return elapsed.count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::size_t interfaces = hid::ListHidInterfaces().size();
    UpdaterDevice device(job::NullLog());  // nothing is found, so nothing is logged
    const double scan = MicrosecondsPerRun(runs, [&device] {
        if (device.OpenDeviceUsb(hid::VIDPID_LDROM.vendor, hid::VIDPID_LDROM.product) != nullptr) {
            std::abort();
        }
    });
    const double listing = MicrosecondsPerRun(runs, [] { hid::ListHidInterfaces(); });
    const double enumeration =
        MicrosecondsPerRun(runs, [] { hid_free_enumeration(hid_enumerate(0, 0)); });
    std::printf("interfaces: %zu, runs: %d\n", interfaces, runs);
    std::printf("scan that misses: %.1f us, a listing: %.1f us, one hid_enumerate: %.1f us\n", scan,
                listing, enumeration);
    std::printf("ratios to hid_enumerate: scan %.3f, listing %.2f\n", scan / enumeration,
                listing / enumeration);
    return 0;
}
