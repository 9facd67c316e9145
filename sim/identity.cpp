#include "sim/identity.h"

#include <array>

namespace sim {

namespace {

// Vendor-defined page, no report identifiers: 64 bytes in, 64 bytes out. The boot loader and
// the function-setting mode use this shape.
const std::vector<std::uint8_t> kPlain64Descriptor = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor defined 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

// The application side: input report 0x01 of 63 bytes (64 with its identifier) and output
// report 0x05 of 31 bytes (32 with its identifier).
const std::vector<std::uint8_t> kApplicationDescriptor = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x05,        // Usage (Game Pad)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID (1)
    0x06, 0x00, 0xFF,  //   Usage Page (vendor defined 0xFF00)
    0x09, 0x01,        //   Usage (1)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x3F,        //   Report Count (63)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x85, 0x05,        //   Report ID (5)
    0x09, 0x02,        //   Usage (2)
    0x95, 0x1F,        //   Report Count (31)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

// The Microsoft controller identity: a game pad with one input report of 15 bytes.
const std::vector<std::uint8_t> kPadDescriptor = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x05,        // Usage (Game Pad)
    0xA1, 0x01,        // Collection (Application)
    0x05, 0x09,        //   Usage Page (Button)
    0x19, 0x01,        //   Usage Minimum (1)
    0x29, 0x10,        //   Usage Maximum (16)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x01,        //   Logical Maximum (1)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x10,        //   Report Count (16)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x05, 0x01,        //   Usage Page (Generic Desktop)
    0x09, 0x30,        //   Usage (X)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x0D,        //   Report Count (13)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0xC0,              // End Collection
};

const std::vector<std::uint8_t> kKeyboardDescriptor = {
    0x05, 0x01,  // Usage Page (Generic Desktop)
    0x09, 0x06,  // Usage (Keyboard)
    0xA1, 0x01,  // Collection (Application)
    0x05, 0x07,  //   Usage Page (Keyboard)
    0x19, 0xE0,  //   Usage Minimum (224)
    0x29, 0xE7,  //   Usage Maximum (231)
    0x15, 0x00,  //   Logical Minimum (0)
    0x25, 0x01,  //   Logical Maximum (1)
    0x75, 0x01,  //   Report Size (1)
    0x95, 0x08,  //   Report Count (8)
    0x81, 0x02,  //   Input (Data, Variable, Absolute)
    0x95, 0x06,  //   Report Count (6)
    0x75, 0x08,  //   Report Size (8)
    0x25, 0x65,  //   Logical Maximum (101)
    0x19, 0x00,  //   Usage Minimum (0)
    0x29, 0x65,  //   Usage Maximum (101)
    0x81, 0x00,  //   Input (Data, Array)
    0xC0,        // End Collection
};

const std::array<std::pair<Identity, IdentityInfo>, 7> kIdentities = {{
    {Identity::Ldrom, {"ldrom", hid::VIDPID_LDROM, "ISP boot loader", kPlain64Descriptor}},
    {Identity::P3p4, {"p3p4", hid::VIDPID_P3P4, "Tessel", kApplicationDescriptor}},
    {Identity::X1upg, {"x1upg", hid::X1_UPGB_VIDPID, "Tessel X1", kApplicationDescriptor}},
    {Identity::MsPad, {"mspad", hid::VIDPID_MS_PAD, "Controller", kPadDescriptor}},
    {Identity::MsPad02ff,
     {"mspad-02ff",
      {hid::VIDPID_MS_PAD.vendor, hid::MS_PAD_ALT_02FF},
      "Controller",
      kPadDescriptor}},
    {Identity::MsPad028e,
     {"mspad-028e",
      {hid::VIDPID_MS_PAD.vendor, hid::MS_PAD_ALT_028E},
      "Controller",
      kPadDescriptor}},
    {Identity::Vmu, {"vmu", hid::VIDPID_VMU, "Tessel function setting", kPlain64Descriptor}},
}};

}  // namespace

const IdentityInfo& InfoOf(Identity identity) {
    for (const auto& [key, info] : kIdentities) {
        if (key == identity) return info;
    }
    return kIdentities.front().second;  // not reached: every identity but None is listed
}

std::optional<Identity> ParseIdentity(std::string_view name) {
    if (name == "none") return Identity::None;
    for (const auto& [key, info] : kIdentities) {
        if (info.name == name) return key;
    }
    return std::nullopt;
}

const std::vector<std::uint8_t>& ForeignKeyboardDescriptor() {
    return kKeyboardDescriptor;
}

}  // namespace sim
