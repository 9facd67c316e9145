/*
 * Returns a cached listing, renewed first if none exists or a change was announced.
 */
#include "hid/interface_list.h"

namespace hid {

std::vector<HidInterface> InterfaceList::Current() {
    if (!listed_ || watcher_.TakeAnyChange()) {
        interfaces_ = ListHidInterfaces();
        listed_ = true;
    }
    return interfaces_;
}

}  // namespace hid
