// The whole-card read that the card jobs share: a job's own read, the read into a save file, and
// a load's backup and read back.
#pragma once

#include "card/card_protocol.h"
#include "clock/clock.h"
#include "job/job.h"

namespace card {

// Reads the whole card over `channel`, each payload to `sink`, its progress as CardStage::Read
// to `context`; the error, in the context of the block it met it in, when it did not finish.
job::Result<job::Done> ReadCard(hid::ReportChannel& channel, const CardReader::Sink& sink,
                                const job::Context& context, clocks::Clock& clock);

}  // namespace card
