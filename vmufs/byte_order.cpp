#include "vmufs/byte_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

}  // namespace

const char* ByteOrderName(ByteOrder order) {
    return order == ByteOrder::Flash ? "flash" : "reversed";
}

void ReverseWordGroups(std::span<std::uint8_t> bytes) {
    // Two groups at a time: all eight bytes reversed, then the two halves put back in place.
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t groups;
        std::memcpy(&groups, bytes.data() + i, 8);
        groups = std::rotl(__builtin_bswap64(groups), 32);
        std::memcpy(bytes.data() + i, &groups, 8);
    }
    for (; i + 4 <= bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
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
