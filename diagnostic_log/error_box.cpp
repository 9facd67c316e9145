#include "diagnostic_log/error_box.h"

#include <cstring>

namespace diagnostic_log {

int ErrorBox(const BoxPresenter& presenter, const char* caption, const char* text) {
    BoxIcon icon;
    if (std::strstr(caption, "ERROR") != nullptr) {
        icon = BoxIcon::Error;
    } else if (std::strstr(caption, "NOTICE") != nullptr) {
        icon = BoxIcon::Warning;
    } else {
        return 0;
    }
    return presenter({icon, caption, text, true});
}

}  // namespace diagnostic_log
