#include "card/card_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "card/tests/model_channel.h"
#include "testing/card_builder.h"
#include "testing/no_pauses.h"

namespace {

using namespace std::chrono_literals;
using namespace card;
using card_test::ModelChannel;
using card_test::ScriptedChannel;

// An input report as the transport delivers it: identifier 0, tag, code, bytes 3 and 4, and
// the payload from byte 5.
CardReport Input(std::uint8_t code, std::uint8_t byte3 = 0, std::uint8_t byte4 = 0,
                 std::uint8_t fill = 0, std::uint8_t tag = VMU_TAG) {
    CardReport report{};
    report[1] = tag;
    report[2] = code;
    report[3] = byte3;
    report[4] = byte4;
    std::fill(report.begin() + 5, report.end(), fill);
    return report;
}

// Data report k of a block whose bytes are all 0x01: the sum after report k is the number of
// bytes so far, 60 per report and 512 after the last.
CardReport OnesReport(std::size_t k) {
    // Report 1 gives 60 * 2 = 120, or 0x78. Report 8 would give 540, but the block ends at 512, so
    // the sum is 0x200, sent as low byte 0x00 and high byte 0x02.
    const unsigned sum = std::min<unsigned>(60 * (static_cast<unsigned>(k) + 1), 512);
    return Input(static_cast<std::uint8_t>(VMU_READ + k), sum & 0xFF, sum >> 8, 0x01);
}

// Bytes not set here stay zero, and comparing whole reports therefore also checks that the reader
// sends nothing else in them.
CardReport Output(std::uint8_t code, std::uint8_t byte4) {
    CardReport report{};
    report[1] = VMU_TAG;
    report[2] = code;
    report[4] = byte4;
    return report;
}

std::filesystem::path WriteCardFile(const std::vector<std::uint8_t>& card, const char* name) {
    const auto path = std::filesystem::temp_directory_path() / name;
    // The temporary stream closes with this statement, so the model can open a complete file
    // straight afterwards.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(card.data()),
               static_cast<std::streamsize>(card.size()));
    return path;
}

// A reader whose payloads and progress are kept.
struct ReaderRig {
    // Both callbacks hold `this`, so a rig must stay where it was built and must not be copied.
    explicit ReaderRig(hid::ReportChannel& channel)
        : reader(
              channel,
              [this](std::span<const std::uint8_t> payload) {
                  // The payload is kept before the answer is given, so bytes the sink refuses are
                  // counted in it as well.
                  sink.insert(sink.end(), payload.begin(), payload.end());
                  return sinkAccepts;
              },
              [this](unsigned block) { progress.push_back(block); }) {}

    // Stops at the first outcome and leaves later reports unread. An empty result means the read
    // is still going on.
    std::optional<TransferOutcome> FeedAll(const std::vector<CardReport>& reports) {
        for (const CardReport& report : reports) {
            if (auto outcome = reader.Feed(report)) return outcome;
        }
        return std::nullopt;
    }

    std::vector<std::uint8_t> sink;
    std::vector<unsigned> progress;
    bool sinkAccepts = true;
    // Declared last so that the sink, the progress list and the flag its callbacks use exist
    // before it and outlive it.
    CardReader reader;
};

