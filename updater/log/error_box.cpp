#include "updater/log/error_box.h"

#include <cstdio>
#include <cstring>

namespace {

MessageBoxPresenter& Presenter() {
    static MessageBoxPresenter presenter;
    return presenter;
}

int PrintToStandardError(const MessageBoxRequest& request) {
    std::fprintf(stderr, "%s: %s\n", request.caption.empty() ? "Error" : request.caption.c_str(),
                 request.text.c_str());
    return 1;
}

}  // namespace

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    Presenter() = std::move(presenter);
}

int PresentMessageBox(const MessageBoxRequest& request) {
    const MessageBoxPresenter& presenter = Presenter();
    return presenter ? presenter(request) : PrintToStandardError(request);
}

int ErrorBox(const char* caption, const char* text) {
    BoxIcon icon;
    if (std::strstr(caption, "ERROR") != nullptr) {
        icon = BoxIcon::Error;
    } else if (std::strstr(caption, "NOTICE") != nullptr) {
        icon = BoxIcon::Warning;
    } else {
        return 0;
    }
    return PresentMessageBox({icon, caption, text, true});
}
