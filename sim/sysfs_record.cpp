/*
 * Builds the sysfs paths of one simulated HID interface and the text record that describes it to
 * umockdev. The small name helpers feed both the public path methods and the record, so a path
 * asked for later matches the one that was registered. The record nests four devices, each path
 * extending the one before it.
 */
#include "sim/sysfs_record.h"

#include <cstdio>
#include <sstream>

#include "sim/model_util.h"

namespace sim {

namespace {

// Major half of the node's "dev" attribute; the interface number is the minor half.
constexpr unsigned kHidrawMajor = 241;

// The HID device's name under the interface: "0003:VVVV:PPPP.K", K counting from 1.
std::string HidName(const HidrawInterface& interface) {
    char name[32];
    // Number 0 gives the suffix ".1", while its node stays hidraw0.
    std::snprintf(name, sizeof name, "0003:%04X:%04X.%u", interface.id.vendor, interface.id.product,
                  interface.number + 1);
    return name;
}

std::string InterfacePath(const HidrawInterface& interface) {
    // The last path component is repeated in the child's name: ".../usb3/3-1" becomes
    // ".../usb3/3-1/3-1:1.0".
    const std::string& usb = interface.usbPath;
    return usb + "/" + usb.substr(usb.rfind('/') + 1) + ":1.0";
}

std::string NodeName(const HidrawInterface& interface) {
    return "hidraw" + std::to_string(interface.number);
}

}  // namespace

std::string HidrawInterface::HidrawPath() const {
    return InterfacePath(*this) + "/" + HidName(*this) + "/hidraw/" + NodeName(*this);
}

std::string HidrawInterface::Devnode() const {
    return "/dev/" + NodeName(*this);
}

std::string HidrawInterface::Record(std::string_view product,
                                    std::span<const std::uint8_t> descriptor) const {
    char hidId[64];
    std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", id.vendor, id.product);
    char vendorHex[8];
    char productHex[8];
    std::snprintf(vendorHex, sizeof vendorHex, "%04x", id.vendor);
    std::snprintf(productHex, sizeof productHex, "%04x", id.product);
    const std::string interfacePath = InterfacePath(*this);
    const std::string hidPath = interfacePath + "/" + HidName(*this);
    const std::string node = NodeName(*this);

    std::ostringstream record;
    // PRODUCT takes the ids in hex without padding, so 0x0079 appears as "79" here but "0079" in
    // idVendor. The switch back to std::dec matters because the stream keeps its base, and the
    // serial and minor numbers that follow are decimal.
    record << "P: " << usbPath << "\n"
           << "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
           << "E: PRODUCT=" << std::hex << id.vendor << "/" << id.product << std::dec << "/100\n"
           << "A: idVendor=" << vendorHex << "\nA: idProduct=" << productHex << "\n"
           << "A: bcdDevice=0100\nA: manufacturer=Corvan\nA: product=" << product << "\n"
           << "A: serial=SIM" << number << "\n\n";
    record << "P: " << interfacePath << "\n"
           << "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
           << "A: bInterfaceNumber=00\nA: bInterfaceClass=03\n\n";
    record << "P: " << hidPath << "\n"
           << "E: SUBSYSTEM=hid\nE: HID_ID=" << hidId << "\nE: HID_NAME=Corvan " << product << "\n"
           << "E: HID_UNIQ=SIM" << number << "\n"
           << "H: report_descriptor=" << HexBytes(descriptor, "") << "\n\n";
    // The link is relative to the node's own directory: three steps up from <hid>/hidraw/hidrawN
    // reach the interface, and the HID name leads back down to the parent device.
    record << "P: " << hidPath << "/hidraw/" << node << "\n"
           << "N: " << node << "\n"
           << "E: SUBSYSTEM=hidraw\nE: DEVNAME=" << Devnode() << "\n"
           << "A: dev=" << kHidrawMajor << ":" << number << "\n"
           << "L: device=../../../" << HidName(*this) << "\n";
    return record.str();
}

}  // namespace sim
