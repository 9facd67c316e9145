// The fault matrix's table: each row one fault of the virtual converter (control lines for
// tessel-sim) on one path, with the outcome that path must reach. The matrix runs it in process
// on Linux (fault_matrix_test.cpp), and tessel.exe runs the rows of the update and the card
// transfers under wine (wine_fault_matrix_test.cpp).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "card/card_protocol.h"
#include "firmware/isp/program_image.h"

namespace fault_rows {

// 300 bytes go as the first packet (3), continuation packets 5, 7, 9 and 11, and the last
// packet 13, after the packet-number synchronisation (1).
constexpr std::size_t kImageBytes = 300;
constexpr int kFirstPacket = 3;
constexpr int kMiddlePacket = 7;
constexpr int kLastPacket = 13;
constexpr int kMiddleBlock = 128;
constexpr int kLastBlock = 255;

constexpr char kDone[] = "[updateAcode] Transfered A code, Done !";
constexpr char kNoAnswer[] = "[ReadDataAndCheckPackNo][ERROR] count >= retry";
constexpr char kChecksumFail[] = "[ChecksumVerify][ERROR] CHECKSUM FAIL";
constexpr char kFinalFail[] = "[FinalChecksumVerify][ERROR]";

enum class Path { Update, Wizard, CardRead, CardWrite };

struct Row {
    std::string fault;  // control lines for tessel-sim, ';' between them; empty: none
    Path path;
    bool succeeds;  // programmed (completion screen), or the card transfer Finished
    firmware::ProgramOutcome programmed =
        firmware::ProgramOutcome::Programmed;  // update rows: the outcome required
    card::TransferOutcome outcome{};           // card rows: the outcome required
    const char* evidence = "";                 // update and window rows: a line the log must show
    const char* box = nullptr;                 // window rows: the text of the one box, or none
    unsigned checksumOffset = 0;  // update rows: the information file's checksum is off by this
};

inline Row Update(std::string fault, firmware::ProgramOutcome outcome, const char* evidence) {
    return {std::move(fault), Path::Update, outcome == firmware::ProgramOutcome::Programmed,
            outcome,          {},           evidence};
}
inline Row Wizard(std::string fault, bool completes, const char* evidence,
                  const char* box = nullptr) {
    return {std::move(fault), Path::Wizard, completes, {}, {}, evidence, box};
}
inline Row Read(std::string fault, card::TransferOutcome outcome) {
    return {
        std::move(fault), Path::CardRead, outcome == card::TransferOutcome::Finished, {}, outcome};
}
inline Row Write(std::string fault, card::TransferOutcome outcome) {
    return {
        std::move(fault), Path::CardWrite, outcome == card::TransferOutcome::Finished, {}, outcome};
}
inline std::string At(const char* fault, int where) {
    return std::string(fault) + " " + std::to_string(where);
}

// The seed of the rows that pick a packet at random, printed so that a failure can be replayed.
inline unsigned Seed() {
    static const unsigned seed = [] {
        const char* chosen = std::getenv("TESSEL_FAULT_SEED");
        const unsigned value = chosen != nullptr ? std::strtoul(chosen, nullptr, 10) : 20261216u;
        std::printf("fault matrix seed: %u (TESSEL_FAULT_SEED)\n", value);
        return value;
    }();
    return seed;
}

// A packet of the transfer, the synchronisation included; the choice shows in the row's name.
inline int RandomPacket() {
    static std::mt19937 random(Seed());
    std::uniform_int_distribution<int> pick(0, (kLastPacket - 1) / 2);
    return 2 * pick(random) + 1;
}

inline std::vector<Row> Matrix() {
    using enum firmware::ProgramOutcome;
    using card::TransferOutcome;
    return {
        // An answer that never comes: 500 failed reads, about ten seconds each.
        Update(At("drop", kFirstPacket), NoAnswer, kNoAnswer),
        Update(At("drop", kMiddlePacket), NoAnswer, kNoAnswer),
        Update(At("drop", kLastPacket), NoAnswer, kNoAnswer),
        // A late answer within the reader's patience.
        Update(At("delay", kFirstPacket) + " 2000", Programmed, kDone),
        Update(At("delay", kMiddlePacket) + " 2000", Programmed, kDone),
        Update(At("delay", kLastPacket) + " 2000", Programmed, kDone),
        // A wrong sum fails a packet whose sum is compared; the last packet's is not.
        Update(At("badsum", kFirstPacket), PacketSumMismatch, kChecksumFail),
        Update(At("badsum", kMiddlePacket), PacketSumMismatch, kChecksumFail),
        Update(At("badsum", kLastPacket), Programmed, kDone),
        // Wrong sums followed by the right one within the ten comparisons.
        Update(At("badsum", kMiddlePacket) + " 9", Programmed, kDone),
        // An answer numbered for another packet is passed over; the awaited one never comes.
        Update(At("badpk", kFirstPacket), NoAnswer, kNoAnswer),
        Update(At("badpk", kMiddlePacket), NoAnswer, kNoAnswer),
        Update(At("badpk", kLastPacket), NoAnswer, kNoAnswer),
        // Reports of noise before an answer are passed over.
        Update(At("noise", kFirstPacket) + " 5", Programmed, kDone),
        Update(At("noise", kMiddlePacket) + " 5", Programmed, kDone),
        Update(At("noise", kLastPacket) + " 5", Programmed, kDone),
        // Only the low 16 bits of the answer's number count.
        Update(At("highpk", kFirstPacket), Programmed, kDone),
        Update(At("highpk", kLastPacket), Programmed, kDone),
        // The flash erase before the first answer.
        Update("erase-delay 5000", Programmed, kDone),
        // The converter leaves the bus: its reads fail at once.
        Update(At("vanish", RandomPacket()), NoAnswer, kNoAnswer),
        // Every packet accepted, but the whole image's checksum is not the one expected.
        {"", Path::Update, false, FinalChecksumMismatch, {}, kFinalFail, nullptr, 1},

        // START in the window: the failure screen, "Confirm", the converter plugged in afresh,
        // and START again reaches the completion screen.
        Wizard(At("drop", kMiddlePacket), false, kNoAnswer),
        Wizard(At("badsum", kFirstPacket), false, kChecksumFail, "Checksum error!"),
        Wizard(At("badpk", kLastPacket), false, kNoAnswer),
        Wizard(At("vanish", RandomPacket()), false, kNoAnswer),
        Wizard(At("noise", kMiddlePacket) + " 5", true, kDone),
        Wizard("erase-delay 5000", true, kDone),
        // Gone before its restart into the application: still the completion screen.
        Wizard(At("vanish", kLastPacket + 2), true, "[WriteData][ERROR] Write data failed!"),

        Read(At("badsum", 0), TransferOutcome::ChecksumError),
        Read(At("badsum", kMiddleBlock), TransferOutcome::ChecksumError),
        Read(At("badsum", kLastBlock), TransferOutcome::ChecksumError),
        Read(At("badcode", 0), TransferOutcome::ReadError),
        Read(At("badcode", kMiddleBlock), TransferOutcome::ReadError),
        Read(At("badcode", kLastBlock), TransferOutcome::ReadError),
        Read(At("silent", 0), TransferOutcome::ReadError),
        Read(At("silent", kMiddleBlock), TransferOutcome::ReadError),
        Read(At("silent", kLastBlock), TransferOutcome::ReadError),
        Read(At("vanish", 0), TransferOutcome::Disconnected),
        Read(At("vanish", kMiddleBlock), TransferOutcome::Disconnected),
        Read(At("vanish", kLastBlock), TransferOutcome::Disconnected),
        // Reports without the tag and wait reports among the data change nothing.
        Read("untagged 3;read-waits 8", TransferOutcome::Finished),

        Write(At("refuse", 0), TransferOutcome::WriteError),
        Write(At("refuse", kMiddleBlock), TransferOutcome::WriteError),
        Write(At("refuse", kLastBlock), TransferOutcome::WriteError),
        Write(At("silent", 0), TransferOutcome::WriteError),
        Write(At("silent", kMiddleBlock), TransferOutcome::WriteError),
        Write(At("silent", kLastBlock), TransferOutcome::WriteError),
        Write(At("vanish", 0), TransferOutcome::Disconnected),
        Write(At("vanish", kMiddleBlock), TransferOutcome::Disconnected),
        Write(At("vanish", kLastBlock), TransferOutcome::Disconnected),
        Write("write-waits 8", TransferOutcome::Finished),
    };
}

// The row's name: its path and its fault, in the letters a test name may hold.
inline std::string RowName(const Row& row) {
    std::string name = row.path == Path::Update     ? "update"
                       : row.path == Path::Wizard   ? "wizard"
                       : row.path == Path::CardRead ? "card_read"
                                                    : "card_write";
    std::string fault = row.fault.empty() ? "no_fault" : row.fault;
    if (row.checksumOffset != 0) fault += "_wrong_image_checksum";
    for (char& c : fault) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name + "_" + fault;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Card contents in transfer order, every block different from its neighbours.
inline std::vector<std::uint8_t> CardPattern(unsigned seed) {
    std::vector<std::uint8_t> card(card::kCardBytes);
    for (std::size_t i = 0; i < card.size(); ++i) {
        card[i] = static_cast<std::uint8_t>(i * seed + i / card::kBlockBytes);
    }
    return card;
}

}  // namespace fault_rows
