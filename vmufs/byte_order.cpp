#include "vmufs/byte_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include "vmufs/card_layout.h"

namespace vmufs {

namespace {

// A 16-bit field of a formatted card: where it is in flash order and what it holds.
struct Marker {
    std::size_t offset;
    std::uint16_t value;
};

constexpr std::size_t kRoot = kRootBlock * kBlockBytes;
constexpr std::size_t kFat = kFatBlock * kBlockBytes;

constexpr std::array kMarkers{
    Marker{kRoot + kRootFatBlock, kFatBlock},
    Marker{kRoot + kRootFatSize, kFatBlocks},
    Marker{kRoot + kRootDirectoryBlock, kDirectoryFirstBlock},
    Marker{kRoot + kRootDirectorySize, kDirectoryBlocks},
    Marker{kRoot + kRootUserBlocks, kUserBlocks},
    Marker{kFat + 2 * kFatBlock, kFatLast},
    Marker{kFat + 2 * kRootBlock, kFatLast},
};

// The byte at flash offset `offset` of an image held in `order`.
std::uint8_t ByteAt(std::span<const std::uint8_t> image, ByteOrder order, std::size_t offset) {
    return image[order == ByteOrder::Flash ? offset
                                           : (offset & ~std::size_t{3}) | (3 - offset % 4)];
}

int MarkersFound(std::span<const std::uint8_t> image, ByteOrder order) {
    return static_cast<int>(std::ranges::count_if(kMarkers, [&](const Marker& marker) {
        const unsigned value =
            ByteAt(image, order, marker.offset) | ByteAt(image, order, marker.offset + 1) << 8;
        return value == marker.value;
    }));
}

// Two groups of four bytes at `from` into `to` (which may be `from`): all eight bytes reversed,
// then the two halves put back in place.
inline void ReversePair(const std::uint8_t* from, std::uint8_t* to) {
    std::uint64_t groups;
    std::memcpy(&groups, from, 8);
    groups = std::rotl(__builtin_bswap64(groups), 32);
    std::memcpy(to, &groups, 8);
}

}  // namespace

const char* ByteOrderName(ByteOrder order) {
    return order == ByteOrder::Flash ? "flash" : "reversed";
}

void ReverseWordGroups(std::span<std::uint8_t> bytes) {
    ReverseWordGroups(bytes, bytes);
}

void ReverseWordGroups(std::span<const std::uint8_t> from, std::span<std::uint8_t> to) {
    // 64 bytes a step, whose eight pairs the compiler lays out in a row: fewer steps make the
    // loop several times faster, most of all in the sanitizer and fuzzing builds, which
    // instrument every step.
    const std::uint8_t* in = from.data();
    std::uint8_t* out = to.data();
    std::size_t i = 0;
    for (; i + 64 <= from.size(); i += 64) {
        for (std::size_t j = 0; j < 64; j += 8) ReversePair(in + i + j, out + i + j);
    }
    for (; i + 8 <= from.size(); i += 8) ReversePair(in + i, out + i);
    for (; i + 4 <= from.size(); i += 4) {
        const std::uint8_t group[4] = {in[i], in[i + 1], in[i + 2], in[i + 3]};
        std::copy(std::rbegin(group), std::rend(group), out + i);
    }
}

std::optional<ByteOrder> DetectByteOrder(std::span<const std::uint8_t> image) {
    if (image.size() != kImageBytes) return std::nullopt;
    const int flash = MarkersFound(image, ByteOrder::Flash);
    const int reversed = MarkersFound(image, ByteOrder::Reversed);
    if (flash == reversed) return std::nullopt;
    return flash > reversed ? ByteOrder::Flash : ByteOrder::Reversed;
}

}  // namespace vmufs
