// The present HID interfaces, listed anew only when the platform has announced an arrival or a
// removal since the last listing: a scan that runs every few hundred milliseconds then costs
// nothing while nothing is plugged or unplugged. An announcement made before a call is always
// seen by that call. Where the announcements cannot be had, every call lists.
#pragma once

#include <memory>
#include <vector>

#include "hid/hid.h"

class InterfaceList {
public:
    InterfaceList();
    ~InterfaceList();
    InterfaceList(const InterfaceList&) = delete;
    InterfaceList& operator=(const InterfaceList&) = delete;

    // The interfaces present now, in enumeration order (a copy: the caller may iterate while
    // another scan lists anew).
    std::vector<HidInterface> Current();

private:
    class Announcements;  // the platform's arrivals and removals, taken without waiting
    std::unique_ptr<Announcements> announcements_;
    bool listed_ = false;
    std::vector<HidInterface> interfaces_;
};
