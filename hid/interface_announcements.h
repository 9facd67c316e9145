// The platform's announcements of HID interfaces that arrived or left, as InterfaceList reads
// them: one file per platform.
#pragma once

#include "hid/interface_list.h"

class InterfaceList::Announcements {
public:
    Announcements();
    ~Announcements();
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    // Whether any arrival or removal was announced since the last call, without waiting. Always
    // true where announcements cannot be had.
    bool TakeAny();

private:
    struct State;
    std::unique_ptr<State> state_;
};
