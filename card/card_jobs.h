// The card transfers as jobs that every front end runs alike (Savelink's window, tessel): a
// whole-card read, the read into a save file, and the load with its safety net (check, backup,
// confirmation, write, read back). Each runs on its caller's worker thread and returns a result
// that says how it ended, with the error and the context each step added.
//
// Cancel is honoured only where it leaves the card and the files sound: a read stops within one
// short read; a save file is never left half-written under its target's name (what was read is
// kept as its partial file); a card write is never cut off half-way: a cancel during the write
// takes effect once every block is written, before the read back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "card/card_backups.h"
#include "card/card_load.h"
#include "card/card_protocol.h"
#include "card/save_file.h"
#include "clock/clock.h"
#include "job/job.h"

// The stage of job::Progress for the card jobs; `done` and `total` count blocks (total 256).
// A transfer reports 0 when it starts, each block as it is requested or sent, and the total
// once it has finished.
enum class CardStage { Read, Backup, Write, ReadBack };

struct CardReadResult {
    TransferOutcome outcome = TransferOutcome::Finished;
    std::optional<job::Error> error;  // when the outcome is not Finished
};

// Reads the whole card over `channel`, each payload to `sink` in transfer order.
CardReadResult ReadCardJob(hid::ReportChannel& channel, const CardReader::Sink& sink,
                           const job::ProgressSink& progress, job::CancelToken cancel,
                           job::LogSink& log, clocks::Clock& clock = clocks::SystemClock());

// Reads the whole card into `file` and puts it in its target's place once complete; a read that
// did not finish (or was cancelled) leaves what it got in the partial file. FileError when the
// file would not take the card.
CardReadResult SaveCardJob(hid::ReportChannel& channel, SaveFile& file,
                           const job::ProgressSink& progress, job::CancelToken cancel,
                           job::LogSink& log, clocks::Clock& clock = clocks::SystemClock());

// The steps of a load, in their order.
enum class LoadStep { Open, Check, Connect, Backup, Confirm, Write, ReadBack, Done };

// How a load ended.
enum class LoadEnd {
    Loaded,           // written and read back the same
    CannotOpen,       // the file could not be read (fileError says why)
    TooShort,         // the file holds less than a card
    Unfit,            // it failed its check and that was not accepted
    NoBackupFolder,   // a backup was asked for, and there is no folder for it
    NoConverter,      // the converter could not be had
    BackupFailed,     // the backup read did not finish (outcome)
    BackupNotStored,  // the backup could not be stored (backup.error)
    Declined,         // the confirmation said no; the backup just taken is removed
    WriteFailed,      // the converter refused a block, stopped answering or left (outcome)
    ReadBackFailed,   // the card could not be read back (outcome)
    Differs,          // the card read back differs from the file (differingBlock)
    Cancelled,        // asked to stop; `step` says where, `written` whether the card is written
};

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

// The front end's part, each called on the job's thread; all but `step` are needed.
struct CardLoadHooks {
    // The file's check found problems: true writes it all the same.
    std::function<bool(const CardFileCheck&)> acceptProblems;
    // The converter, once the file is fit: none ends the load. It stays the caller's.
    std::function<hid::ReportChannel*()> connect;
    // Between the backup and the write: true writes. It should give up (false) when the job is
    // cancelled meanwhile.
    std::function<bool(const LoadConfirmation&)> confirm;
    // Each step as it begins (may be empty).
    std::function<void(LoadStep)> step;
};

struct CardLoadResult {
    LoadEnd end = LoadEnd::Loaded;
    LoadStep step = LoadStep::Open;  // the step that ended the load; Done when Loaded
    std::string fileError;           // CannotOpen: why, as the system says it
    CardFileCheck check;             // the saves the file holds, and its problems
    StoredBackup backup;             // the backup taken; its file is empty when none was stored
    std::optional<std::size_t> cardSaves;  // on the card before the write, when backed up
    bool written = false;                  // every block of the file reached the card
    TransferOutcome outcome = TransferOutcome::Finished;  // of the transfer that failed
    std::optional<unsigned> differingBlock;
    std::optional<job::Error> error;  // none when Loaded
};

// Writes `plan.file` to the card: opens and checks it, backs the card up, asks for the
// confirmation, writes it and reads it back.
CardLoadResult LoadCardJob(const CardLoadPlan& plan, const CardLoadHooks& hooks,
                           const job::ProgressSink& progress, job::CancelToken cancel,
                           job::LogSink& log, clocks::Clock& clock = clocks::SystemClock());
