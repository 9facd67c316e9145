// The function-setting mode: the converter copies a memory card block by block to the host and
// back, in nine 64-byte data reports per block with running block sums.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_model.h"

namespace sim {

class VmuModel final : public DeviceModel {
public:
    static constexpr std::size_t kBlockBytes = 512;
    static constexpr std::size_t kCardBytes = 256 * kBlockBytes;
    // The answer to a write block the converter does not accept (no such code in the protocol
    // the host knows, so the host takes it as a refusal).
    static constexpr std::uint8_t kWriteRefused = 0x0E;

    explicit VmuModel(DeviceHost& host) : host_(host), card_(kCardBytes, 0) {}

    bool OnOutputReport(std::span<const std::uint8_t> report) override;
    // "card FILE" (the card's bytes in transfer order; created blank when missing, and every
    // written block is stored back into it), "read-waits N" (wait reports before each block's
    // data, 1 by default), "write-waits N" (wait reports before each written answer, 1 by
    // default), "untagged N" (reports without the tag after each data report, 0 by default),
    // and the faults, each keyed by a block number and fired once: "badsum B" (report 8 of
    // block B carries a wrong sum), "badcode B" (report 1 of block B comes with the code of
    // report 2), "refuse B" (the write of block B is refused), "silent B" (block B is never
    // answered), "vanish B" (the converter leaves the bus when block B is asked for or sent),
    // "corrupt B" (the next write of block B stores its first byte changed and is reported
    // written; reads of the block leave it armed).
    bool Configure(std::string_view key, std::span<const std::string> args) override;

    const std::vector<std::uint8_t>& card() const { return card_; }

private:
    struct Fault {
        bool badSum = false;
        bool badCode = false;
        bool refuse = false;
        bool silent = false;
        bool vanish = false;
    };
    // A block the host is sending: the reports taken so far and their running sum.
    struct IncomingBlock {
        std::uint8_t number = 0;
        std::uint8_t nextReport = 0;
        std::uint16_t sum = 0;
        bool intact = true;
        Fault fault;
        std::vector<std::uint8_t> bytes;
    };

    Fault TakeFault(std::uint8_t block);
    void AnswerRead(std::uint8_t block);
    void ReceiveWrite(std::span<const std::uint8_t> packet);
    void StoreBlock(const IncomingBlock& block);
    void Send(std::uint8_t code, std::uint16_t sum = 0, std::span<const std::uint8_t> payload = {},
              bool tagged = true);
    bool LoadCard(const std::string& path);

    DeviceHost& host_;
    std::vector<std::uint8_t> card_;
    std::string cardPath_;
    unsigned readWaits_ = 1;
    unsigned writeWaits_ = 1;
    unsigned untagged_ = 0;
    std::map<unsigned, Fault> faults_;
    std::set<unsigned> corrupt_;
    IncomingBlock incoming_;
};

}  // namespace sim
