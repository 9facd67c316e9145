/*
 * Simulates the boot loader's side of a packet exchange, with faults that can be armed per packet
 * number. Configure stores the faults; OnOutputReport takes out the one matching an arriving
 * packet, carries out the command, and has SendAnswers reply as the fault dictates. Image bytes
 * pass through Receive, which keeps the transfer's state between packets and computes the checksum
 * that later answers carry.
 */
#include "sim/boot_loader_model.h"

#include <algorithm>
#include <utility>

#include "sim/model_util.h"

namespace sim {

namespace {

constexpr std::size_t kPacketSize = 64;
constexpr std::size_t kPayloadOffset = 8;
constexpr std::size_t kFirstImageOffset = 16;  // after start address and total length
// The first packet's header fills 16 bytes, leaving 48 of 64 for the image; a continuation has an
// 8-byte header and carries 56.
constexpr std::size_t kFirstImageBytes = 48;

// More wrong answers than a host ever compares would only flood the reader.
constexpr std::uint32_t kMaxWrongSums = 1000;
constexpr std::uint8_t kNoiseByte = 0xA5;

constexpr std::uint32_t CMD_CONTINUATION = 0x00;
constexpr std::uint32_t CMD_UPDATE_ACODE = 0xA0;
constexpr std::uint32_t CMD_GET_VERSION = 0xA6;
constexpr std::uint32_t CMD_RUN_APROM = 0xAB;

std::optional<std::chrono::milliseconds> ParseMs(std::string_view text) {
    const auto ms = ParseNumber(text);
    if (!ms) return std::nullopt;
    return std::chrono::milliseconds(*ms);
}

}  // namespace

// Returns false only for a wrongly framed report or an armed refusal; a dropped or vanishing
// packet still counts as written.
bool BootLoaderModel::OnOutputReport(std::span<const std::uint8_t> report) {
    // One packet per report, behind the identifier 0 of an interface without numbered reports.
    if (report.size() != kPacketSize + 1 || report[0] != 0) return false;
    const auto packet = report.subspan(1);
    const std::uint32_t command = GetLe32(packet, 0);
    const std::uint32_t number = GetLe32(packet, 4);

    Fault fault;
    if (const auto armed = faults_.find(number); armed != faults_.end()) {
        fault = armed->second;
        // Disarmed before it acts, so the same packet number sent again is handled normally.
        faults_.erase(armed);
    }
    if (fault.refuse) return false;
    // Tested before the command is looked at, so a packet that makes the device vanish adds
    // nothing to the image and gets no answer.
    if (fault.vanish) {
        host_.Reenumerate(Identity::None, std::chrono::milliseconds(0));
        return true;
    }

    auto delay = fault.delay;
    switch (command) {
        case CMD_RUN_APROM:
            host_.Reenumerate(afterRun_, kRunDelay);
            return true;
        case CMD_UPDATE_ACODE:
            // Replaces any earlier transfer, finished or not, so the image starts empty.
            transfer_.emplace();
            transfer_->total = GetLe32(packet, 12);
            Receive(packet.subspan(kFirstImageOffset, kFirstImageBytes));
            // Adds to the fault's own delay: an erase delay of 3000 ms and a fault delay of 100 ms
            // give 3100 ms.
            delay += eraseDelay_;
            break;
        case CMD_CONTINUATION:
            if (transfer_) Receive(packet.subspan(kPayloadOffset));
            break;
        default:
            // Ends the transfer, so continuation packets after this are answered but not stored,
            // and their answers carry no image checksum.
            transfer_.reset();
            break;
    }
    // A drop withholds only the answer; the command has already taken effect.
    if (!fault.drop) SendAnswers(packet, command, number, fault, delay);
    return true;
}

void BootLoaderModel::Receive(std::span<const std::uint8_t> bytes) {
    if (transfer_->checksum) return;  // complete: further bytes are padding
    auto& image = transfer_->image;
    // The image never exceeds total, so the subtraction cannot wrap. With a total of 100, the
    // first packet gives 48 bytes and the next gives 52 of its 56, leaving 4 as padding.
    const std::size_t take = std::min<std::size_t>(bytes.size(), transfer_->total - image.size());
    image.insert(image.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    // Also true at once for a total of zero, which completes the transfer with an empty image.
    if (image.size() == transfer_->total) {
        transfer_->checksum = Sum16(image);
        host_.TransferEnded(image);
    }
}

void BootLoaderModel::SendAnswers(std::span<const std::uint8_t> packet, std::uint32_t command,
                                  std::uint32_t number, const Fault& fault,
                                  std::chrono::milliseconds delay) {
    // The answer proves receipt by returning the packet's sum in bytes 0 and 1 and, unless a fault
    // replaces it, the packet number plus one in bytes 4 to 7.
    const std::uint16_t sum = Sum16(packet);
    Report answer(kPacketSize, 0);
    PutLe32(answer, 4, fault.number.value_or(number + 1));
    if (command == CMD_GET_VERSION) {
        answer[8] = kVersion;
    } else if (transfer_ && transfer_->checksum) {
        // Until the transfer is complete these bytes stay zero; afterwards each further
        // continuation's answer repeats the checksum.
        PutLe16(answer, 8, *transfer_->checksum);
    }
    for (std::uint32_t i = 0; i < fault.noise; ++i) {
        // Neither its sum nor its number (not even in the low 16 bits) fits any packet.
        Report noise(kPacketSize, kNoiseByte);
        // Flipping bit 15 changes the low half: for packet 5 the noise carries 0x8006, where the
        // answer carries 6.
        PutLe32(noise, 4, (number + 1) ^ 0x8000);
        host_.SendInput(std::move(noise), delay);
    }
    for (std::uint32_t i = 0; i < fault.wrongSums; ++i) {
        // The cast wraps, so a sum of 0xFFFF becomes 0 and still differs from the right one.
        PutLe16(answer, 0, static_cast<std::uint16_t>(sum + 1));
        host_.SendInput(answer, delay);
    }
    if (fault.rightSum) {
        PutLe16(answer, 0, sum);
        host_.SendInput(std::move(answer), delay);
    }
}

bool BootLoaderModel::Configure(std::string_view key, std::span<const std::string> args) {
    // The two settings come before the fault keys because their argument is not a packet number. A
    // value that fails to parse leaves the old setting in place.
    if (key == "erase-delay" && args.size() == 1) {
        const auto ms = ParseMs(args[0]);
        if (ms) eraseDelay_ = *ms;
        return ms.has_value();
    }
    if (key == "after-run" && args.size() == 1) {
        const auto identity = ParseIdentity(args[0]);
        if (identity) afterRun_ = *identity;
        return identity.has_value();
    }

    // Every fault names the host packet number first.
    if (args.empty()) return false;
    const auto n = ParseNumber(args[0]);
    if (!n) return false;
    const auto rest = args.subspan(1);
    const auto armed = faults_.find(*n);
    // Starts from what is already armed, so faults for one packet combine: "delay 5 100" followed
    // by "badsum 5" gives a late, wrong answer.
    Fault fault = armed != faults_.end() ? armed->second : Fault{};
    if (key == "drop" && rest.empty()) {
        fault.drop = true;
    } else if (key == "vanish" && rest.empty()) {
        fault.vanish = true;
    } else if (key == "refuse" && rest.empty()) {
        fault.refuse = true;
    } else if (key == "badpk" && rest.empty()) {
        // For packet 5 the answer carries 8 instead of 6.
        fault.number = *n + 3;
    } else if (key == "highpk" && rest.empty()) {
        // For packet 5 the answer carries 0x10006: the low 16 bits match the expected 6, so only a
        // full 32-bit comparison notices.
        fault.number = (*n + 1) | 0x10000;
    } else if (key == "delay" && rest.size() == 1) {
        const auto ms = ParseMs(rest[0]);
        if (!ms) return false;
        fault.delay = *ms;
    } else if (key == "badsum" && rest.empty()) {
        // Without a count, one wrong answer is sent and no right one follows; with a count K, the
        // right answer comes after the K wrong ones.
        fault.wrongSums = 1;
        fault.rightSum = false;
    } else if (key == "noise" && rest.size() == 1) {
        const auto k = ParseNumber(rest[0]);
        if (!k || *k == 0 || *k > kMaxWrongSums) return false;
        fault.noise = *k;
    } else if (key == "badsum" && rest.size() == 1) {
        const auto k = ParseNumber(rest[0]);
        if (!k || *k == 0 || *k > kMaxWrongSums) return false;
        fault.wrongSums = *k;
        fault.rightSum = true;
    } else {
        return false;
    }
    // Stored only once the whole line is accepted, so a rejected line leaves the armed faults
    // unchanged.
    faults_[*n] = fault;
    return true;
}

}  // namespace sim
