#include <string>
#include <system_error>

#include "card/card_jobs.h"
#include "card/transfer_errors.h"

namespace {

using CardSpan = std::span<const std::uint8_t, kCardBytes>;

// One load under way: what it has found so far goes straight into the result.
class Load {
public:
    Load(const CardLoadPlan& plan, const CardLoadHooks& hooks, const job::ProgressSink& progress,
         job::CancelToken cancel, job::LogSink& log, clocks::Clock& clock)
        : plan_(plan),
          hooks_(hooks),
          progress_(progress),
          cancel_(std::move(cancel)),
          log_(log),
          clock_(clock) {}

    CardLoadResult Run() {
        if (!Open() || !Check() || !Connect() || !Backup() || !Confirm() || !Write() ||
            !ReadBack()) {
            return std::move(result_);
        }
        Begin(LoadStep::Done);
        log_.Write("card load: " + plan_.file.string() + " written and read back");
        return std::move(result_);
    }

private:
    void Begin(LoadStep step) {
        result_.step = step;
        if (hooks_.step) hooks_.step(step);
    }

    // Ends the load with `end` and `error` in the context of `step`; false, so that
    // the steps can return it.
    bool End(LoadEnd end, job::Error error, const char* step) {
        result_.end = end;
        error.Within(step).Within("loading " + plan_.file.string());
        log_.Write(error.Describe());
        result_.error = std::move(error);
        return false;
    }
    bool Cancelled(const char* step) {
        return End(LoadEnd::Cancelled, TransferError(TransferOutcome::Cancelled), step);
    }

    bool Open() {
        Begin(LoadStep::Open);
        LoadedCard loaded = LoadCardImage(plan_.file);
        switch (loaded.status) {
            case LoadedCard::Status::CannotOpen:
                result_.fileError = loaded.error;
                return End(LoadEnd::CannotOpen, job::Error(job::ErrorKind::File, loaded.error),
                           "opening the file");
            case LoadedCard::Status::TooShort:
                return End(LoadEnd::TooShort,
                           job::Error(job::ErrorKind::File, "the file is shorter than a card"),
                           "opening the file");
            case LoadedCard::Status::Loaded:
                break;
        }
        image_ = std::move(loaded.image);
        return true;
    }

    bool Check() {
        Begin(LoadStep::Check);
        result_.check = CheckCardFile(plan_.file, CardSpan(image_));
        if (!result_.check.problems.empty() && !hooks_.acceptProblems(result_.check)) {
            return End(LoadEnd::Unfit,
                       job::Error(job::ErrorKind::Problems, result_.check.problems.front()),
                       "checking the file");
        }
        if (plan_.backup && plan_.backupFolder.empty()) {
            return End(LoadEnd::NoBackupFolder,
                       job::Error(job::ErrorKind::File, "there is no folder for backups"),
                       "backing up the card");
        }
        return true;
    }

    bool Connect() {
        if (cancel_.stop_requested()) return Cancelled("finding the converter");
        Begin(LoadStep::Connect);
        channel_ = hooks_.connect();
        if (cancel_.stop_requested()) return Cancelled("finding the converter");
        if (channel_ == nullptr) {
            return End(LoadEnd::NoConverter,
                       job::Error(job::ErrorKind::NoDevice, "no converter in its memory-card mode"),
                       "finding the converter");
        }
        return true;
    }

    // A whole-card read of `stage` into `card`; false, with the load ended as `failed` in
    // `step`, when it did not finish.
    bool Read(CardStage stage, CardImage& card, LoadEnd failed, const char* step) {
        const CardReadResult read = ReadCardJob(
            *channel_, CollectInto(card),
            [this, stage](job::Progress progress) {
                progress.stage = static_cast<int>(stage);
                if (progress_) progress_(progress);
            },
            cancel_, log_, clock_);
        if (read.outcome == TransferOutcome::Finished) return true;
        if (read.outcome == TransferOutcome::Cancelled) return Cancelled(step);
        result_.outcome = read.outcome;
        return End(failed, *read.error, step);
    }

