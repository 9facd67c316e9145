// The card jobs against the converter's memory-card model, on a clock that only moves when the
// jobs wait: the read, the read into a save file, and the load with its steps, its errors, its
// critical stretch and where a cancel takes effect.
#include "card/card_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "card/card_words.h"
#include "card/tests/model_channel.h"
#include "card/tests/result_text.h"
#include "testing/card_builder.h"
#include "testing/no_pauses.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace card;
using card_test::ModelChannel;
using card_test::Why;

// Keeps every line a job writes.
class KeptLog final : public job::LogSink {
public:
    void Take(const job::LogEvent& event) override { lines.push_back(event.text); }
    std::vector<std::string> lines;
};

class CardJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        before_ = cardtest::CardBuilder().Add(cardtest::DataSave("FIRST", 3, 1)).image(true);
        wanted_ = cardtest::CardBuilder()
                      .Add(cardtest::DataSave("ONE", 3, 2))
                      .Add(cardtest::DataSave("TWO", 3, 3))
                      .image(true);
        Fresh();
    }

    // A converter holding the card `before_`, no fault armed, and `file_` holding `wanted_`.
    void Fresh() {
        WriteBytes(folder_.path() / "card.img", before_);
        channel_ = std::make_unique<ModelChannel>();
        ASSERT_TRUE(channel_->Set("card", (folder_.path() / "card.img").string()));
        WriteBytes(file_, wanted_);
        fs::remove_all(backups_);
    }

    // Each report of the jobs' progress, and a stop asked for once `stopAt` is reached.
    job::ProgressSink Progress() {
        return [this](const job::Progress& progress) {
            progress_.push_back(progress);
            if (stopAt_ && progress.stage == static_cast<int>(stopAt_->stage) &&
                progress.done == stopAt_->done) {
                stop_.request_stop();
            }
        };
    }
    void StopAt(CardStage stage, unsigned block) {
        stopAt_ = job::Progress{static_cast<int>(stage), block, kCardBlocks};
    }

    // What the jobs are handed: the test's stop, progress and log, and a critical sink that
    // notes each change of the critical stretch among the progress.
    job::Context Context() {
        return {stop_.get_token(), Progress(), &log_, [this](bool inside) {
                    critical_.push_back({inside, progress_.size()});
                }};
    }

    // A load of `file_` with a backup to backups_, and hooks that say yes.
    CardLoadResult Load(BackupPruning pruning = BackupPruning::AfterStoring) {
        CardLoadHooks hooks;
        hooks.acceptProblems = [this](const CardFileCheck&) { return accept_; };
        hooks.connect = [this]() -> hid::ReportChannel* {
            return connects_ ? channel_.get() : nullptr;
        };
        hooks.confirm = [this](const LoadConfirmation& confirmation) {
            confirmations_.push_back(confirmation);
            if (stopWhenAsked_) stop_.request_stop();
            if (onConfirm_) onConfirm_();
            return confirm_;
        };
        return LoadCardJob({file_, true, backups_, pruning}, hooks, Context(), clock_);
    }

    std::vector<fs::path> Backups() const {
        std::vector<fs::path> files;
        if (!fs::exists(backups_)) return files;
        for (const auto& entry : fs::directory_iterator(backups_)) files.push_back(entry.path());
        return files;
    }

    WorkFolder folder_;
    std::unique_ptr<ModelChannel> channel_;
    NoPauses clock_;
    std::stop_source stop_;
    std::optional<job::Progress> stopAt_;
    std::vector<job::Progress> progress_;
    std::vector<std::uint8_t> before_;
    std::vector<std::uint8_t> wanted_;
    fs::path file_ = folder_.path() / "wanted.dcm";
    fs::path backups_ = folder_.path() / "backups";
    bool accept_ = false;
    bool connects_ = true;
    bool confirm_ = true;
    bool stopWhenAsked_ = false;
    std::function<void()> onConfirm_;
    std::vector<LoadConfirmation> confirmations_;
    KeptLog log_;
    // Each change of the critical stretch: in or out, and how many progress reports came before.
    std::vector<std::pair<bool, std::size_t>> critical_;
};

TEST_F(CardJobTest, ReadGivesTheCardAndItsProgress) {
    CardImage card;
    const job::Result<job::Done> result =
        ReadCardJob(*channel_, CollectInto(card), Context(), clock_);
    EXPECT_TRUE(result) << Why(result);
    EXPECT_EQ(card, before_);
    EXPECT_EQ(log_.lines, std::vector<std::string>{"card read: Finish"});
    ASSERT_EQ(progress_.size(), 257u);  // 0, each block requested after the first, the whole
    EXPECT_EQ(progress_.front().done, 0u);
    EXPECT_EQ(progress_[255].done, 255u);
    EXPECT_EQ(progress_.back().done, kCardBlocks);
    EXPECT_EQ(progress_.back().stage, static_cast<int>(CardStage::Read));
}

