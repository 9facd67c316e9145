// The Intel HEX reader over any file content.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/isp/hex_image.h"
#include "fuzz/fuzz_check.h"

namespace {

// The reader takes a path: the input is put in one in-memory file, reopened by its name.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("tmp.hex", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {}
    bool Fill(const std::uint8_t* data, std::size_t size) const {
        if (fd_ < 0 || ftruncate(fd_, 0) != 0) return false;
        return pwrite(fd_, data, size, 0) == static_cast<ssize_t>(size);
    }
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile file;
    FUZZ_CHECK(file.Fill(data, size));

    const firmware::HexImage image = firmware::ReadHexImage(file.path(), job::NullLog());
    switch (image.status) {
        case firmware::HexImage::Status::Ok:
            FUZZ_CHECK(image.bytes.size() <= firmware::kMaxImageSize);
            // Every data byte takes two characters of the file.
            FUZZ_CHECK(image.bytes.size() * 2 <= size);
            break;
        case firmware::HexImage::Status::Unreadable:
            FUZZ_CHECK(image.line >= 1);
            FUZZ_CHECK(!image.error.empty());
            break;
        case firmware::HexImage::Status::CannotOpen:
            FUZZ_CHECK(false);  // the file is there
    }
    return 0;
}
