// On Windows InterfaceList lists anew at every call: the system's device notifications arrive as
// window messages some time after the interface is there, so they cannot promise that a change
// made before a call is seen by that call.
#include "hid/interface_announcements.h"

struct InterfaceList::Announcements::State {};

InterfaceList::Announcements::Announcements() = default;

InterfaceList::Announcements::~Announcements() = default;

bool InterfaceList::Announcements::TakeAny() {
    return true;
}
