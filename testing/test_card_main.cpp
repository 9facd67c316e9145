// Writes a memory-card image built by the card builder, for tests that are not C++ programs
// (the window tests that drive a program from outside).
// Usage: tessel-test-card FILE [NAME:BLOCKS:SEED ...]
// FILE gets a formatted card with one data save for each argument, in the wire's byte order (as
// .dcm files and tessel-sim's card files hold it).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "testing/card_builder.h"

namespace {

constexpr char kUsage[] = "usage: tessel-test-card FILE [NAME:BLOCKS:SEED ...]\n";
constexpr char kHelp[] =
    "Writes FILE: a formatted memory card with a data save for each NAME:BLOCKS:SEED (named\n"
    "NAME, of 1 to 200 blocks, its bytes made from SEED, 0 to 255), in the order the converter\n"
    "sends a card (as .dcm files hold it).\n";

// "NAME:BLOCKS:SEED" as a data save, or nothing when it is not one.
bool ParseSave(const std::string& text, cardtest::SavePlan& plan) {
    const std::size_t first = text.find(':');
    const std::size_t second = text.find(':', first == std::string::npos ? first : first + 1);
    if (first == 0 || first == std::string::npos || second == std::string::npos) return false;
    char* end = nullptr;
    const unsigned long blocks = std::strtoul(text.c_str() + first + 1, &end, 10);
    if (end != text.c_str() + second || blocks == 0 || blocks > 200) return false;
    const unsigned long seed = std::strtoul(text.c_str() + second + 1, &end, 10);
    if (*end != '\0' || seed > 255) return false;
    plan = cardtest::DataSave(text.substr(0, first), blocks, static_cast<std::uint8_t>(seed));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s%s", kUsage, kHelp);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // A file name cannot start with '-': it is an option this program does not know.
    if (argc < 2 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    cardtest::CardBuilder card;
    for (int i = 2; i < argc; ++i) {
        cardtest::SavePlan plan;
        if (!ParseSave(argv[i], plan)) {
            std::fprintf(stderr, "tessel-test-card: not NAME:BLOCKS:SEED: %s\n", argv[i]);
            return 2;
        }
        card.Add(plan);
    }
    const std::vector<std::uint8_t> image = card.image(true);
    std::ofstream file(argv[1], std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    if (!file.flush()) {
        std::fprintf(stderr, "tessel-test-card: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
