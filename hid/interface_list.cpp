/*
 * Keeps the last listing and replaces it on the first call or after a change.
 */
#include "hid/interface_list.h"

std::vector<HidInterface> InterfaceList::Current() {
    if (!listed_ || watcher_.TakeAnyChange()) {
        interfaces_ = ListHidInterfaces();
        listed_ = true;
    }
    return interfaces_;
}
