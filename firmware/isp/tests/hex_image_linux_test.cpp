// The HEX reader against a file that never ends: a FIFO that the test feeds for as long as the
// reader reads. A reader that stops at its limits closes the FIFO, and the feeding ends there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

#include "firmware/isp/hex_image.h"
#include "testing/work_folder.h"

namespace firmware {
namespace {

constexpr std::uintmax_t kMiB = 1024 * 1024;

// Writes `chunk` into the FIFO `path` again and again, until the reader has closed it or
// `offered` bytes are in; how many went in.
std::uintmax_t Feed(const char* path, const std::string& chunk, std::uintmax_t offered) {
    const int fifo = open(path, O_WRONLY | O_CLOEXEC);  // once the reader has opened it
    std::uintmax_t fed = 0;
    while (fifo >= 0 && fed < offered) {
        const ssize_t written = write(fifo, chunk.data(), chunk.size());
        if (written < 0) break;  // EPIPE: the reader has closed it
        fed += static_cast<std::uintmax_t>(written);
    }
    if (fifo >= 0) close(fifo);
    return fed;
}

TEST(HexReaderLimitsTest, NeitherALongLineNorALargeFileIsReadToItsEnd) {
    std::signal(SIGPIPE, SIG_IGN);  // a write after the reader has gone fails instead
    const WorkFolder folder;
    std::string records;
    for (int i = 0; i < 341; ++i) records += ":0000000000\n";  // records of no bytes
    const struct {
        const char* what;
        std::string chunk;
        const char* error;
        std::uintmax_t mostFed;  // what the reader took, with the FIFO's and its own buffers
    } cases[] = {
        {"one endless line", std::string(4096, 'x'), "longer than 1023 characters", kMiB},
        {"endless records", records, "the file goes on beyond 8 MiB", kMaxHexFileBytes + kMiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkfifo("endless.hex", 0600), 0);
        std::uintmax_t fed = 0;
        std::thread feeder([&] { fed = Feed("endless.hex", c.chunk, 4 * kMaxHexFileBytes); });
        const HexImage image = ReadHexImage("endless.hex", job::NullLog(), SkippedLines::Quiet);
        feeder.join();
        EXPECT_EQ(image.status, HexImage::Status::Unreadable);
        EXPECT_EQ(image.error, c.error);
        EXPECT_LE(fed, c.mostFed);
        std::filesystem::remove("endless.hex");
    }
}

}  // namespace
}  // namespace firmware
