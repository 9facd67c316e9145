#include "sim/boot_loader_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "sim/model_util.h"
#include "sim/tests/recording_host.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using test::RecordingHost;

constexpr std::uint32_t kContinuation = 0x00;
constexpr std::uint32_t kUpdateAcode = 0xA0;
constexpr std::uint32_t kSyncPackNo = 0xA4;
constexpr std::uint32_t kGetVersion = 0xA6;
constexpr std::uint32_t kRunAprom = 0xAB;

// One ISP packet as the host writes it: identifier 0, then the 64 packet bytes.
Report Packet(std::uint32_t command, std::uint32_t number,
              std::span<const std::uint8_t> payload = {}) {
    Report report(65, 0);
    const auto packet = std::span(report).subspan(1);
    PutLe32(packet, 0, command);
    PutLe32(packet, 4, number);
    std::ranges::copy(payload, packet.begin() + 8);
    return report;
}

std::uint16_t SumOfPacket(const Report& report) {
    return Sum16(std::span(report).subspan(1));
}

class BootLoaderTest : public ::testing::Test {
protected:
    // Writes one packet; returns the answers it drew.
    std::vector<RecordingHost::Input> Send(const Report& packet) {
        EXPECT_TRUE(model->OnOutputReport(packet));
        return host.TakeInputs();
    }

    // Writes one packet that must draw exactly one right answer at once; returns the answer.
    Report Exchange(const Report& packet) {
        const auto answers = Send(packet);
        if (answers.size() != 1) {
            ADD_FAILURE() << "packet " << GetLe32(packet, 5) << " drew " << answers.size()
                          << " answers";
            return Report(64, 0);
        }
        const Report& answer = answers[0].report;
        EXPECT_EQ(answer.size(), 64u);
        EXPECT_EQ(answers[0].delay, 0ms);
        EXPECT_EQ(GetLe16(answer, 0), SumOfPacket(packet));
        EXPECT_EQ(GetLe32(answer, 4), GetLe32(packet, 5) + 1);
        return answer;
    }

    void Configure(std::vector<std::string> words) {
        ASSERT_TRUE(model->Configure(words[0], std::span(words).subspan(1)));
    }

    RecordingHost host;
    std::unique_ptr<DeviceModel> model = MakeModel(Identity::Ldrom, host);
};

// --- A whole programming exchange, as the updater runs it -----------------------------------

class BootLoaderTransferTest : public BootLoaderTest,
                               public ::testing::WithParamInterface<std::size_t> {};

TEST_P(BootLoaderTransferTest, ReceivesImageAndReportsItsChecksum) {
    std::vector<std::uint8_t> image(GetParam());
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const auto checksum =
        static_cast<std::uint16_t>(std::accumulate(image.begin(), image.end(), 0u) & 0xFFFF);

    const std::vector<std::uint8_t> sync = {1, 0, 0, 0};
    Exchange(Packet(kSyncPackNo, 1, sync));

    // After each packet: the answer carries the whole-image checksum exactly once all bytes
    // are in, and the image is handed over at that very packet.
    std::size_t sent = 0;
    auto check = [&](const Report& answer) {
        const bool complete = sent == image.size();
        EXPECT_EQ(GetLe16(answer, 8), complete ? checksum : 0) << "after " << sent << " bytes";
        EXPECT_EQ(host.images.size(), complete ? 1u : 0u) << "after " << sent << " bytes";
    };

    std::vector<std::uint8_t> first(56, 0);
    PutLe32(first, 4, static_cast<std::uint32_t>(image.size()));
    sent = std::min<std::size_t>(48, image.size());
    std::copy_n(image.begin(), sent, first.begin() + 8);
    std::uint32_t number = 3;
    check(Exchange(Packet(kUpdateAcode, number, first)));

    while (image.size() - sent > 55) {
        number += 2;
        const auto chunk = std::span(image).subspan(sent, 56);
        sent += 56;
        check(Exchange(Packet(kContinuation, number, chunk)));
    }
    number += 2;
    const auto rest = std::span(image).subspan(sent);
    sent = image.size();
    check(Exchange(Packet(kContinuation, number, rest)));

    ASSERT_EQ(host.images.size(), 1u);
    EXPECT_EQ(host.images[0], image);
    EXPECT_TRUE(host.moves.empty());
}

