#include <gtest/gtest.h>

#include "sim/device_model.h"
#include "sim/tests/recording_host.h"

namespace sim {
namespace {

using test::RecordingHost;

struct IdentityCase {
    Identity identity;
    bool takesIspPacket;  // 0x00 + a 64-byte sync packet
    bool takesAppFrame;   // a 32-byte mode frame
    bool answers;         // the ISP packet draws an answer
    bool streams;         // sends reports of its own accord
};

TEST(MakeModelTest, EachIdentityGetsItsBehaviour) {
    Report ispPacket(65, 0);
    ispPacket[1] = 0xA4;
    ispPacket[5] = 1;
    Report appFrame = {0x05, 0x04, 0x01, 0x42, 0x4C, 0x00};
    appFrame.resize(32);

    const IdentityCase cases[] = {
        {Identity::Ldrom, true, false, true, false},
        {Identity::P3p4, false, true, false, true},
        {Identity::X1upg, false, true, false, true},
        {Identity::MsPad, false, false, false, false},
        {Identity::MsPad02ff, false, false, false, false},
        {Identity::MsPad028e, false, false, false, false},
        // Takes 65-byte reports only; one without the card tag draws no answer.
        {Identity::Vmu, true, false, false, false},
    };
    for (const IdentityCase& c : cases) {
        const auto name = InfoOf(c.identity).name;
        RecordingHost host;
        const auto model = MakeModel(c.identity, host);
        ASSERT_NE(model, nullptr) << name;
        EXPECT_EQ(model->OnOutputReport(ispPacket), c.takesIspPacket) << name;
        EXPECT_EQ(host.inputs.size(), c.answers ? 1u : 0u) << name;
        EXPECT_EQ(model->OnOutputReport(appFrame), c.takesAppFrame) << name;
        EXPECT_EQ(model->SpontaneousReport().has_value(), c.streams) << name;
        EXPECT_TRUE(host.moves.empty()) << name;
    }

    RecordingHost host;
    EXPECT_EQ(MakeModel(Identity::None, host), nullptr);
}

}  // namespace
}  // namespace sim
