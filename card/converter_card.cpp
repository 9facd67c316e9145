/*
 * Reads and writes the converter's card by handing the work to the card jobs. A read collects the
 * whole image in memory. A write first puts its image in a temporary file, since the load job
 * takes its input by path, and steers that job through hooks: one supplies the channel, one
 * accepts no problems, and one compares the backup with the expected card and can refuse. Errors
 * are then rebuilt without the temporary file's name.
 */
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
        // `create_directory` gives false without an error when the name is taken, so another
        // random name is tried, up to 100 times; a real error ends the loop at once.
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
        if (const job::Result<job::Done> written = ReplaceFile(file(), image); !written) {
            error_ = written.error().Describe();
            folder_.clear();
        }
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

// A failed search leaves `channel_` empty, so the next call searches again. The pointer leads into
// this object and must not outlive it.
hid::ReportChannel* ConverterLink::Connect() {
    if (!channel_) {
        device_ = FindVmuDevice();
        if (!device_) return nullptr;
        channel_.emplace(device_.get());
    }
    return &*channel_;
}

job::Result<CardImage> ReadConverterCard(hid::ReportChannel& channel, const job::Context& context) {
    CardImage image;
    const job::Result<job::Done> read = ReadCardJob(channel, CollectInto(image), context);
    if (!read) return read.error();
    return image;
}

job::Result<fs::path> WriteConverterCard(std::span<const std::uint8_t, kCardBytes> image,
                                         std::span<const std::uint8_t, kCardBytes> expected,
                                         const ConverterWrite& write, const job::Context& context) {
    // Has to stay alive until the load job returns: the plan carries only the path, and the
    // destructor removes the folder with the file.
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
        const job::Result<CardImage> backup = ReadCardImage(confirmation.backup);
        // A backup that cannot be read or fails its check counts as changed too. A stop request
        // also answers no but leaves `changed` false, so the job's own error is reported for it.
        changed = !backup || !CheckWholeCard(*backup) || !std::ranges::equal(*backup, expected);
        return !changed && !context.cancel.stop_requested();
    };
    const CardLoadPlan plan{pending.file(), true, write.backupFolder, BackupPruning::AfterStoring};
    const CardLoadResult result = LoadCardJob(plan, hooks, context);
    if (result.loaded) return result.backup;
    if (changed) {
        return job::Error(job::ErrorKind::Refused,
                          "the card was changed since it was read; nothing was written")
            .Within("writing the card");
    }
    // The load job names the file it loaded, here one of its own: the card is what it wrote.
    const job::Error& ended = result.loaded.error();
    job::Error error(ended.kind(), ended.what());
    const std::vector<std::string>& layers = ended.context();
    // Copies the context layers except the last: of three, the first two are kept. Writing the
    // test as `i + 1 < size` keeps an empty list from wrapping around.
    for (std::size_t i = 0; i + 1 < layers.size(); ++i) error.Within(layers[i]);
    return error.Within("writing the card");
}

}  // namespace card
