// The shipped udev rule grants access to the converter's identities and to nothing else.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "hid/device_ids.h"

namespace {

// Sorts the lines of the file at `path`: blank lines and comments are skipped, whole-line matches
// become (vendor, product) pairs, and the rest go to `problems`. A file that cannot be opened
// gives an empty set and no problems, so only the caller's comparison of identities catches it.
std::set<std::pair<unsigned, unsigned>> RuleIdentities(const std::string& path,
                                                       std::vector<std::string>& problems) {
    std::ifstream file(path);
    std::set<std::pair<unsigned, unsigned>> identities;
    const std::regex rule(
        R"re(^SUBSYSTEM=="hidraw", ATTRS\{idVendor\}=="([0-9a-f]{4})", ATTRS\{idProduct\}=="([0-9a-f]{4})", TAG\+="uaccess"$)re");
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line.front() == '#') continue;
        std::smatch match;
        if (!std::regex_match(line, match, rule)) {
            problems.push_back(line);
            continue;
        }
        // The pattern admits exactly four hex digits, so std::stoul cannot throw here; "0416"
        // becomes 0x0416.
        identities.insert({std::stoul(match[1], nullptr, 16), std::stoul(match[2], nullptr, 16)});
    }
    return identities;
}

TEST(UdevRulesTest, GrantsSeatAccessToExactlyTheConvertersIdentities) {
    const std::string path = TESSEL_UDEV_RULES;
    const std::string name = path.substr(path.rfind('/') + 1);
    // udev takes rule files in name order, so the tag must be set earlier: a "70-" prefix gives 70
    // and passes.
    EXPECT_LT(std::stoi(name.substr(0, 2)), 73) << "uaccess is applied by 73-seat-late.rules";

    std::vector<std::string> problems;
    const auto identities = RuleIdentities(path, problems);
    // The streamed message is evaluated only on failure, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(problems.empty()) << "not a plain uaccess rule: " << problems.front();
    std::set<std::pair<unsigned, unsigned>> ours;
    for (const hid::VidPid id : hid::CONVERTER_IDENTITIES) ours.insert({id.vendor, id.product});
    EXPECT_EQ(ours.size(), 4u);
    EXPECT_EQ(identities, ours);
    // Compares the vendor alone, whatever the product.
    for (const auto& [vendor, product] : identities) {
        EXPECT_NE(vendor, hid::VIDPID_MS_PAD.vendor)
            << "the Microsoft controller identities are not ours";
    }
}

}  // namespace
