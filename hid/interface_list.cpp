#include "hid/interface_list.h"

#include "hid/interface_announcements.h"

InterfaceList::InterfaceList() : announcements_(std::make_unique<Announcements>()) {}

InterfaceList::~InterfaceList() = default;

std::vector<HidInterface> InterfaceList::Current() {
    if (!listed_ || announcements_->TakeAny()) {
        interfaces_ = ListHidInterfaces();
        listed_ = true;
    }
    return interfaces_;
}
