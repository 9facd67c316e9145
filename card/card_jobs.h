// The card transfers as jobs that every front end runs alike (Savelink's window, tessel): a
// whole-card read, the read into a save file, and the load with its safety net (check, backup,
// confirmation, write, read back). Each runs on its caller's worker thread with the context its
// runner hands it, and returns its result or the error that ended it, with the context each
// step added; each writes its end to the context's log in the words of card_words.h.
//
// Cancel is honoured only where it leaves the card and the files sound: a read stops within one
// short read; a save file is never left half-written under its target's name (what was read is
// kept as its partial file); a card write is never cut off half-way: it is the job's critical
// stretch, and a cancel during it takes effect once every block is written, before the read
// back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "card/card_backups.h"
#include "card/card_load.h"
#include "card/card_protocol.h"
#include "card/save_file.h"
#include "clock/clock.h"
#include "job/job.h"

namespace card {

// The stage of job::Progress for the card jobs; `done` and `total` count blocks (total 256).
// A transfer reports 0 when it starts, each block as it is requested or sent, and the total
// once it has finished.
enum class CardStage { Read, Backup, Write, ReadBack };

// Reads the whole card over `channel`, each payload to `sink` in transfer order.
job::Result<job::Done> ReadCardJob(hid::ReportChannel& channel, const CardReader::Sink& sink,
                                   const job::Context& context,
                                   clocks::Clock& clock = clocks::SystemClock());

// Reads the whole card into `file` and puts it in its target's place once complete; a read that
// did not finish (or was cancelled) leaves what it got in the partial file. A File error when
// the file would not take the card.
job::Result<job::Done> SaveCardJob(hid::ReportChannel& channel, SaveFile& file,
                                   const job::Context& context,
                                   clocks::Clock& clock = clocks::SystemClock());

// The steps of a load, in their order.
enum class LoadStep { Open, Check, Connect, Backup, Confirm, Write, ReadBack, Done };

// When the backups beyond the newest kBackupsKept are removed: once the new one is stored, or
// once the write is confirmed (so that a declined load leaves the backups as they were).
enum class BackupPruning { AfterStoring, AfterConfirmation };

struct CardLoadPlan {
    std::filesystem::path file;
    bool backup = true;
    std::filesystem::path backupFolder;  // empty: no folder for backups
    BackupPruning pruning = BackupPruning::AfterStoring;
};

// What the player is asked to confirm: what the file and the card hold.
struct LoadConfirmation {
    std::filesystem::path file;
    std::size_t fileSaves = 0;
    std::optional<std::size_t> cardSaves;  // when the card was backed up
    std::filesystem::path backup;          // empty without a backup
};

// The front end's part, each called on the job's thread.
struct CardLoadHooks {
    // The file's check found problems: true writes it all the same.
    std::function<bool(const CardFileCheck&)> acceptProblems;
    // The converter, once the file is fit: none ends the load. It stays the caller's.
    std::function<hid::ReportChannel*()> connect;
    // Between the backup and the write: true writes. It should give up (false) when the job is
    // cancelled meanwhile.
    std::function<bool(const LoadConfirmation&)> confirm;
};

// What a load did, however it ended.
struct CardLoadResult {
    std::filesystem::path file;                   // the file loaded
    LoadStep step = LoadStep::Open;               // the step that ended the load; Done once loaded
    CardFileCheck check;                          // the saves the file holds, and its problems
    std::filesystem::path backup;                 // the backup stored; empty when none was
    job::Result<job::Done> loaded = job::Done{};  // or the error that ended the load at `step`

    // Whether every block of the file reached the card.
    bool Written() const { return step == LoadStep::ReadBack || step == LoadStep::Done; }
};

// Writes `plan.file` to the card: opens and checks it, backs the card up, asks for the
// confirmation, writes it and reads it back.
CardLoadResult LoadCardJob(const CardLoadPlan& plan, const CardLoadHooks& hooks,
                           const job::Context& context,
                           clocks::Clock& clock = clocks::SystemClock());

}  // namespace card
