/*
 * Checks how hid::ParseReportLayout turns a HID report descriptor into input and output lengths in
 * bytes and a flag for numbered reports. The simulator's descriptors give the shapes of whole
 * interfaces, while two short hand-built ones cover saved item state, long items and a cut-off
 * end. The tests share no state and open no device.
 */
#include "hid/report_descriptor.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/identity.h"

namespace {

TEST(ReportDescriptorTest, LengthsAndNumberingOfTheConverterIdentities) {
    struct Case {
        sim::Identity identity;
        bool numbered;
        std::size_t input;
        std::size_t output;
    };
    const Case cases[] = {
        {sim::Identity::Ldrom, false, 64, 64},
        {sim::Identity::Vmu, false, 64, 64},
        {sim::Identity::P3p4, true, 63, 31},  // 64 in and 32 out with the identifier
        {sim::Identity::MsPad, false, 15, 0},
    };
    for (const Case& c : cases) {
        const hid::ReportLayout layout =
            hid::ParseReportLayout(sim::InfoOf(c.identity).reportDescriptor);
        EXPECT_EQ(layout.numbered, c.numbered) << sim::InfoOf(c.identity).name;
        EXPECT_EQ(layout.inputBytes, c.input) << sim::InfoOf(c.identity).name;
        EXPECT_EQ(layout.outputBytes, c.output) << sim::InfoOf(c.identity).name;
    }
}

TEST(ReportDescriptorTest, PushPopAndLongItemsDoNotDisturbTheCount) {
    const std::vector<std::uint8_t> descriptor = {
        0x75, 0x08, 0x95, 0x04,              // 4 bytes
        0xA4,                                // Push
        0x95, 0x10,                          // 16 bytes, discarded by Pop
        0xB4,                                // Pop
        0xFE, 0x02, 0x00, 0xAA, 0xBB,        // a long item with two data bytes
        0x81, 0x02,                          // Input: 4 bytes
        0x75, 0x01, 0x95, 0x03, 0x91, 0x02,  // Output: 3 bits round up to 1 byte
    };
    const hid::ReportLayout layout = hid::ParseReportLayout(descriptor);
    EXPECT_FALSE(layout.numbered);
    // Size 8 times count 4 is 32 bits; had Pop not restored the count, 8 times 16 would give 16
    // bytes.
    EXPECT_EQ(layout.inputBytes, 4u);
    EXPECT_EQ(layout.outputBytes, 1u);
}

TEST(ReportDescriptorTest, TruncatedDescriptorStopsWithoutReadingPastTheEnd) {
    // The last item, 0x27, announces four data bytes but only one follows. The Input item before
    // it has already counted 8 times 2 bits, so those 2 bytes must survive the stop.
    const std::vector<std::uint8_t> descriptor = {0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0x27, 0xFF};
    EXPECT_EQ(hid::ParseReportLayout(descriptor).inputBytes, 2u);
}

}  // namespace
