/*
 * Runs a whole-card read to its end and turns the protocol's outcome into a job result, with
 * progress and the block an error was met in. ReadCard is the common core; ReadCardJob adds the
 * closing log event, and SaveCardJob passes the payloads to a SaveFile that is committed only
 * after a finished read. Errors gain their context from the inside out: each layer calls Within on
 * what the layer below returned.
 */
#include <optional>
#include <string>

#include "card/card_jobs.h"
#include "card/card_read.h"
#include "card/card_words.h"
#include "card/path_text.h"

namespace card {

job::Result<job::Done> ReadCard(hid::ReportChannel& channel, const CardReader::Sink& sink,
                                const job::Context& context, clocks::Clock& clock) {
    unsigned block = 0;  // the block requested last, for the error's context
    const auto report = [&context](unsigned done) {
        context.Report({static_cast<int>(CardStage::Read), done, kCardBlocks});
    };
    CardReader reader(channel, sink, [&](unsigned requested) {
        block = requested;
        report(requested);
    });
    // CardReader reports only blocks 1 to 255, after requesting each, so the start at 0 and the
    // full count of 256 are reported here.
    report(0);
    reader.Begin();
    const TransferOutcome outcome =
        RunCardRead(reader, channel, context.cancel, kSilenceLimit, clock);
    if (outcome != TransferOutcome::Finished) {
        job::Error error = TransferError(outcome);
        error.Within("block " + std::to_string(block)).Within("reading the card");
        return error;
    }
    report(kCardBlocks);
    return job::Done{};
}

job::Result<job::Done> ReadCardJob(hid::ReportChannel& channel, const CardReader::Sink& sink,
                                   const job::Context& context, clocks::Clock& clock) {
    job::Result<job::Done> read = ReadCard(channel, sink, context, clock);
    context.Log(EndEvent("card read", TellRead(read), read.ok()));
    return read;
}

job::Result<job::Done> SaveCardJob(hid::ReportChannel& channel, SaveFile& file,
                                   const job::Context& context, clocks::Clock& clock) {
    std::optional<job::Error> appendFailure;  // why the file would not take a payload
    job::Result<job::Done> saved = ReadCard(
        channel,
        [&](std::span<const std::uint8_t> payload) {
            job::Result<job::Done> appended = file.Append(payload);
            if (!appended) appendFailure = appended.error();
            return appended.ok();
        },
        context, clock);
    if (!saved) {
        // What was read is kept apart; the target stays as it was.
        file.Close();
        // The read itself ends with the general FileError text, so the file's own error takes its
        // place, and the block context goes with the replaced one.
        if (appendFailure) saved = appendFailure->Within("writing the save file");
    } else if (job::Result<job::Done> committed = file.Commit(); !committed) {
        saved = committed.error().Within("putting the save file in its place");
    }
    if (!saved) saved.error().Within("saving the card to " + PathText(file.target()));
    context.Log(EndEvent("card save", TellSave(saved, file.partialPath()), saved.ok()));
    return saved;
}

}  // namespace card
