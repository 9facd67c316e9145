// The programming sequence: a firmware image sent to the boot loader packet by packet, then
// the boot loader's whole-image checksum compared with the one the firmware came with.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "firmware/isp/isp_session.h"
#include "job/job.h"

namespace firmware {

// Bytes of the first packet's image field and of a continuation packet's payload.
inline constexpr std::size_t kFirstPacketImageBytes = 48;
inline constexpr std::size_t kContinuationImageBytes = 56;

// The progress of a run, in twenty steps: 0 to this value.
inline constexpr int kLastProgressStep = 19;

// How one programming run ended.
enum class ProgramOutcome {
    Programmed,             // the boot loader's whole-image checksum equals the expected one
    SyncFailed,             // the boot loader could not be opened or took no synchronisation
    WriteFailed,            // a packet could not be written
    NoAnswer,               // a packet's answer did not come
    PacketSumZero,          // a packet summed to 0, which its answer cannot confirm
    PacketSumMismatch,      // a packet's answer carried another sum
    FinalChecksumMismatch,  // every packet went through but the whole-image checksum differs
    Cancelled               // stopped between two packets: the image is incomplete
};

// Called after each continuation packet with the step reached (0 to kLastProgressStep).
using ProgressStep = std::function<void(int step)>;

// Programs `image` through `session` (which opens the boot loader first) and checks the boot
// loader's whole-image checksum against `expectedChecksum`. Logs every step. A stop asked for on
// `cancel` ends the transfer after the packet in flight has been answered.
ProgramOutcome ProgramImage(IspSession& session, std::span<const std::uint8_t> image,
                            std::uint32_t expectedChecksum, const ProgressStep& progress,
                            job::CancelToken cancel = {});

}  // namespace firmware