// 0: complete at the first packet; 20: shorter than the first packet; 100: first and last
// packet only; 104 and 160: the image ends on a full packet, the last one is empty; 150: one
// continuation packet; 1001: its sum passes 16 bits.
INSTANTIATE_TEST_SUITE_P(ImageSizes, BootLoaderTransferTest,
                         ::testing::Values(0, 20, 100, 104, 150, 160, 1001));

TEST_F(BootLoaderTest, ContinuationWithoutTransferIsAnsweredAndStoresNothing) {
    const std::vector<std::uint8_t> bytes(56, 0x5A);
    EXPECT_EQ(GetLe16(Exchange(Packet(kContinuation, 7, bytes)), 8), 0);
    EXPECT_TRUE(host.images.empty());
}

TEST_F(BootLoaderTest, VersionAnswerCarriesPacketCountAndVersionAndEndsTransfer) {
    // After a finished transfer too: the version byte, not the image checksum, in byte 8.
    std::vector<std::uint8_t> first(56, 0);
    PutLe32(first, 4, 1);
    first[8] = 0x77;
    EXPECT_EQ(GetLe16(Exchange(Packet(kUpdateAcode, 3, first)), 8), 0x77);

    const Report answer = Exchange(Packet(kGetVersion, 0x12345));
    EXPECT_EQ(GetLe32(answer, 4), 0x12346u);
    EXPECT_EQ(answer[8], BootLoaderModel::kVersion);
    EXPECT_EQ(answer[9], 0);
    // Another command ends the transfer: later answers carry no image checksum.
    EXPECT_EQ(GetLe16(Exchange(Packet(kContinuation, 0x12347)), 8), 0);
}

TEST_F(BootLoaderTest, EraseDelayHoldsOnlyTheFirstPacketsAnswer) {
    Configure({"erase-delay", "3000"});
    EXPECT_EQ(Send(Packet(kSyncPackNo, 1))[0].delay, 0ms);
    std::vector<std::uint8_t> first(56, 0);
    PutLe32(first, 4, 100);
    EXPECT_EQ(Send(Packet(kUpdateAcode, 3, first))[0].delay, 3000ms);
    EXPECT_EQ(Send(Packet(kContinuation, 5))[0].delay, 0ms);
}

TEST(BootLoaderRunTest, RunRequestLeavesWithoutAnswer) {
    struct Case {
        std::optional<std::string> afterRun;
        Identity expected;
    };
    for (const Case& c : {Case{std::nullopt, Identity::X1upg}, Case{"p3p4", Identity::P3p4},
                          Case{"none", Identity::None}}) {
        RecordingHost host;
        const auto model = MakeModel(Identity::Ldrom, host);
        if (c.afterRun) {
            const std::vector<std::string> args = {*c.afterRun};
            ASSERT_TRUE(model->Configure("after-run", args));
        }
        EXPECT_TRUE(model->OnOutputReport(Packet(kRunAprom, 9)));
        EXPECT_TRUE(host.inputs.empty());
        EXPECT_EQ(host.moves,
                  (std::vector<RecordingHost::Move>{{c.expected, BootLoaderModel::kRunDelay}}));
    }
}

TEST_F(BootLoaderTest, RefusesReportsThatAreNotOnePacket) {
    Report shortReport(64, 0);
    Report numbered = Packet(kSyncPackNo, 1);
    numbered[0] = 0x01;
    Report longReport = Packet(kSyncPackNo, 1);
    longReport.push_back(0);
    for (const Report& report : {shortReport, numbered, longReport}) {
        EXPECT_FALSE(model->OnOutputReport(report)) << report.size() << " bytes";
    }
    EXPECT_TRUE(host.inputs.empty());
}

// --- Fault switches --------------------------------------------------------------------------

struct ExpectedAnswer {
    bool rightSum;
    std::uint32_t number;
    std::chrono::milliseconds delay;
};

struct FaultCase {
    std::vector<std::string> words;
    std::vector<ExpectedAnswer> answers;  // to the faulty packet, number 3
    std::vector<RecordingHost::Move> moves;
};