    bool Backup() {
        if (!plan_.backup) return true;
        Begin(LoadStep::Backup);
        CardImage before;
        if (!Read(CardStage::Backup, before, LoadEnd::BackupFailed, "backing up the card")) {
            return false;
        }
        result_.cardSaves = SavesOnCard(CardSpan(before));
        result_.backup =
            StoreBackup(plan_.backupFolder, CardSpan(before), std::chrono::system_clock::now());
        if (result_.backup.file.empty()) {
            return End(LoadEnd::BackupNotStored,
                       job::Error(job::ErrorKind::File, result_.backup.error),
                       "storing the backup");
        }
        if (plan_.pruning == BackupPruning::AfterStoring) PruneBackups(plan_.backupFolder);
        return true;
    }

    bool Confirm() {
        if (cancel_.stop_requested()) return Cancelled("asking to write");
        Begin(LoadStep::Confirm);
        const LoadConfirmation confirmation{plan_.file, result_.check.saves, result_.cardSaves,
                                            result_.backup.file};
        const bool confirmed = hooks_.confirm(confirmation);
        if (cancel_.stop_requested()) return Cancelled("asking to write");
        if (!confirmed) {
            // The card stays as it is, so its backup would only take an older one's place. One
            // that cannot be removed stays: it is the card as it is, like the newest backup.
            std::error_code kept;
            if (!result_.backup.file.empty()) std::filesystem::remove(result_.backup.file, kept);
            return End(LoadEnd::Declined, job::Error(job::ErrorKind::Declined, "not confirmed"),
                       "asking to write");
        }
        if (!result_.backup.file.empty() && plan_.pruning == BackupPruning::AfterConfirmation) {
            PruneBackups(plan_.backupFolder);
        }
        return true;
    }

    bool Write() {
        Begin(LoadStep::Write);
        // The last moment a cancel leaves the card untouched; from here on the write goes to
        // its end, since a card half old, half new is worse than either.
        if (cancel_.stop_requested()) return Cancelled("writing the card");
        unsigned block = 0;
        const auto report = [this](unsigned done) {
            if (progress_) progress_({static_cast<int>(CardStage::Write), done, kCardBlocks});
        };
        const TransferOutcome outcome =
            CardWriter(kSilenceLimit, clock_)
                .writeCard(*channel_, CardSpan(image_), [&](unsigned sent) {
                    block = sent;
                    report(sent);
                });
        if (outcome != TransferOutcome::Finished) {
            result_.outcome = outcome;
            job::Error error = TransferError(outcome);
            error.Within("block " + std::to_string(block));
            return End(LoadEnd::WriteFailed, std::move(error), "writing the card");
        }
        report(kCardBlocks);
        result_.written = true;
        if (cancel_.stop_requested()) return Cancelled("after writing the card");
        return true;
    }

    bool ReadBack() {
        Begin(LoadStep::ReadBack);
        CardImage after;
        if (!Read(CardStage::ReadBack, after, LoadEnd::ReadBackFailed, "reading the card back")) {
            return false;
        }
        result_.differingBlock = FirstDifferentBlock(CardSpan(image_), CardSpan(after));
        if (result_.differingBlock) {
            return End(LoadEnd::Differs,
                       job::Error(job::ErrorKind::Differs,
                                  "block " + std::to_string(*result_.differingBlock) +
                                      " differs from the file"),
                       "reading the card back");
        }
        return true;
    }

    const CardLoadPlan& plan_;
    const CardLoadHooks& hooks_;
    const job::ProgressSink& progress_;
    job::CancelToken cancel_;
    job::LogSink& log_;
    clocks::Clock& clock_;
    CardLoadResult result_;
    CardImage image_;  // the file's card in transfer order
    hid::ReportChannel* channel_ = nullptr;
};

}  // namespace

CardLoadResult LoadCardJob(const CardLoadPlan& plan, const CardLoadHooks& hooks,
                           const job::ProgressSink& progress, job::CancelToken cancel,
                           job::LogSink& log, clocks::Clock& clock) {
    return Load(plan, hooks, progress, std::move(cancel), log, clock).Run();
}
