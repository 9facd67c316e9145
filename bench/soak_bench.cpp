// Soak: many transfers in one process against the virtual converter, as a window that stays
// open for a player's whole afternoon runs them: card reads, card loads (check, backup, write,
// read back) and programmings with their restart, each job on a worker thread of its own. Prints
// the resident memory, the open descriptors (handles on Windows) and the threads at the start,
// once the first job of each kind has made what a process makes once, and at the end.
// Run under the virtual converter (on Windows, under wine inside the Linux build's tessel-sim):
//   tessel-sim -- soak_bench [READS [LOADS [PROGRAMMINGS]]]   (default 200, 100, 50)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_control.h"
#include "testing/card_builder.h"
#include "testing/front_end_jobs.h"
#include "testing/hex_builder.h"
#include "testing/log_capture.h"
#include "testing/process_counts.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

void Print(const char* when, Steady::time_point start) {
    const ProcessCounts counts = CountProcess();
    std::printf("%-22s %7.1f s  resident %6.1f MiB  handles %4zu  threads %3zu\n", when,
                std::chrono::duration<double>(Steady::now() - start).count(),
                static_cast<double>(ResidentBytes()) / (1024 * 1024), counts.handles,
                counts.threads);
    std::fflush(stdout);
}

[[noreturn]] void Fail(const char* what, int run, const std::string& why = {}) {
    std::fprintf(stderr, "soak_bench: %s %d failed%s%s\n", what, run, why.empty() ? "" : ": ",
                 why.c_str());
    std::exit(1);
}

// Ends the soak at a job that failed.
template <class T>
void Check(const job::Result<T>& result, const char* what, int run) {
    if (!result) Fail(what, run, result.error().Describe());
}

}  // namespace

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::atoi(argv[1]) : 200;
    const int loads = argc > 2 ? std::atoi(argv[2]) : 100;
    const int programmings = argc > 3 ? std::atoi(argv[3]) : 50;
    std::optional<sim::SimControl> control = sim::SimControl::FromEnvironment();
    if (!control) {
        std::fprintf(stderr, "soak_bench: runs under tessel-sim\n");
        return 77;
    }
    WorkFolder folder;
    LogCapture log;
    const fs::path card = control->FileBeside("card.img");  // named by the harness alike
    const fs::path file = folder.path() / "load.dcm";
    const fs::path saved = folder.path() / "saved.vmu";
    const fs::path backups = folder.path() / "backups";
    const fs::path firmware = folder.path() / "fw.hex";
    WriteBytes(card, cardtest::CardBuilder().Add(cardtest::DataSave("GAME", 3, 7)).image(true));
    WriteBytes(file, cardtest::CardBuilder().Add(cardtest::DataSave("ONE", 3, 2)).image(true));
    const std::vector<std::uint8_t> image = PatternImage(2000);
    WriteText(firmware, HexFileOf(image));
    const std::uint32_t checksum = std::accumulate(image.begin(), image.end(), 0u) & 0xFFFF;
    firmware::UpdaterDevice device(log.log());

    const Steady::time_point start = Steady::now();
    Print("start", start);
    if (!testing_jobs::PlugAfresh(*control, "vmu", card)) Fail("plugging the card mode", 0);
    for (int run = 1; run <= reads; ++run) {
        testing_jobs::Stop stop;
        Check(testing_jobs::SaveCard(saved, stop), "card read", run);
        if (run == 1) Print("after the first read", start);
    }
    for (int run = 1; run <= loads; ++run) {
        testing_jobs::Stop stop;
        Check(testing_jobs::LoadCard(file, backups, stop).loaded, "card load", run);
        if (run == 1) Print("after the first load", start);
    }
    for (int run = 1; run <= programmings; ++run) {
        // Each programming ends with the converter restarted into its application.
        if (!testing_jobs::PlugAfresh(*control, "ldrom")) Fail("plugging the boot loader", run);
        testing_jobs::Stop stop;
        Check(testing_jobs::Program(device, firmware, checksum, stop), "programming", run);
        if (run == 1) Print("after the first flash", start);
    }
    std::printf("%d card reads, %d card loads, %d programmings\n", reads, loads, programmings);
    fs::remove(card);
    Print("end", start);
    return 0;
}
