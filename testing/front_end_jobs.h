// The programming and card jobs as a front end runs them, for the tests and benchmarks that run
// many: each on a worker thread of its own, the converter waited for as tessel waits for it, and
// a stop asked for once the job's progress reaches a given point. The one place where these
// callers name the jobs' signatures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "card/card_jobs.h"
#include "firmware/device/program_job.h"
#include "job/job.h"
#include "sim/sim_control.h"

namespace testing_jobs {

// A stop asked for once the job's progress in a stage reaches `at` (never, when none).
struct Stop {
    std::optional<unsigned> at;
    std::stop_source source;

    // What a job is handed: this stop's token, and its progress watched in `stage`.
    job::Context ContextFor(int stage);
};

// Programs `firmware` with `device`, which it opens once the boot loader is there.
job::Result<firmware::Programmed> Program(firmware::UpdaterDevice& device,
                                          const std::filesystem::path& firmware,
                                          std::uint32_t checksum, Stop& stop);

// Reads the card into `target` (a .vmu file); a NoDevice error when the card mode did not come.
job::Result<job::Done> SaveCard(const std::filesystem::path& target, Stop& stop);

// Loads `file` onto the card, with a backup in `backups`, the problems of its check accepted.
card::CardLoadResult LoadCard(const std::filesystem::path& file,
                              const std::filesystem::path& backups, Stop& stop);

// The converter plugged in afresh as `identity` (holding `card` for "vmu"), without faults. It is
// seen to leave first: wine's HID bus passes over a device that comes back under the node of one
// it has not seen go yet. False when the control line or the wait failed.
bool PlugAfresh(sim::SimControl& control, const std::string& identity,
                const std::filesystem::path& card = {});

}  // namespace testing_jobs
