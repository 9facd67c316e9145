#include "card/converter_card.h"

#include <algorithm>
#include <random>
#include <string>
#include <system_error>

#include "card/card_file.h"
#include "card/card_jobs.h"
#include "card/card_load.h"

namespace fs = std::filesystem;

namespace card {

namespace {

// A folder of its own in the system's temporary folder for the image the load job reads, removed
// with it.
class PendingImage {
public:
    explicit PendingImage(std::span<const std::uint8_t, kCardBytes> image) {
        std::error_code failure;
        const fs::path temporary = fs::temp_directory_path(failure);
        std::random_device random;
        for (int attempt = 0; !failure && attempt < 100 && folder_.empty(); ++attempt) {
            const fs::path folder = temporary / ("tessel-card-" + std::to_string(random()));
            if (fs::create_directory(folder, failure)) folder_ = folder;
        }
        if (folder_.empty()) {
            error_ = "cannot make a temporary folder" +
                     (failure ? ": " + failure.message() : std::string());
            return;
        }
        // As the converter sends it, which a .dcm file holds.
        if (!ReplaceFile(file(), image, error_)) folder_.clear();
    }
    ~PendingImage() {
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }
    PendingImage(const PendingImage&) = delete;
    PendingImage& operator=(const PendingImage&) = delete;

    bool ready() const { return !folder_.empty(); }
    fs::path file() const { return folder_ / "card.dcm"; }
    const std::string& error() const { return error_; }

private:
    fs::path folder_;
    std::string error_;
};

}  // namespace

job::Result<CardImage> ReadConverterCard(hid::ReportChannel& channel, const job::Context& context) {
    CardImage image;
    const CardReadResult read =
        ReadCardJob(channel, CollectInto(image), context.progress, context.cancel, *context.log);
    if (read.outcome != TransferOutcome::Finished) return *read.error;
    return image;
}

job::Result<fs::path> WriteConverterCard(std::span<const std::uint8_t, kCardBytes> image,
                                         std::span<const std::uint8_t, kCardBytes> expected,
                                         const ConverterWrite& write, const job::Context& context) {
    const PendingImage pending(image);
    if (!pending.ready()) {
        return job::Error(job::ErrorKind::File, pending.error()).Within("writing the card");
    }
    bool changed = false;
    CardLoadHooks hooks;
    // What is written is a card the file system just changed and checked.
    hooks.acceptProblems = [](const CardFileCheck&) { return false; };
    hooks.connect = write.connect;
    hooks.confirm = [&](const LoadConfirmation& confirmation) {
        const LoadedCard backup = LoadCardImage(confirmation.backup);
        changed = backup.status != LoadedCard::Status::Loaded ||
                  !std::ranges::equal(backup.image, expected);
        return !changed && !context.cancel.stop_requested();
    };
    const CardLoadPlan plan{pending.file(), true, write.backupFolder, BackupPruning::AfterStoring};
    CardLoadResult result =
        LoadCardJob(plan, hooks, context.progress, context.cancel, *context.log);
    if (result.end == LoadEnd::Loaded) return result.backup.file;
    if (changed) {
        return job::Error(job::ErrorKind::Refused,
                          "the card was changed since it was read; nothing was written")
            .Within("writing the card");
    }
    // The load job names the file it loaded, here one of its own: the card is what it wrote.
    job::Error error(result.error->kind(), result.error->what());
    const std::vector<std::string>& layers = result.error->context();
    for (std::size_t i = 0; i + 1 < layers.size(); ++i) error.Within(layers[i]);
    return error.Within("writing the card");
}

}  // namespace card
