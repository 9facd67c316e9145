/*
 * Checks the model behind the two application identities by feeding it output reports and
 * settings, then looking at its return values and at what the recording host collected. Acceptance
 * and effect are tested apart: a frame can be taken and still cause no move. Models are built
 * through MakeModel, and each needs a host that outlives its use.
 */
#include "sim/application_model.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "sim/tests/recording_host.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using test::RecordingHost;
using Moves = std::vector<RecordingHost::Move>;

// A report of `size` bytes that starts with `head` and is 0 after it.
Report Bytes(std::initializer_list<std::uint8_t> head, std::size_t size = 32) {
    Report report(head);
    // Growing fills with zeros; a head longer than `size` would be cut.
    report.resize(size);
    return report;
}

// The first word is the key and the rest are its arguments, so `words` must not be empty. The span
// points into the by-value vector and is valid only during the call.
bool Configure(DeviceModel& model, std::vector<std::string> words) {
    return model.Configure(words[0], std::span(words).subspan(1));
}

// `accepted` is the value OnOutputReport returns; `leaves` tells whether the host must see a move.
struct FrameCase {
    const char* what;
    Report report;
    bool accepted;
    bool leaves;
};

TEST(ApplicationModelTest, TakesFramesAndLeavesOnlyAfterMode30) {
    // The sum covers every byte before it, identifier included, low byte first: 05+04+01+30 = 3A,
    // and the model code frame adds up to 0x1D7, stored as D7 01. Apart from the wrong-sum case
    // the sums are right, so the other kind, the sizes and the foreign identifier are each tested
    // alone.
    const FrameCase cases[] = {
        {"mode 0x30", Bytes({0x05, 0x04, 0x01, 0x30, 0x3A, 0x00}), true, true},
        {"mode 0x42", Bytes({0x05, 0x04, 0x01, 0x42, 0x4C, 0x00}), true, false},
        {"mode 0x20", Bytes({0x05, 0x04, 0x01, 0x20, 0x2A, 0x00}), true, false},
        {"mode 0x41", Bytes({0x05, 0x04, 0x01, 0x41, 0x4B, 0x00}), true, false},
        {"model code", Bytes({0x05, 0x01, 0x07, 'K', 'T', 'R', '6', '1', '0', 'B', 0xD7, 0x01}),
         true, false},
        {"mode 0x30 with a wrong sum", Bytes({0x05, 0x04, 0x01, 0x30, 0x3B, 0x00}), true, false},
        {"mode 0x30 as another kind", Bytes({0x05, 0x01, 0x01, 0x30, 0x37, 0x00}), true, false},
        {"31 bytes", Bytes({0x05, 0x04, 0x01, 0x30, 0x3A, 0x00}, 31), false, false},
        {"64 bytes", Bytes({0x05, 0x04, 0x01, 0x30, 0x3A, 0x00}, 64), false, false},
        {"identifier 0x01", Bytes({0x01, 0x04, 0x01, 0x30, 0x36, 0x00}), false, false},
    };
    for (const FrameCase& c : cases) {
        for (Identity identity : {Identity::P3p4, Identity::X1upg}) {
            // A fresh host and model for each pair keep a move from one case out of the next.
            RecordingHost host;
            const auto model = MakeModel(identity, host);
            EXPECT_EQ(model->OnOutputReport(c.report), c.accepted) << c.what;
            const Moves expected =
                c.leaves ? Moves{{Identity::MsPad, ApplicationModel::kModeChangeDelay}} : Moves{};
            EXPECT_EQ(host.moves, expected) << c.what;
            EXPECT_TRUE(host.inputs.empty()) << c.what;
        }
    }
}

TEST(ApplicationModelTest, AfterMode30IdentityIsConfigurable) {
    RecordingHost host;
    const auto model = MakeModel(Identity::X1upg, host);
    ASSERT_TRUE(Configure(*model, {"after-mode30", "mspad-028e"}));
    // The refused name must leave the earlier setting in force, which the move to MsPad028e below
    // confirms.
    EXPECT_FALSE(Configure(*model, {"after-mode30", "gamepad"}));
    EXPECT_TRUE(model->OnOutputReport(Bytes({0x05, 0x04, 0x01, 0x30, 0x3A, 0x00})));
    EXPECT_EQ(host.moves, (Moves{{Identity::MsPad028e, ApplicationModel::kModeChangeDelay}}));
}

TEST(ApplicationModelTest, SpontaneousReportsCarryByte4AndChange) {
    RecordingHost host;
    const auto model = MakeModel(Identity::P3p4, host);

    const auto first = model->SpontaneousReport();
    const auto second = model->SpontaneousReport();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 64u);
    EXPECT_EQ((*first)[0], 0x01);
    EXPECT_EQ((*first)[4], 0x00);
    // Two reports in a row must differ even though no setting changed between them.
    EXPECT_NE(*first, *second);

    for (const auto& [text, value] : {std::pair{"0xC5", 0xC5}, std::pair{"200", 200}}) {
        ASSERT_TRUE(Configure(*model, {"byte4", text})) << text;
        EXPECT_EQ((*model->SpontaneousReport())[4], value) << text;
    }
    // 256 and 0x100 are the same value, one past what a byte holds, in both notations.
    for (const char* bad : {"256", "0x100", "abc", ""}) {
        EXPECT_FALSE(Configure(*model, {"byte4", bad})) << bad;
    }
    EXPECT_FALSE(Configure(*model, {"byte4"}));
    EXPECT_FALSE(Configure(*model, {"drop", "3"}));
    // Still 200, the last accepted value: none of the refused settings altered it.
    EXPECT_EQ((*model->SpontaneousReport())[4], 200);
    // Spontaneous reports are handed back to the caller and do not pass through the host.
    EXPECT_TRUE(host.inputs.empty());
}

}  // namespace
}  // namespace sim
