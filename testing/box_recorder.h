// A front end that records every box instead of showing it.
#pragma once

#include <vector>

#include "diagnostic_log/error_box.h"

class BoxRecorder {
public:
    // The presenter to hand to the code under test; it records into this object.
    diagnostic_log::BoxPresenter presenter() {
        return [this](const diagnostic_log::MessageBoxRequest& request) {
            shown.push_back(request);
            return 1;
        };
    }
    std::vector<diagnostic_log::MessageBoxRequest> shown;
};
