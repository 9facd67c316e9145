// The USB identities under which the converter, and the controller it presents, appear.
#pragma once

#include <cstdint>

namespace hid {

struct VidPid {
    std::uint16_t vendor;
    std::uint16_t product;
    friend constexpr bool operator==(VidPid, VidPid) = default;
};

inline constexpr VidPid VIDPID_P3P4{0x0C12, 0x0BF6};     // application, "P3P4" family
inline constexpr VidPid X1_UPGB_VIDPID{0x0C12, 0x1CF7};  // application with upgrade interface
inline constexpr VidPid VIDPID_LDROM{0x0416, 0x3F00};    // boot loader (ISP protocol)
inline constexpr VidPid VIDPID_MS_PAD{0x045E, 0x02D1};   // Microsoft controller mode
inline constexpr VidPid VIDPID_VMU{0x0C12, 0x0BF7};      // function-setting mode (memory card)

// The converter's own identities, which its udev rule grants the user at the desktop; the
// Microsoft controller identities are not the converter's.
inline constexpr VidPid CONVERTER_IDENTITIES[] = {VIDPID_P3P4, X1_UPGB_VIDPID, VIDPID_VMU,
                                                  VIDPID_LDROM};

// A request for VIDPID_MS_PAD also accepts these two products of the same vendor.
inline constexpr std::uint16_t MS_PAD_ALT_02FF = 0x02FF;
inline constexpr std::uint16_t MS_PAD_ALT_028E = 0x028E;

}  // namespace hid
