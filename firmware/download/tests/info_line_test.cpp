#include "firmware/download/info_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace firmware;

struct Case {
    const char* why;
    std::string line;
    std::optional<std::string> version;
    std::optional<std::uint32_t> checksum;
    std::optional<std::string> firmware;
};

TEST(ParseInfoLine, FieldsAreRecognisedByContentInOrder) {
    using std::nullopt;
    const Case cases[] = {
        {"the documented example", "V1.05,0x3A7C,fw_105.hex", "V1.05", 0x3A7C, "fw_105.hex"},
        {"version kept whole", "ver2.0,0x00FF,x.hex", "ver2.0", 0x00FF, "x.hex"},
        {"any order, either case of v", "0xBEEF,V3,x.HEX", "V3", 0xBEEF, "x.HEX"},
        {"firmware ends the scan", "V1,x.Hex,0x1234", "V1", nullopt, "x.Hex"},
        {"digits stop at the field's end", "V1,0x12,x.hex", "V1", 0x12, "x.hex"},
        {"no firmware field", "V1,0x1234", "V1", 0x1234, nullopt},
        {"empty fields skipped", "V1,,0x1234,,x.hex", "V1", 0x1234, "x.hex"},
        {"line feed stays in the last field", "V1,0x1234,x.hex\n", "V1", 0x1234, "x.hex\n"},
        {"CR LF stays in the last field", "V1,0x1234,x.hex\r\n", "V1", 0x1234, "x.hex\r\n"},
        {"later fields replace earlier ones", "V1,0x1111,V2,0x2222,a.hex", "V2", 0x2222, "a.hex"},
        {"lower-case v and hex digits", "v2,0xab,b.hex", "v2", 0xAB, "b.hex"},
        {"at most four digits", "V1,0X12345,x.hex", "V1", 0x1234, "x.hex"},
        {"digits counted from the third character", "V1, 0x1234,x.hex", "V1", nullopt, "x.hex"},
        {"no digits leave the checksum as it was", "V1,0x1234,0xZZ,x.hex", "V1", 0x1234, "x.hex"},
        {"spaces belong to fields", "V1 ,fw 1.hex ", "V1 ", nullopt, "fw 1.hex "},
        {"long version cut to 11", "V1234567890123,x.hex", "V1234567890", nullopt, "x.hex"},
        {"version test comes first", "V1.hex", "V1.hex", nullopt, nullopt},
        {"checksum test comes before firmware", "0x1234.hex", nullopt, 0x1234, nullopt},
        {"only three spellings of .hex", "V1,x.hEx", "V1", nullopt, nullopt},
        {"firmware may come first", "x.hex,V2,0x1234", nullopt, nullopt, "x.hex"},
        {"empty line", "", nullopt, nullopt, nullopt},
        {"commas only", ",,,", nullopt, nullopt, nullopt},
        {"only 511 characters are read", "V1," + std::string(508, 'a') + ",x.hex", "V1", nullopt,
         nullopt},
        {"a field cut at 511 characters", std::string(505, 'a') + ",x.hex", nullopt, nullopt,
         "x.hex"},
    };
    for (const Case& c : cases) {
        const InfoFields fields = ParseInfoLine(c.line);
        EXPECT_EQ(fields.version, c.version) << c.why;
        EXPECT_EQ(fields.checksum, c.checksum) << c.why;
        EXPECT_EQ(fields.firmware, c.firmware) << c.why;
    }
}

std::optional<std::string> FirstLineOf(const std::string& content) {
    std::istringstream file(content);
    return ReadInfoLine(file);
}

TEST(ReadInfoLine, ReadsOnlyTheFirstLineUpTo511Characters) {
    EXPECT_EQ(FirstLineOf("V1,x.hex\nV2,y.hex\n"), "V1,x.hex\n");
    EXPECT_EQ(FirstLineOf("V1,x.hex"), "V1,x.hex");
    EXPECT_EQ(FirstLineOf(std::string("V1,x\0.hex\n", 10)), std::string("V1,x\0.hex\n", 10));
    EXPECT_EQ(FirstLineOf(std::string(600, 'a')), std::string(511, 'a'));
    EXPECT_EQ(FirstLineOf("\n"), "\n");
    EXPECT_EQ(FirstLineOf(""), std::nullopt);
}

}  // namespace
