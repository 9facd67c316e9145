#include <string>
#include <system_error>

#include "card/card_jobs.h"
#include "card/card_read.h"
#include "card/card_words.h"
#include "card/path_text.h"

namespace card {

namespace {

using CardSpan = std::span<const std::uint8_t, kCardBytes>;

job::Error CancelledError() {
    return TransferError(TransferOutcome::Cancelled);
}

// One load under way: what it has found so far goes straight into the result.
class Load {
public:
    Load(const CardLoadPlan& plan, const CardLoadHooks& hooks, const job::Context& context,
         clocks::Clock& clock)
        : plan_(plan), hooks_(hooks), context_(context), clock_(clock) {
        result_.file = plan.file;
    }

    CardLoadResult Run() {
        if (Open() && Check() && Connect() && Backup() && Confirm() && Write() && ReadBack()) {
            result_.step = LoadStep::Done;
        }
        context_.Log(EndEvent("card load", TellLoad(result_), result_.loaded.ok()));
        return std::move(result_);
    }

private:
    // Ends the load in `step` with `error` in the context of `doing`; false, so that the steps
    // can return it.
    bool End(LoadStep step, job::Error error, const char* doing) {
        result_.step = step;
        error.Within(doing).Within("loading " + PathText(plan_.file));
        result_.loaded = std::move(error);
        return false;
    }
    bool End(job::Error error, const char* doing) {
        return End(result_.step, std::move(error), doing);
    }

    bool Open() {
        result_.step = LoadStep::Open;
        job::Result<CardImage> read = ReadCardImage(plan_.file);
        if (!read) return End(read.error(), "opening the file");
        image_ = std::move(*read);
        return true;
    }

    bool Check() {
        result_.step = LoadStep::Check;
        if (job::Result<job::Done> whole = CheckWholeCard(image_); !whole) {
            return End(whole.error(), "checking the file");
        }
        result_.check = CheckCardFile(plan_.file, CardSpan(image_));
        if (!result_.check.problems.empty() && !hooks_.acceptProblems(result_.check)) {
            return End(job::Error(job::ErrorKind::Problems, result_.check.problems.front()),
                       "checking the file");
        }
        // Before the converter is waited for: the backup could not be stored anywhere.
        if (plan_.backup && plan_.backupFolder.empty()) {
            return End(LoadStep::Backup, FileError("there is no folder for backups"),
                       "backing up the card");
        }
        return true;
    }

    bool Connect() {
        result_.step = LoadStep::Connect;
        if (context_.cancel.stop_requested()) return End(CancelledError(), "finding the converter");
        channel_ = hooks_.connect();
        if (context_.cancel.stop_requested()) return End(CancelledError(), "finding the converter");
        if (channel_ == nullptr) return End(NoConverterError(), "finding the converter");
        return true;
    }

    // A whole-card read of `stage` into `card`; false, with the load ended, in the context of
    // `doing`, when it did not finish.
    bool Read(CardStage stage, CardImage& card, const char* doing) {
        job::Context reading = context_;
        reading.progress = [this, stage](job::Progress progress) {
            progress.stage = static_cast<int>(stage);
            context_.Report(progress);
        };
        job::Result<job::Done> read = ReadCard(*channel_, CollectInto(card), reading, clock_);
        if (!read) return End(read.error(), doing);
        return true;
    }

    bool Backup() {
        if (!plan_.backup) return true;
        result_.step = LoadStep::Backup;
        CardImage before;
        if (!Read(CardStage::Backup, before, "backing up the card")) return false;
        cardSaves_ = SavesOnCard(CardSpan(before));
        job::Result<std::filesystem::path> stored =
            StoreBackup(plan_.backupFolder, CardSpan(before), std::chrono::system_clock::now());
        if (!stored) return End(stored.error(), "storing the backup");
        result_.backup = *stored;
        if (plan_.pruning == BackupPruning::AfterStoring) PruneBackups(plan_.backupFolder);
        return true;
    }

    bool Confirm() {
        result_.step = LoadStep::Confirm;
        if (context_.cancel.stop_requested()) return End(CancelledError(), "asking to write");
        const bool confirmed =
            hooks_.confirm({plan_.file, result_.check.saves, cardSaves_, result_.backup});
        if (context_.cancel.stop_requested()) return End(CancelledError(), "asking to write");
        if (!confirmed) {
            // The card stays as it is, so its backup would only take an older one's place. One
            // that cannot be removed stays: it is the card as it is, like the newest backup.
            std::error_code kept;
            if (!result_.backup.empty() && std::filesystem::remove(result_.backup, kept)) {
                result_.backup.clear();
            }
            return End(job::Error(job::ErrorKind::Declined, "not confirmed"), "asking to write");
        }
        if (!result_.backup.empty() && plan_.pruning == BackupPruning::AfterConfirmation) {
            PruneBackups(plan_.backupFolder);
        }
        return true;
    }

    bool Write() {
        result_.step = LoadStep::Write;
        // The last moment a cancel leaves the card untouched; from here on the write goes to
        // its end, since a card half old, half new is worse than either.
        if (context_.cancel.stop_requested()) return End(CancelledError(), "writing the card");
        unsigned block = 0;
        const auto report = [this](unsigned done) {
            context_.Report({static_cast<int>(CardStage::Write), done, kCardBlocks});
        };
        TransferOutcome outcome;
        {
            const job::CriticalSection writing(context_);
            outcome = CardWriter(kSilenceLimit, clock_)
                          .WriteCard(*channel_, CardSpan(image_), [&](unsigned sent) {
                              block = sent;
                              report(sent);
                          });
        }
        if (outcome != TransferOutcome::Finished) {
            job::Error error = TransferError(outcome);
            error.Within("block " + std::to_string(block));
            return End(std::move(error), "writing the card");
        }
        report(kCardBlocks);
        return true;
    }

    bool ReadBack() {
        // Every block is written from here on.
        result_.step = LoadStep::ReadBack;
        if (context_.cancel.stop_requested()) {
            return End(CancelledError(), "after writing the card");
        }
        CardImage after;
        if (!Read(CardStage::ReadBack, after, "reading the card back")) return false;
        if (const std::optional<unsigned> block =
                FirstDifferentBlock(CardSpan(image_), CardSpan(after))) {
            return End(job::Error(job::ErrorKind::Differs, "Block " + std::to_string(*block) +
                                                               " of the card differs from "
                                                               "the file."),
                       "reading the card back");
        }
        return true;
    }

    const CardLoadPlan& plan_;
    const CardLoadHooks& hooks_;
    const job::Context& context_;
    clocks::Clock& clock_;
    CardLoadResult result_;
    CardImage image_;                       // the file's card in transfer order
    std::optional<std::size_t> cardSaves_;  // on the card before the write, once backed up
    hid::ReportChannel* channel_ = nullptr;
};

}  // namespace

CardLoadResult LoadCardJob(const CardLoadPlan& plan, const CardLoadHooks& hooks,
                           const job::Context& context, clocks::Clock& clock) {
    return Load(plan, hooks, context, clock).Run();
}

}  // namespace card