class BootLoaderFaultTest : public BootLoaderTest,
                            public ::testing::WithParamInterface<FaultCase> {};

TEST_P(BootLoaderFaultTest, FiresOnceAtItsPacket) {
    const FaultCase& c = GetParam();
    Configure(c.words);

    Exchange(Packet(kSyncPackNo, 1));  // another number: untouched

    const Report faulty = Packet(kSyncPackNo, 3);
    const auto answers = Send(faulty);
    ASSERT_EQ(answers.size(), c.answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const auto& answer = answers[i].report;
        EXPECT_EQ(GetLe16(answer, 0) == SumOfPacket(faulty), c.answers[i].rightSum) << i;
        EXPECT_EQ(GetLe32(answer, 4), c.answers[i].number) << i;
        EXPECT_EQ(answers[i].delay, c.answers[i].delay) << i;
    }
    EXPECT_EQ(host.moves, c.moves);

    Exchange(faulty);  // fired once: the same number again is answered normally
    EXPECT_EQ(host.moves, c.moves);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, BootLoaderFaultTest,
    ::testing::Values(
        FaultCase{{"drop", "3"}, {}, {}}, FaultCase{{"delay", "3", "250"}, {{true, 4, 250ms}}, {}},
        // Without a count: one wrong answer and nothing after it.
        FaultCase{{"badsum", "3"}, {{false, 4, 0ms}}, {}},
        FaultCase{{"badsum", "3", "2"}, {{false, 4, 0ms}, {false, 4, 0ms}, {true, 4, 0ms}}, {}},
        FaultCase{{"badpk", "3"}, {{true, 6, 0ms}}, {}},
        FaultCase{{"highpk", "0x3"}, {{true, 0x10004, 0ms}}, {}},
        // Noise first, then the answer; the noise's number is not 4 even in its low 16 bits.
        FaultCase{
            {"noise", "3", "2"}, {{false, 0x8004, 0ms}, {false, 0x8004, 0ms}, {true, 4, 0ms}}, {}},
        FaultCase{{"vanish", "3"}, {}, {{Identity::None, 0ms}}}));

TEST_F(BootLoaderTest, DroppedAnswerStillTakesThePacket) {
    Configure({"drop", "3"});
    std::vector<std::uint8_t> first(56, 0);
    PutLe32(first, 4, 2);
    first[8] = 0x10;
    first[9] = 0x20;
    EXPECT_TRUE(Send(Packet(kUpdateAcode, 3, first)).empty());
    EXPECT_EQ(host.images, (std::vector<std::vector<std::uint8_t>>{{0x10, 0x20}}));
    EXPECT_EQ(GetLe16(Exchange(Packet(kContinuation, 5)), 8), 0x30);
}

// A refused packet's write fails: it is neither answered nor taken into the transfer.
TEST_F(BootLoaderTest, RefusedPacketIsNotTaken) {
    Configure({"refuse", "1"});
    EXPECT_FALSE(model->OnOutputReport(Packet(kSyncPackNo, 1)));
    EXPECT_TRUE(host.TakeInputs().empty());
    EXPECT_TRUE(host.moves.empty());
    Exchange(Packet(kSyncPackNo, 1));  // fired once
}

TEST_F(BootLoaderTest, RejectsUnknownKeysAndBadArguments) {
    const std::vector<std::vector<std::string>> bad = {
        {"flood", "3"},       {"byte4", "1"},         {"drop"},
        {"drop", "x"},        {"drop", "3", "4"},     {"delay", "3"},
        {"delay", "3", "-5"}, {"badsum", "3", "0"},   {"badsum", "3", "1001"},
        {"noise", "3"},       {"noise", "3", "0"},    {"vanish", ""},
        {"refuse", "3", "4"}, {"after-run", "bogus"}, {"erase-delay", "1.5"},
    };
    for (const auto& words : bad) {
        EXPECT_FALSE(model->Configure(words[0], std::span(words).subspan(1))) << words[0];
    }
    // Nothing was armed on the way: packet 3 is answered normally.
    Exchange(Packet(kSyncPackNo, 3));
}

}  // namespace
}  // namespace sim
