// The identities under which the virtual converter can appear, with what the host sees of each.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hid/device_ids.h"

namespace sim {

enum class Identity { None, Ldrom, P3p4, X1upg, MsPad, MsPad02ff, MsPad028e, Vmu };

struct IdentityInfo {
    std::string_view name;  // as written on the command line: "ldrom", "mspad-02ff", ...
    hid::VidPid id;
    std::string_view product;  // the USB product string
    // The interface's HID report descriptor; the transport derives report lengths from it.
    std::vector<std::uint8_t> reportDescriptor;
};

// Identity::None has no info: it stands for "unplugged".
const IdentityInfo& InfoOf(Identity identity);
std::optional<Identity> ParseIdentity(std::string_view name);

// The descriptor of an unrelated HID interface of another vendor (a keyboard).
const std::vector<std::uint8_t>& ForeignKeyboardDescriptor();

}  // namespace sim
