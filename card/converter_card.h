// The converter's card as the copies and changes of single saves reach it: read whole by the read
// job, and written by the load job with its safety net (check, backup, write, read back). The
// one place that calls those jobs for them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "card/card_protocol.h"
#include "card/save_file.h"
#include "hid/report_channel.h"
#include "job/job.h"

namespace card {

// The converter as a job that reaches its card takes it: found when first asked for, and kept open
// as long as the link lasts (on the job's thread).
class ConverterLink {
public:
    // The converter's channel; none when no converter is in its memory-card mode.
    hid::ReportChannel* Connect();

private:
    hid::DeviceHandle device_;
    std::optional<hid::HidReportChannel> channel_;
};

// The whole card in transfer order.
job::Result<CardImage> ReadConverterCard(hid::ReportChannel& channel, const job::Context& context);

struct ConverterWrite {
    // The converter; none ends the write (it stays the caller's).
    std::function<hid::ReportChannel*()> connect;
    std::filesystem::path backupFolder;  // empty: no folder, and no write
};

// Writes `image` (transfer order) to the card through the load job, which backs the card up
// first; the write is refused when the card, as its backup read it, no longer holds `expected`
// (it was changed since it was read). The backup's path.
job::Result<std::filesystem::path> WriteConverterCard(
    std::span<const std::uint8_t, kCardBytes> image,
    std::span<const std::uint8_t, kCardBytes> expected, const ConverterWrite& write,
    const job::Context& context);

}  // namespace card
