/*
 * Plays a memory card in process: it takes 65-byte output reports from the program and answers
 * through the host with 64-byte input reports. A read request is answered at once with a burst of
 * reports covering one block, while a write is gathered over nine reports and judged at the last.
 * Both work on the same card bytes, which a stored block also updates in the card file once one is
 * loaded. Faults armed per block through configuration are used up by the next read or write of
 * that block.
 */
#include "sim/vmu_model.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "sim/model_util.h"

namespace sim {

namespace {

constexpr std::size_t kReportBytes = 64;
constexpr std::size_t kReportsPerBlock = 9;
constexpr std::size_t kPayloadBytes = 60;
constexpr std::size_t kLastPayloadBytes = 32;
// Ahead of the payload stand the tag, the code and a 16-bit sum, so a full payload ends at 4 + 60
// = 64.
constexpr std::size_t kFramePayloadAt = 4;  // in the 64 bytes behind the identifier

constexpr std::uint8_t VMU_TAG = 0xF0;
constexpr std::uint8_t VMU_READ = 0x80;
constexpr std::uint8_t VMU_READ_WAIT = 0x8F;
constexpr std::uint8_t VMU_WRITE_OK = 0x0A;
constexpr std::uint8_t VMU_WRITE_WAIT = 0x0F;
constexpr std::uint8_t kLastWriteReport = 0x08;

// More reports than this in one burst would overflow the node's buffer and be lost.
constexpr unsigned kMaxExtraReports = 8;

// Reports 0 to 7 carry 60 bytes and report 8 carries 32: 8 * 60 + 32 = 512 for a block.
std::size_t PayloadBytes(std::size_t report) {
    return report + 1 < kReportsPerBlock ? kPayloadBytes : kLastPayloadBytes;
}

}  // namespace

// The result tells whether the report was accepted, not whether it drew an answer. Codes 0 to 8
// are the index of a write report.
bool VmuModel::OnOutputReport(std::span<const std::uint8_t> report) {
    if (report.size() != kReportBytes + 1 || report[0] != 0) return false;
    const auto packet = report.subspan(1);
    if (packet[0] != VMU_TAG) return true;  // not addressed to the card function
    const std::uint8_t code = packet[1];
    if (code == VMU_READ) {
        AnswerRead(packet[3]);
    } else if (code <= kLastWriteReport) {
        ReceiveWrite(packet);
    }
    // The acknowledgement of a read block, and anything else, needs no answer.
    return true;
}

// Takes all switches armed for the block at once and disarms them, so each fires once; with none
// armed the default fault comes back.
VmuModel::Fault VmuModel::TakeFault(std::uint8_t block) {
    Fault fault;
    if (const auto armed = faults_.find(block); armed != faults_.end()) {
        fault = armed->second;
        faults_.erase(armed);
    }
    return fault;
}

void VmuModel::AnswerRead(std::uint8_t block) {
    // This must come before the refusal is armed again, since taking the fault erases the block's
    // whole entry.
    const Fault fault = TakeFault(block);
    // A refusal concerns the block's write, which may come after a read of it.
    if (fault.refuse) faults_[block].refuse = true;
    if (fault.vanish) {
        host_.Reenumerate(Identity::None, std::chrono::milliseconds(0));
        return;
    }
    if (fault.silent) return;
    for (unsigned i = 0; i < readWaits_; ++i) Send(VMU_READ_WAIT);
    const auto data = std::span(card_).subspan(block * kBlockBytes, kBlockBytes);
    std::uint16_t sum = 0;
    std::size_t offset = 0;
    for (std::size_t k = 0; k < kReportsPerBlock; ++k) {
        const auto payload = data.subspan(offset, PayloadBytes(k));
        offset += payload.size();
        // The sum runs on across the block and wraps at 16 bits: report 1 carries the sum of the
        // first 120 bytes, not of its own 60.
        sum = static_cast<std::uint16_t>(sum + Sum16(payload));
        auto code = static_cast<std::uint8_t>(VMU_READ + k);
        // Report 1 then goes out as 0x82 instead of 0x81.
        if (k == 1 && fault.badCode) ++code;
        const bool wrongSum = k + 1 == kReportsPerBlock && fault.badSum;
        // Report 0 carries no sum; the converter puts the block number where the host put it.
        const std::uint16_t carried = k == 0 ? static_cast<std::uint16_t>(block << 8)
                                             : static_cast<std::uint16_t>(sum + (wrongSum ? 1 : 0));
        Send(code, carried, payload);
        // Reports without the tag carry the next data code, so only the tag tells them apart.
        for (unsigned i = 0; i < untagged_; ++i) {
            Send(static_cast<std::uint8_t>(VMU_READ + k + 1), 0, {}, false);
        }
    }
}

void VmuModel::ReceiveWrite(std::span<const std::uint8_t> packet) {
    const std::uint8_t k = packet[1];
    if (k == 0) {
        // A new report 0 discards whatever an unfinished write had gathered. It also takes the
        // fault, so a write broken off later has still used it up.
        incoming_ = IncomingBlock{};
        incoming_.number = packet[3];
        incoming_.fault = TakeFault(incoming_.number);
        if (incoming_.fault.vanish) host_.Reenumerate(Identity::None, std::chrono::milliseconds(0));
    }
    const auto payload = packet.subspan(kFramePayloadAt, PayloadBytes(k));
    incoming_.sum = static_cast<std::uint16_t>(incoming_.sum + Sum16(payload));
    // Report 0 holds the block number where the others hold their sum, so only its order is
    // checked. One mismatch marks the block until the next report 0, even if later reports are
    // right.
    if (k != incoming_.nextReport || (k > 0 && GetLe16(packet, 2) != incoming_.sum)) {
        incoming_.intact = false;
    }
    incoming_.bytes.insert(incoming_.bytes.end(), payload.begin(), payload.end());
    incoming_.nextReport = static_cast<std::uint8_t>(k + 1);
    if (k != kLastWriteReport) return;

    if (incoming_.fault.silent || incoming_.fault.vanish) return;
    for (unsigned i = 0; i < writeWaits_; ++i) Send(VMU_WRITE_WAIT);
    if (incoming_.fault.refuse || !incoming_.intact) {
        Send(kWriteRefused);
        return;
    }
    // The sum has already been checked, so the write is still acknowledged and only reading the
    // block back shows the flipped byte. A refused write leaves the corruption armed.
    if (corrupt_.erase(incoming_.number) != 0) incoming_.bytes[0] ^= 0xFF;
    StoreBlock(incoming_);
    Send(VMU_WRITE_OK);
}

void VmuModel::StoreBlock(const IncomingBlock& block) {
    const std::size_t offset = block.number * kBlockBytes;
    std::ranges::copy(block.bytes, card_.begin() + static_cast<std::ptrdiff_t>(offset));
    if (cardPath_.empty()) return;
    // Opening for both input and output keeps the other blocks, where output alone would empty the
    // file.
    std::fstream file(cardPath_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(block.bytes.data()),
               static_cast<std::streamsize>(block.bytes.size()));
}

void VmuModel::Send(std::uint8_t code, std::uint16_t sum, std::span<const std::uint8_t> payload,
                    bool tagged) {
    // Bytes the payload doesn't fill stay zero, such as the last 28 of a block's report 8.
    Report report(kReportBytes, 0);
    report[0] = tagged ? VMU_TAG : 0x00;
    report[1] = code;
    PutLe16(report, 2, sum);
    std::ranges::copy(payload, report.begin() + kFramePayloadAt);
    host_.SendInput(std::move(report), std::chrono::milliseconds(0));
}

// A missing file gives a card of zeros, a short one is padded with zeros and a longer one is cut
// to the card size. The model keeps its previous card and path unless the write succeeds.
bool VmuModel::LoadCard(const std::string& path) {
    std::vector<std::uint8_t> card(kCardBytes, 0);
    if (std::filesystem::exists(path)) {
        std::ifstream file(path, std::ios::binary);
        if (!file) return false;
        file.read(reinterpret_cast<char*>(card.data()), static_cast<std::streamsize>(kCardBytes));
    }
    // Written whole, so that every block can be stored back in place.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(card.data()),
               static_cast<std::streamsize>(kCardBytes));
    if (!file.flush()) return false;
    card_ = std::move(card);
    cardPath_ = path;
    return true;
}

