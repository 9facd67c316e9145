/*
 * Plays the host against the converter model in one process: a test builds raw 65-byte output
 * reports, passes them to the model and checks the reports that come back. The fixture owns a
 * temporary card file, a recording host and a model wired to that host. Send passes one report and
 * drains the recorder, so its result belongs to that report alone, and SendBlock does the same for
 * the nine reports of a block. Options are set before the exchange they should affect, and stored
 * blocks are checked in memory and in the file.
 */
#include "sim/vmu_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "sim/model_util.h"
#include "sim/tests/recording_host.h"

namespace sim {
namespace {

using test::RecordingHost;

constexpr std::size_t kBlock = VmuModel::kBlockBytes;

// Output reports as the host writes them: identifier 0, tag, code, two header bytes, payload.
Report Output(std::uint8_t code, std::uint8_t byte3, std::uint8_t byte4,
              std::span<const std::uint8_t> payload = {}) {
    // The identifier shifts everything by one, so byte3 and byte4 are the model's packet bytes 2
    // and 3. They hold the running sum, low byte first, while read requests and write report 0 put
    // the block number in byte4. The payload may have at most 60 bytes, since 5 + 60 fills the
    // report.
    Report report(65, 0);
    report[1] = 0xF0;
    report[2] = code;
    report[3] = byte3;
    report[4] = byte4;
    std::ranges::copy(payload, report.begin() + 5);
    return report;
}

// The nine write reports of one block, with the running sums a correct host sends.
std::vector<Report> WriteBlock(std::uint8_t block, std::span<const std::uint8_t> data) {
    std::vector<Report> reports;
    unsigned sum = 0;
    for (std::uint8_t k = 0; k < 9; ++k) {
        const auto payload = data.subspan(60u * k, k < 8 ? 60 : 32);
        // The sum runs on across the reports and is cut to 16 bits only when sent. For a block of
        // 0xFF bytes it is 76500 after report 4, which goes out as 10964, bytes 0xD4 and 0x2A.
        sum = std::accumulate(payload.begin(), payload.end(), sum);
        reports.push_back(k == 0 ? Output(0, 0, block, payload)
                                 : Output(k, sum & 0xFF, (sum >> 8) & 0xFF, payload));
    }
    return reports;
}

std::vector<std::uint8_t> Codes(const std::vector<RecordingHost::Input>& inputs) {
    std::vector<std::uint8_t> codes;
    // Untagged reports become 0, so that their places show in the expected lists; their own code
    // byte would pass for the next data report.
    for (const auto& input : inputs) codes.push_back(input.report[0] == 0xF0 ? input.report[1] : 0);
    return codes;
}

class VmuModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("vmu_model_test_" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".bin");
        // A file left at this path would be loaded in place of a blank card.
        std::filesystem::remove(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }

    bool Set(const std::string& key, const std::string& value) {
        const std::string args[] = {value};
        return model_.Configure(key, args);
    }
    std::vector<RecordingHost::Input> Send(const Report& report) {
        EXPECT_TRUE(model_.OnOutputReport(report));
        return host_.TakeInputs();
    }
    std::vector<RecordingHost::Input> SendBlock(std::uint8_t block,
                                                std::span<const std::uint8_t> data) {
        std::vector<RecordingHost::Input> answers;
        for (const Report& report : WriteBlock(block, data)) {
            for (auto& answer : Send(report)) answers.push_back(std::move(answer));
        }
        return answers;
    }

    std::filesystem::path path_;
    // Must stay declared before the model, which binds a reference to it on construction.
    RecordingHost host_;
    VmuModel model_{host_};
};

TEST_F(VmuModelTest, CardFileIsCreatedBlankOrLoaded) {
    ASSERT_TRUE(Set("card", path_.string()));
    EXPECT_EQ(std::filesystem::file_size(path_), VmuModel::kCardBytes);
    EXPECT_EQ(model_.card(), std::vector<std::uint8_t>(VmuModel::kCardBytes, 0));

    std::vector<std::uint8_t> card(VmuModel::kCardBytes);
    std::iota(card.begin(), card.end(), 7);
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the model loads it.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(card.data()),
               static_cast<std::streamsize>(card.size()));
    ASSERT_TRUE(Set("card", path_.string()));
    EXPECT_EQ(model_.card(), card);
    EXPECT_FALSE(Set("card", "/nonexistent-folder/card.bin"));
}

TEST_F(VmuModelTest, ReadAnswersNineReportsWithRunningSums) {
    std::vector<std::uint8_t> card(VmuModel::kCardBytes);
    std::iota(card.begin(), card.end(), 0);
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(card.data()),
               static_cast<std::streamsize>(card.size()));
    ASSERT_TRUE(Set("card", path_.string()));
    ASSERT_TRUE(Set("read-waits", "2"));
    ASSERT_TRUE(Set("untagged", "1"));

    const auto answers = Send(Output(0x80, 0, 200));
    // Two waits, then nine data reports with one untagged report after each: 2 + 9 * 2 = 20
    // answers.
    ASSERT_EQ(Codes(answers),
              (std::vector<std::uint8_t>{0x8F, 0x8F, 0x80, 0, 0x81, 0, 0x82, 0, 0x83, 0,
                                         0x84, 0,    0x85, 0, 0x86, 0, 0x87, 0, 0x88, 0}));
    std::vector<std::uint8_t> received;
    unsigned sum = 0;
    for (const auto& answer : answers) {
        const Report& r = answer.report;
        ASSERT_EQ(r.size(), 64u);
        if (r[0] != 0xF0 || r[1] == 0x8F) continue;
        const std::size_t k = r[1] - 0x80u;
        const std::size_t length = k < 8 ? 60 : 32;
        sum = std::accumulate(r.begin() + 4, r.begin() + 4 + static_cast<long>(length), sum);
        // Report 0 has the block number in these bytes, yet its payload is already part of the sum
        // that report 1 carries.
        if (k > 0) {
            EXPECT_EQ(GetLe16(r, 2), sum & 0xFFFF) << "report " << k;
        }
        received.insert(received.end(), r.begin() + 4, r.begin() + 4 + static_cast<long>(length));
    }
    EXPECT_TRUE(std::equal(received.begin(), received.end(), card.begin() + 200 * kBlock));
    EXPECT_EQ(received.size(), kBlock);
    EXPECT_TRUE(Send(Output(0x89, 0, 200)).empty());  // the acknowledgement draws nothing
}