TEST(CardReaderTest, FeedCasesOfOneBlock) {
    // Bytes 3 and 4 are set to show that they are not taken for a sum in a wait report.
    const CardReport wait = Input(VMU_READ_WAIT, 0x12, 0x34);
    // Its code is that of report 1, while report 3 is expected where it is inserted. If the tag
    // were not looked at first, the read would end with an error there.
    const CardReport untagged = Input(VMU_READ + 1, 0, 0, 0, 0x00);
    std::vector<CardReport> block;
    for (std::size_t k = 0; k < 9; ++k) block.push_back(OnesReport(k));

    struct Case {
        const char* why;
        std::vector<CardReport> reports;
        std::optional<TransferOutcome> outcome;
        // What had been delivered when the read ended: 60 bytes for each report accepted before
        // the faulty one, whose own payload is held back.
        std::size_t sinkBytes;
    };
    auto with = [&](std::size_t at, std::vector<CardReport> inserted) {
        std::vector<CardReport> reports = block;
        reports.insert(reports.begin() + static_cast<long>(at), inserted.begin(), inserted.end());
        return reports;
    };
    auto replaced = [&](std::size_t at, CardReport report) {
        std::vector<CardReport> reports = block;
        reports[at] = report;
        return reports;
    };
    CardReport anyHeader = block[0];
    anyHeader[3] = 0xFF;
    anyHeader[4] = 0xEE;
    // The high byte goes from 0x02 to 0x03 while the low byte stays right, so a check of the low
    // byte alone would let it pass.
    CardReport badHigh = block[8];
    badHigh[4] ^= 0x01;
    const Case cases[] = {
        {"a whole block", block, std::nullopt, 512},
        {"report 0 carries no sum", replaced(0, anyHeader), std::nullopt, 512},
        {"waits and untagged reports change nothing",
         with(3, {wait, untagged, wait, wait, untagged}), std::nullopt, 512},
        {"0x82 while 0x81 is expected", replaced(1, OnesReport(2)), TransferOutcome::ReadError, 60},
        {"report 0 twice", with(1, {block[0]}), TransferOutcome::ReadError, 60},
        {"a code the read does not know", with(4, {Input(VMU_WRITE_OK)}),
         TransferOutcome::ReadError, 240},
        {"low sum byte wrong in report 1", replaced(1, Input(0x81, 0x79, 0x00, 0x01)),
         TransferOutcome::ChecksumError, 60},
        {"high sum byte wrong in report 8", replaced(8, badHigh), TransferOutcome::ChecksumError,
         480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedChannel channel;
        ReaderRig rig(channel);
        rig.reader.Begin();
        EXPECT_EQ(rig.FeedAll(c.reports), c.outcome);
        // Report 8 has room for 60 bytes but counts for 32. A reader that passed on all of it
        // would give 540 here.
        EXPECT_EQ(rig.sink.size(), c.sinkBytes);
        EXPECT_TRUE(std::ranges::all_of(rig.sink, [](std::uint8_t b) { return b == 0x01; }));
        const bool blockDone = c.sinkBytes == 512;
        // request 0, then after a whole block its acknowledgement and the request for block 1
        ASSERT_EQ(channel.written.size(), blockDone ? 3u : 1u);
        EXPECT_EQ(channel.written[0], Output(VMU_READ, 0));
        if (blockDone) {
            EXPECT_EQ(channel.written[1], Output(VMU_READ_ACK, 0));
            EXPECT_EQ(channel.written[2], Output(VMU_READ, 1));
            // The value is the number of blocks done, which is also the block asked for next.
            EXPECT_EQ(rig.progress, std::vector<unsigned>{1});
        }
    }
}

TEST(CardReaderTest, SinkThatCannotStoreEndsTheRead) {
    ScriptedChannel channel;
    ReaderRig rig(channel);
    rig.reader.Begin();
    // The first payload is taken, so the failure comes in the middle of a block and not at its
    // start.
    EXPECT_EQ(rig.reader.Feed(OnesReport(0)), std::nullopt);
    rig.sinkAccepts = false;
    EXPECT_EQ(rig.reader.Feed(OnesReport(1)), TransferOutcome::FileError);
    EXPECT_EQ(channel.written.size(), 1u);  // nothing more is asked of the converter
}

TEST(CardReaderTest, WholeCardFromTheConverterModel) {
    std::vector<std::uint8_t> card = cardtest::RandomBytes(1);
    // Two blocks of known content go before the random ones. The 0xFF block adds up to 512 * 255 =
    // 130560, which does not fit 16 bits, so reading it shows that both sides let the sum wrap
    // alike.
    std::fill_n(card.begin(), 512, 0x01);
    std::fill_n(card.begin() + 512, 512, 0xFF);
    const auto path = WriteCardFile(card, "card_reader_test.bin");
    ModelChannel channel;
    ASSERT_TRUE(channel.Set("card", path.string()));
    ASSERT_TRUE(channel.Set("read-waits", "3"));
    ASSERT_TRUE(channel.Set("untagged", "2"));
    ReaderRig rig(channel);
    rig.reader.Begin();
    // The waits and untagged reports set above must not change the bytes, the progress or the
    // reports sent.
    EXPECT_EQ(RunCardRead(rig.reader, channel, {}, 100ms), TransferOutcome::Finished);
    std::filesystem::remove(path);

    EXPECT_EQ(rig.sink, card);
    // Block 254 reports 255, and the last block ends the read without a further value, hence 255
    // calls for 256 blocks.
    ASSERT_EQ(rig.progress.size(), 255u);
    EXPECT_EQ(rig.progress.front(), 1u);
    EXPECT_EQ(rig.progress.back(), 255u);
    // request(0), then acknowledgement and request for each further block, then the last
    // acknowledgement with nothing after it
    ASSERT_EQ(channel.written.size(), 1 + 2 * 255 + 1u);
    EXPECT_EQ(channel.written.front(), Output(VMU_READ, 0));
    EXPECT_EQ(channel.written.back(), Output(VMU_READ_ACK, 0xFF));
}

TEST(CardReaderTest, ConverterFaultsEndTheRead) {
    struct Case {
        const char* fault;
        TransferOutcome outcome;
        // Blocks 0 to 4 give 5 * 512 = 2560 bytes. A wrong sum shows at the last report, after
        // another 480, and a wrong code after the first, after another 60.
        std::size_t sinkBytes;  // of block 5 and those before it
    };
    const Case cases[] = {
        {"badsum", TransferOutcome::ChecksumError, 5 * 512 + 480},
        {"badcode", TransferOutcome::ReadError, 5 * 512 + 60},
        {"silent", TransferOutcome::ReadError, 5 * 512},
        {"vanish", TransferOutcome::Disconnected, 5 * 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ModelChannel channel;
        ASSERT_TRUE(channel.Set(c.fault, "5"));
        ReaderRig rig(channel);
        rig.reader.Begin();
        // Silence ends after the 100 ms limit as a read error, while a channel that reports itself
        // gone ends as Disconnected.
        EXPECT_EQ(RunCardRead(rig.reader, channel, {}, 100ms), c.outcome);
        EXPECT_EQ(rig.sink.size(), c.sinkBytes);
    }
}

TEST(CardReaderTest, StoppedReadEndsCancelled) {
    ModelChannel channel;
    // With no answer to block 0 the read cannot finish by itself, so the stop is what ends it. The
    // result must say Cancelled and not ReadError, as silence would.
    ASSERT_TRUE(channel.Set("silent", "0"));
    ReaderRig rig(channel);
    rig.reader.Begin();
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(RunCardRead(rig.reader, channel, stop.get_token()), TransferOutcome::Cancelled);
}

TEST(CardWriterTest, WholeCardWithSumsAndBlockNumbers) {
    std::vector<std::uint8_t> card = cardtest::RandomBytes(2);
    std::fill_n(card.begin(), 512, 0x01);
    std::fill_n(card.begin() + 512, 512, 0xFF);
    ModelChannel channel;
    std::vector<unsigned> progress;
    const auto outcome =
        CardWriter().WriteCard(channel, std::span<const std::uint8_t, kCardBytes>(card),
                               [&](unsigned block) { progress.push_back(block); });
    EXPECT_EQ(outcome, TransferOutcome::Finished);
    EXPECT_EQ(channel.model.card(), card);
    // Progress here is the number of the block being written and begins at 0, unlike the reader's,
    // which begins at 1.
    ASSERT_EQ(progress.size(), 256u);
    EXPECT_EQ(progress.front(), 0u);
    EXPECT_EQ(progress.back(), 255u);

    const auto& out = channel.written;
    // Nine reports for each block and nothing between them: the writer sends no request or
    // acknowledgement of its own.
    ASSERT_EQ(out.size(), 256 * 9u);
    // The first report: no sum, the block number, the card's first 60 bytes.
    EXPECT_EQ(std::vector(out[0].begin(), out[0].begin() + 5),
              (std::vector<std::uint8_t>{0x00, 0xF0, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(std::equal(out[0].begin() + 5, out[0].end(), card.begin()));
    // Index 1800 is the first report of block 200, whose number 0xC8 goes in byte 4, where later
    // reports of a block carry the high byte of the sum.
    EXPECT_EQ(out[200 * 9][2], 0x00);
    EXPECT_EQ(out[200 * 9][4], 0xC8);

    struct SumCase {
        std::size_t block, report;
        std::uint8_t low, high;
    };
    // The sum includes report 0's bytes although that report does not show it. After report 4 of
    // the 0xFF block it is 300 * 255 = 76500, or 0x12AD4, of which 0x2AD4 is sent; after report 8
    // it is 0x1FE00, sent as 0xFE00.
    const SumCase sums[] = {
        {0, 1, 0x78, 0x00},  // all 0x01
        {0, 8, 0x00, 0x02},
        {1, 4, 0xD4, 0x2A},  // all 0xFF
        {1, 8, 0x00, 0xFE},  // wrapped
    };
    for (const SumCase& s : sums) {
        const CardReport& report = out[s.block * 9 + s.report];
        EXPECT_EQ(report[2], s.report);
        EXPECT_EQ(report[3], s.low) << s.block << "/" << s.report;
        EXPECT_EQ(report[4], s.high) << s.block << "/" << s.report;
    }
    // Report 8 carries 32 bytes; the rest of it stays zero.
    const CardReport& last = out[8];
    EXPECT_TRUE(std::all_of(last.begin() + 5, last.begin() + 37, [](auto b) { return b == 1; }));
    EXPECT_TRUE(std::all_of(last.begin() + 37, last.end(), [](auto b) { return b == 0; }));
}

TEST(CardWriterTest, AnswersThatEndTheWrite) {
    const std::vector<std::uint8_t> card(kCardBytes, 0x5A);
    struct Case {
        const char* why;
        std::vector<CardReport> answers;  // to block 0
        TransferOutcome outcome;
        // 18 means block 0 was accepted and block 1 was sent in full before the silence; 9 means
        // the write ended at block 0 and nothing was sent again.
        std::size_t reportsSent;
    };
    const Case cases[] = {
        {"waits, then written; then silence",
         {Input(VMU_WRITE_WAIT), Input(VMU_WRITE_WAIT), Input(VMU_WRITE_OK)},
         TransferOutcome::WriteError,
         18},
        {"a report without the tag",
         {Input(VMU_WRITE_WAIT), Input(VMU_WRITE_OK, 0, 0, 0, 0x00)},
         TransferOutcome::WriteError,
         9},
        {"a code other than written or wait",
         {Input(VMU_READ_WAIT)},
         TransferOutcome::WriteError,
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedChannel channel;
        channel.inputs.assign(c.answers.begin(), c.answers.end());
        // A short limit keeps the row that ends in silence from holding up the run.
        EXPECT_EQ(CardWriter(50ms).WriteCard(
                      channel, std::span<const std::uint8_t, kCardBytes>(card), [](unsigned) {}),
                  c.outcome);
        EXPECT_EQ(channel.written.size(), c.reportsSent);
    }
}

TEST(CardWriterTest, ConverterFaultsEndTheWriteAtTheirBlock) {
    const std::vector<std::uint8_t> card(kCardBytes, 0x33);
    const struct {
        const char* fault;
        TransferOutcome outcome;
    } cases[] = {
        {"refuse", TransferOutcome::WriteError},
        {"silent", TransferOutcome::WriteError},
        {"vanish", TransferOutcome::Disconnected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ModelChannel channel;
        ASSERT_TRUE(channel.Set(c.fault, "2"));
        unsigned lastBlock = 0;
        EXPECT_EQ(
            CardWriter(100ms).WriteCard(channel, std::span<const std::uint8_t, kCardBytes>(card),
                                        [&](unsigned block) { lastBlock = block; }),
            c.outcome);
        // Progress is told before the answer is in, so the block that failed is the last one
        // named.
        EXPECT_EQ(lastBlock, 2u);
        // Blocks already accepted stay written.
        EXPECT_EQ(channel.model.card()[1023], 0x33);
        // Offset 1024 is the first byte of block 2. It is still zero in the model, so a block that
        // was not accepted leaves no part of itself.
        EXPECT_EQ(channel.model.card()[1024], 0x00);
    }
}

}  // namespace

// A converter that answers a written block with wait reports, and only with them, for as long as
// `waitFor` lasts on `clock`, which each answer moves on by a millisecond; written blocks are
// acknowledged at once after that.
class WaitingChannel final : public hid::ReportChannel {
public:
    // The waiting time counts from construction, so the channel has to be made just before the
    // write, on the clock the writer also uses.
    WaitingChannel(NoPauses& clock, std::chrono::milliseconds waitFor)
        : clock_(clock), waitUntil_(clock.Now() + waitFor) {}
    bool Write(std::span<const std::uint8_t>) override { return true; }
    hid::ReadStatus Read(std::span<std::uint8_t> report) override {
        // Without this step the clock would stand still between answers, and the wait would end
        // neither by an acknowledgement nor by the limit.
        clock_.Advance(1ms);
        const CardReport input = Input(clock_.Now() < waitUntil_ ? VMU_WRITE_WAIT : VMU_WRITE_OK);
        std::ranges::copy(input, report.begin());
        return hid::ReadStatus::Received;
    }

private:
    // Held by reference: the clock must outlive the channel.
    NoPauses& clock_;
    clocks::Clock::TimePoint waitUntil_;
};

// Wait reports keep a block from going silent, but not for ever: a block that is not written
// within the silence limit ends the write; one written just within it does not.
TEST(CardWriterTest, WaitReportsEndTheWriteOnlyBeyondTheSilenceLimit) {
    const std::vector<std::uint8_t> card(kCardBytes, 0x11);
    const struct {
        std::chrono::milliseconds waits;
        TransferOutcome outcome;
        unsigned lastBlock;
    } cases[] = {
        {150ms, TransferOutcome::Finished, 255},  // block 0 waits 150 ms of its 200
        {250ms, TransferOutcome::WriteError, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waits.count());
        // A new clock for each case, so time spent in the first does not count in the second.
        NoPauses clock;
        WaitingChannel channel(clock, c.waits);
        unsigned lastBlock = 0;
        // The limit applies to each block and not to the whole write. In the first case 150 ms of
        // waiting and 255 more answers of a millisecond each come to over 400 ms, yet the write
        // finishes.
        EXPECT_EQ(CardWriter(200ms, clock)
                      .WriteCard(channel, std::span<const std::uint8_t, kCardBytes>(card),
                                 [&](unsigned block) { lastBlock = block; }),
                  c.outcome);
        EXPECT_EQ(lastBlock, c.lastBlock);
    }
}