// Only a silent converter is waited for, on the clock, up to the silence limit; one that left
// ends the read at its first failed read.
TEST_F(CardJobTest, FailedReadsSayWhereWithTheirContext) {
    const struct {
        const char* fault;
        job::ErrorKind kind;
        const char* described;
        std::size_t received;  // bytes that reached the sink
        bool silenceWaited;
    } cases[] = {
        {"badsum 5", job::ErrorKind::Checksum,
         "reading the card: block 5: a block sum did not match", 5 * kBlockBytes + 480, false},
        {"silent 9", job::ErrorKind::Device,
         "reading the card: block 9: the converter answered wrongly or stopped answering",
         9 * kBlockBytes, true},
        {"vanish 9", job::ErrorKind::Gone,
         "reading the card: block 9: the converter was disconnected", 9 * kBlockBytes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ModelChannel channel;
        const std::string fault(c.fault);
        ASSERT_TRUE(
            channel.Set(fault.substr(0, fault.find(' ')), fault.substr(fault.find(' ') + 1)));
        CardImage card;
        NoPauses clock;
        log_.lines.clear();
        const job::Result<job::Done> result =
            ReadCardJob(channel, CollectInto(card), Context(), clock);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), c.kind);
        EXPECT_EQ(result.error().Describe(), c.described);
        EXPECT_EQ(card.size(), c.received);
        EXPECT_EQ(clock.slept >= kSilenceLimit, c.silenceWaited) << clock.slept.count();
        // The log has the read's end in the words every front end shows.
        EXPECT_EQ(log_.lines,
                  std::vector<std::string>{"card read: " + TellRead(result).LineText()});
    }
}

TEST_F(CardJobTest, CancelledSaveStopsAtOnceAndLeavesTheTargetAlone) {
    const fs::path target = folder_.path() / "saved.dcm";
    WriteBytes(target, {1, 2, 3});
    const auto file = SaveFile::Create(target);
    ASSERT_TRUE(file) << Why(file);
    StopAt(CardStage::Read, 100);
    const job::Result<job::Done> result = SaveCardJob(*channel_, **file, Context(), clock_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), job::ErrorKind::Cancelled);
    EXPECT_EQ(result.error().Describe(), "saving the card to " + target.string() +
                                             ": reading the card: block 100: stopped on request");
    // Not one report more was read once the stop was asked for: 100 whole blocks.
    EXPECT_EQ(progress_.back().done, 100u);
    EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{1, 2, 3}));
    const std::vector<std::uint8_t> partial = ReadBytes((*file)->partialPath());
    ASSERT_EQ(partial.size(), 100 * kBlockBytes);
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), before_.begin()));
}

TEST_F(CardJobTest, SaveReplacesItsTargetWhenWhole) {
    const fs::path target = folder_.path() / "saved.vmu";
    const auto file = SaveFile::Create(target);
    ASSERT_TRUE(file) << Why(file);
    EXPECT_TRUE(SaveCardJob(*channel_, **file, Context(), clock_));
    EXPECT_EQ(ReadBytes(target), cardtest::WordReversed(before_));
    EXPECT_TRUE((*file)->partialPath().empty());
    EXPECT_TRUE(critical_.empty()) << "a read is never critical";
}

