// Runs every kept input of one fuzz target through its entry point: the seed corpus, and the
// inputs that once made it fail (regressions/<target>/, each named for the fault it found).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsIn(const fs::path& folder) {
    std::vector<fs::path> inputs;
    if (!fs::is_directory(folder)) return inputs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    return inputs;
}

void Replay(const fs::path& input) {
    SCOPED_TRACE(input.string());
    std::ifstream file(input, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
}

TEST(FuzzInputs, SeedCorpusRunsClean) {
    const std::vector<fs::path> inputs = InputsIn(TESSEL_FUZZ_CORPUS);
    ASSERT_FALSE(inputs.empty()) << "no seeds in " << TESSEL_FUZZ_CORPUS;
    for (const fs::path& input : inputs) Replay(input);
}

TEST(FuzzInputs, RegressionsRunClean) {
    for (const fs::path& input : InputsIn(TESSEL_FUZZ_REGRESSIONS)) Replay(input);
}

}  // namespace
