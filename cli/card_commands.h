// tessel's memory-card transfers, on the same core as Savelink. Each returns an exit status
// (cli/exit_codes.h); results go to standard output, messages and progress to standard error.
#pragma once

#include <filesystem>

#include "card/card_words.h"
#include "hid/hid.h"
#include "job/job.h"

namespace cli {

struct CardOptions {
    std::filesystem::path file;
    double waitSeconds = 0;  // for the converter's memory-card mode to appear
    bool force = false;      // load: write a file that fails its check
    bool backup = true;      // load: back the card up first
};

// Reads the memory card into a save file (byte order by the file's extension). The jobs'
// lines, of this and of LoadCard, go to `log`.
int SaveCard(const CardOptions& options, job::LogSink& log);
// Writes a save file to the memory card: checks the file, backs the card up, writes it and
// reads it back.
int LoadCard(const CardOptions& options, job::LogSink& log);

// The converter in its memory-card mode, waited for up to `waitSeconds`; none when it did not
// come or the wait was interrupted.
hid::DeviceHandle WaitForCardMode(double waitSeconds, job::CancelToken stop);

// Tells how a card command ended, in the card core's words on one line on standard error;
// `status`.
int Tell(const card::Telling& telling, int status);

}  // namespace cli