TEST_F(CardJobTest, LoadChecksBacksUpConfirmsWritesAndReadsBack) {
    const CardLoadResult result = Load();
    EXPECT_TRUE(result.loaded) << Why(result.loaded);
    EXPECT_EQ(result.step, LoadStep::Done);
    EXPECT_TRUE(result.Written());
    EXPECT_EQ(channel_->model.card(), wanted_);
    // The player is asked with what the file and the card hold, and where the backup is.
    ASSERT_EQ(confirmations_.size(), 1u);
    EXPECT_EQ(confirmations_[0].fileSaves, 2u);
    EXPECT_EQ(confirmations_[0].cardSaves, 1u);
    ASSERT_EQ(Backups().size(), 1u);
    EXPECT_EQ(confirmations_[0].backup, Backups()[0]);
    EXPECT_EQ(result.backup, Backups()[0]);
    EXPECT_EQ(ReadBytes(Backups()[0]), cardtest::WordReversed(before_));
    // Each transfer reports its stage from 0 to the whole card.
    std::vector<int> stages;
    for (const job::Progress& progress : progress_) {
        if (progress.done == kCardBlocks) stages.push_back(progress.stage);
    }
    EXPECT_EQ(stages, (std::vector<int>{static_cast<int>(CardStage::Backup),
                                        static_cast<int>(CardStage::Write),
                                        static_cast<int>(CardStage::ReadBack)}));
    // The write, and nothing else, is the job's critical stretch: it opens before the first
    // block is sent and closes once the last is written.
    ASSERT_EQ(critical_.size(), 2u);
    ASSERT_TRUE(critical_[0].first && !critical_[1].first);
    const std::vector<job::Progress> inside(
        progress_.begin() + static_cast<long>(critical_[0].second),
        progress_.begin() + static_cast<long>(critical_[1].second));
    ASSERT_EQ(inside.size(), kCardBlocks);
    for (unsigned block = 0; block < kCardBlocks; ++block) {
        EXPECT_EQ(inside[block].stage, static_cast<int>(CardStage::Write));
        EXPECT_EQ(inside[block].done, block);
    }
    EXPECT_EQ(log_.lines.back(), "card load: Finish");
}