bool VmuModel::Configure(std::string_view key, std::span<const std::string> args) {
    if (args.size() != 1) return false;
    if (key == "card") return LoadCard(args[0]);
    const auto n = ParseNumber(args[0]);
    if (!n) return false;
    // These counts stay in force for later transfers, unlike the faults below, which fire once.
    if (key == "read-waits" || key == "write-waits" || key == "untagged") {
        if (*n > kMaxExtraReports) return false;
        (key == "read-waits" ? readWaits_ : key == "write-waits" ? writeWaits_ : untagged_) = *n;
        return true;
    }
    // The remaining keys take a block number, which must lie on the card because it later becomes
    // an offset into it.
    if (*n >= kCardBytes / kBlockBytes) return false;
    if (key == "corrupt") {
        corrupt_.insert(static_cast<unsigned>(*n));
        return true;
    }
    static constexpr std::pair<std::string_view, bool Fault::*> kFaults[] = {
        {"badsum", &Fault::badSum},
        {"badcode", &Fault::badCode},
        {"refuse", &Fault::refuse},
        {"silent", &Fault::silent},
        {"vanish", &Fault::vanish}};
    const auto known =
        std::ranges::find(kFaults, key, &std::pair<std::string_view, bool Fault::*>::first);
    if (known == std::end(kFaults)) return false;
    // Switches for one block add up: "badsum" and "badcode" on block 5 both show in its next read.
    faults_[*n].*(known->second) = true;
    return true;
}

}  // namespace sim
