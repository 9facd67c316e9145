#include <string>

#include "card/card_jobs.h"
#include "card/transfer_errors.h"

CardReadResult ReadCardJob(hid::ReportChannel& channel, const CardReader::Sink& sink,
                           const job::ProgressSink& progress, job::CancelToken cancel,
                           job::LogSink& log, clocks::Clock& clock) {
    unsigned block = 0;  // the block requested last, for the error's context
    const auto report = [&progress](unsigned done) {
        if (progress) progress({static_cast<int>(CardStage::Read), done, kCardBlocks});
    };
    CardReader reader(channel, sink, [&](unsigned requested) {
        block = requested;
        report(requested);
    });
    report(0);
    reader.begin();
    CardReadResult result;
    result.outcome = RunCardRead(reader, channel, cancel, kSilenceLimit, clock);
    if (result.outcome == TransferOutcome::Finished) {
        report(kCardBlocks);
        log.Write("card read: finished");
        return result;
    }
    result.error = TransferError(result.outcome);
    result.error->Within("block " + std::to_string(block)).Within("reading the card");
    log.Write(result.error->Describe());
    return result;
}

CardReadResult SaveCardJob(hid::ReportChannel& channel, SaveFile& file,
                           const job::ProgressSink& progress, job::CancelToken cancel,
                           job::LogSink& log, clocks::Clock& clock) {
    CardReadResult result = ReadCardJob(
        channel, [&file](std::span<const std::uint8_t> payload) { return file.append(payload); },
        progress, cancel, log, clock);
    if (result.outcome != TransferOutcome::Finished) {
        // What was read is kept apart; the target stays as it was.
        file.close();
        if (result.outcome == TransferOutcome::FileError) {
            result.error = job::Error(job::ErrorKind::File, file.error());
            result.error->Within("writing the save file");
        }
    } else if (!file.commit()) {
        result.outcome = TransferOutcome::FileError;
        result.error = job::Error(job::ErrorKind::File, file.error());
        result.error->Within("putting the save file in its place");
    }
    if (result.error) {
        result.error->Within("saving the card to " + file.target().string());
        log.Write(result.error->Describe());
    }
    return result;
}