TEST_F(CardJobTest, LoadEndsAtTheStepThatFailedWithItsContext) {
    const struct {
        const char* why;
        std::function<void()> arrange;
        LoadStep step;
        job::ErrorKind kind;
        bool cardTouched;
        std::string described;  // after "loading <file>: "
    } cases[] = {
        {"a file that fails its check, not accepted",
         [this] { WriteBytes(file_, std::vector<std::uint8_t>(kCardBytes, 0x5A)); },
         LoadStep::Check, job::ErrorKind::Problems, false, "checking the file: "},
        {"a file shorter than a card",
         [this] { WriteBytes(file_, std::vector<std::uint8_t>(100, 0)); }, LoadStep::Check,
         job::ErrorKind::File, false, "checking the file: the file is shorter than a card"},
        {"a file that cannot be read", [this] { fs::remove(file_); }, LoadStep::Open,
         job::ErrorKind::File, false, "opening the file: No such file or directory"},
        {"no converter", [this] { connects_ = false; }, LoadStep::Connect, job::ErrorKind::NoDevice,
         false, "finding the converter: no converter in its memory-card mode (0c12:0bf7)"},
        {"a block sum wrong in the backup", [this] { ASSERT_TRUE(channel_->Set("badsum", "4")); },
         LoadStep::Backup, job::ErrorKind::Checksum, false,
         "backing up the card: reading the card: block 4: a block sum did not match"},
        {"a block refused", [this] { ASSERT_TRUE(channel_->Set("refuse", "7")); }, LoadStep::Write,
         job::ErrorKind::Device, true,
         "writing the card: block 7: the converter refused a block or stopped answering"},
        {"a block changed while written", [this] { ASSERT_TRUE(channel_->Set("corrupt", "9")); },
         LoadStep::ReadBack, job::ErrorKind::Differs, true,
         "reading the card back: Block 9 of the card differs from the file."},
        {"the player says no", [this] { confirm_ = false; }, LoadStep::Confirm,
         job::ErrorKind::Declined, false, "asking to write: not confirmed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Fresh();
        accept_ = false;
        connects_ = true;
        confirm_ = true;
        log_.lines.clear();
        c.arrange();
        const CardLoadResult result = Load();
        EXPECT_EQ(result.step, c.step);
        ASSERT_FALSE(result.loaded);
        EXPECT_EQ(result.loaded.error().kind(), c.kind);
        EXPECT_EQ(result.loaded.error().Describe().rfind(
                      "loading " + file_.string() + ": " + c.described, 0),
                  0u)
            << result.loaded.error().Describe();
        if (!c.cardTouched) {
            EXPECT_EQ(channel_->model.card(), before_);
        }
        // The backup of a load that was not confirmed is removed: the card is as it was.
        if (c.kind == job::ErrorKind::Declined) {
            EXPECT_TRUE(Backups().empty());
            EXPECT_TRUE(result.backup.empty());
        }
        EXPECT_EQ(log_.lines.back(), "card load: " + TellLoad(result).LineText());
    }
}

// A converter that leaves during the backup or the write ends the load at the read that failed,
// without waiting out the silence limit; blocks already written stay written.
TEST_F(CardJobTest, ConverterThatLeavesEndsTheLoadAtOnce) {
    const struct {
        const char* why;
        bool duringWrite;
        LoadStep step;
        std::string described;  // after "loading <file>: "
    } cases[] = {
        {"during the backup", false, LoadStep::Backup,
         "backing up the card: reading the card: block 7: the converter was disconnected"},
        {"during the write", true, LoadStep::Write,
         "writing the card: block 7: the converter was disconnected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Fresh();
        const std::chrono::milliseconds sleptBefore = clock_.slept;
        // Armed before the backup, or once the backup is taken and the write is confirmed.
        if (c.duringWrite) {
            onConfirm_ = [this] { ASSERT_TRUE(channel_->Set("vanish", "7")); };
        } else {
            ASSERT_TRUE(channel_->Set("vanish", "7"));
        }
        const CardLoadResult result = Load();
        onConfirm_ = nullptr;
        EXPECT_EQ(result.step, c.step);
        ASSERT_FALSE(result.loaded);
        EXPECT_EQ(result.loaded.error().kind(), job::ErrorKind::Gone);
        EXPECT_EQ(result.loaded.error().Describe(),
                  "loading " + file_.string() + ": " + c.described);
        EXPECT_FALSE(result.Written());
        // Only the write's own pauses passed, never the silence limit.
        EXPECT_LT(clock_.slept - sleptBefore, kSilenceLimit);
        const std::vector<std::uint8_t>& card = channel_->model.card();
        const auto firstUnwritten = card.begin() + 7 * kBlockBytes;
        EXPECT_TRUE(
            std::equal(card.begin(), firstUnwritten, (c.duringWrite ? wanted_ : before_).begin()));
        EXPECT_TRUE(std::equal(firstUnwritten, card.end(), before_.begin() + 7 * kBlockBytes));
    }
}

// Without a folder for backups, a load that is to back the card up ends before the converter is
// waited for.
TEST_F(CardJobTest, NoFolderForTheBackupEndsTheLoadBeforeTheConverterIsSought) {
    CardLoadHooks hooks;
    hooks.acceptProblems = [](const CardFileCheck&) { return false; };
    hooks.connect = [this]() -> hid::ReportChannel* {
        ADD_FAILURE() << "the converter was sought";
        return channel_.get();
    };
    hooks.confirm = [](const LoadConfirmation&) { return true; };
    const CardLoadResult result = LoadCardJob({file_, true, {}}, hooks, Context(), clock_);
    EXPECT_EQ(result.step, LoadStep::Backup);
    ASSERT_FALSE(result.loaded);
    EXPECT_EQ(
        result.loaded.error().Describe(),
        "loading " + file_.string() + ": backing up the card: there is no folder for backups");
    EXPECT_EQ(channel_->model.card(), before_);
}

// A cancel during the write does not cut it off: every block is written, and the load stops
// before the read back.
TEST_F(CardJobTest, CancelDuringTheWriteTakesEffectOnceTheCardIsWritten) {
    StopAt(CardStage::Write, 100);
    const CardLoadResult result = Load();
    EXPECT_EQ(result.step, LoadStep::ReadBack);
    EXPECT_TRUE(result.Written());
    EXPECT_EQ(channel_->model.card(), wanted_);
    EXPECT_EQ(progress_.back().stage, static_cast<int>(CardStage::Write));
    EXPECT_EQ(progress_.back().done, kCardBlocks);
    ASSERT_FALSE(result.loaded);
    EXPECT_EQ(result.loaded.error().kind(), job::ErrorKind::Cancelled);
    EXPECT_EQ(result.loaded.error().Describe(),
              "loading " + file_.string() + ": after writing the card: stopped on request");
}

TEST_F(CardJobTest, CancelBeforeTheWriteLeavesTheCardAsItWas) {
    // During the backup read: it stops there, and nothing is stored.
    StopAt(CardStage::Backup, 50);
    CardLoadResult result = Load();
    EXPECT_EQ(result.loaded.error().kind(), job::ErrorKind::Cancelled);
    EXPECT_EQ(result.step, LoadStep::Backup);
    EXPECT_EQ(progress_.back().done, 50u);
    EXPECT_TRUE(Backups().empty());
    EXPECT_FALSE(result.Written());
    EXPECT_EQ(channel_->model.card(), before_);

    // While the player is asked: the write never starts; the backup, the card as it is, stays.
    Fresh();
    stop_ = std::stop_source();
    stopAt_.reset();
    stopWhenAsked_ = true;
    result = Load();
    EXPECT_EQ(result.loaded.error().kind(), job::ErrorKind::Cancelled);
    EXPECT_EQ(result.step, LoadStep::Confirm);
    EXPECT_FALSE(result.Written());
    EXPECT_EQ(channel_->model.card(), before_);
    EXPECT_EQ(Backups().size(), 1u);
}

}  // namespace