TEST_F(VmuModelTest, WrittenBlockIsStoredInTheCardFile) {
    ASSERT_TRUE(Set("card", path_.string()));
    ASSERT_TRUE(Set("write-waits", "3"));
    std::vector<std::uint8_t> data(kBlock, 0xFF);  // sums that wrap
    // Nothing comes back until the ninth report, whose sum of 512 * 255 = 130560 is carried as
    // 0xFE00.
    EXPECT_EQ(Codes(SendBlock(17, data)), (std::vector<std::uint8_t>{0x0F, 0x0F, 0x0F, 0x0A}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), model_.card().begin() + 17 * kBlock));
    std::ifstream file(path_, std::ios::binary);
    std::vector<char> stored(VmuModel::kCardBytes);
    file.read(stored.data(), static_cast<std::streamsize>(stored.size()));
    EXPECT_EQ(static_cast<std::uint8_t>(stored[17 * kBlock]), 0xFF);
    // This is the last byte of block 16, which the write must leave alone.
    EXPECT_EQ(stored[17 * kBlock - 1], 0);
}

TEST_F(VmuModelTest, WriteWithAWrongSumOrOrderIsRefused) {
    std::vector<std::uint8_t> data(kBlock, 0x01);
    auto reports = WriteBlock(3, data);
    // The sum at this point is 5 * 60 = 300, or 0x012C; flipping its lowest bit sends 0x012D.
    reports[4][3] ^= 1;  // sum of report 4
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_TRUE(Send(reports[i]).empty());
    EXPECT_EQ(Codes(Send(reports.back())).back(), VmuModel::kWriteRefused);

    reports = WriteBlock(3, data);
    // Report 3 now arrives where report 2 is due, and one break in the order is enough to refuse
    // the block.
    std::swap(reports[2], reports[3]);
    std::vector<std::uint8_t> last;
    // Each pass overwrites last, so it ends with the answers to the ninth report, the only ones
    // that are not empty.
    for (const Report& report : reports) last = Codes(Send(report));
    EXPECT_EQ(last.back(), VmuModel::kWriteRefused);
    EXPECT_EQ(model_.card(), std::vector<std::uint8_t>(VmuModel::kCardBytes, 0));
}

TEST_F(VmuModelTest, FaultsFireOnceAtTheirBlock) {
    const std::vector<std::uint8_t> zeros(kBlock, 0);
    struct Case {
        const char* fault;
        bool read;  // the read direction, else the write
        std::vector<std::uint8_t> codes;
        bool vanished;
    };
    const std::vector<std::uint8_t> readCodes = {0x8F, 0x80, 0x81, 0x82, 0x83,
                                                 0x84, 0x85, 0x86, 0x87, 0x88};
    const std::vector<std::uint8_t> kWritten = {0x0F, 0x0A};
    // With badcode, report 1 comes as 0x82, so that code appears twice and 0x81 is missing. A
    // refused write still gets its wait report first.
    const Case cases[] = {
        {"badcode", true, {0x8F, 0x80, 0x82, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}, false},
        {"silent", true, {}, false},
        {"vanish", true, {}, true},
        {"refuse", false, {0x0F, VmuModel::kWriteRefused}, false},
        {"silent", false, {}, false},
        {"vanish", false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (c.read ? " read" : " write"));
        ASSERT_TRUE(Set(c.fault, "9"));
        // Block 8 shows that a fault armed for block 9 leaves other blocks alone. Block 9 is then
        // used twice, because the second exchange must be normal again.
        const auto other = c.read ? Send(Output(0x80, 0, 8)) : SendBlock(8, zeros);
        EXPECT_EQ(Codes(other), c.read ? readCodes : kWritten);
        const auto answers = c.read ? Send(Output(0x80, 0, 9)) : SendBlock(9, zeros);
        EXPECT_EQ(Codes(answers), c.codes);
        EXPECT_EQ(!host_.moves.empty(), c.vanished);
        // Cleared so that a move in this case does not count in the next.
        host_.moves.clear();
        const auto again = c.read ? Send(Output(0x80, 0, 9)) : SendBlock(9, zeros);
        EXPECT_EQ(Codes(again), c.read ? readCodes : kWritten);
    }

    ASSERT_TRUE(Set("badsum", "255"));
    const auto answers = Send(Output(0x80, 0, 255));
    EXPECT_EQ(GetLe16(answers.back().report, 2), 1);  // a zero block sums to 0
    EXPECT_FALSE(Set("badsum", "256"));
    EXPECT_FALSE(Set("explode", "3"));
}

}  // namespace
}  // namespace sim
