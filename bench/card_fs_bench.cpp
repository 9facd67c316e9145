// Listing and checking a whole card with the card file system, against one pass of reading the
// 128 KiB card file. The card is full: a game and data saves with icons and Shift-JIS text over
// all 200 user blocks, so that every save's chain is followed and every data save's CRC is
// worked out.
// Run: card_fs_bench [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "testing/card_builder.h"
#include "vmufs/card.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> FullCard() {
    cardtest::CardBuilder card;
    cardtest::SavePlan game;
    game.name = "MINIGAME";
    game.game = true;
    game.blocks = 40;
    card.Add(game);
    for (int i = 0; i < 32; ++i) {
        cardtest::SavePlan save;
        save.name = "SAVE" + std::to_string(i);
        save.blocks = 5;
        save.icons = 1 + i % 3;
        save.seed = static_cast<std::uint8_t>(i);
        save.description = "\x83\x5C\x83\x6A\x83\x62\x83\x4E \x83\x5A\x81\x5B\x83\x75";
        card.Add(save);
    }
    return card.image(true);
}

// One read of the card file: open, 131,072 bytes into memory, close.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes(vmufs::kImageBytes);
    std::ifstream stream(file, std::ios::binary);
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

template <typename Work>
double BestMicroseconds(int runs, Work work) {
    double best = 1e12;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        work();
        best =
            std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::vector<std::uint8_t> image = FullCard();
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "card_fs_bench.dcm";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    std::size_t sink = 0;
    const double read = BestMicroseconds(runs, [&] { sink += ReadFile(file).back(); });
    const double list = BestMicroseconds(runs, [&] {
        const vmufs::Card card = vmufs::Card::Read(image, vmufs::ByteOrder::Reversed);
        sink += card.saves().size();
        if (!card.Passes() || card.freeBlocks() != 0) {
            std::fprintf(stderr, "card_fs_bench: the full card did not pass its check\n");
            std::exit(1);
        }
    });
    std::filesystem::remove(file);
    std::printf(
        "list and check a full card (33 saves): %.1f us, read the card file: %.1f us, "
        "ratio %.2f (best of %d; %zu)\n",
        list, read, list / read, runs, sink % 2);
    return 0;
}
