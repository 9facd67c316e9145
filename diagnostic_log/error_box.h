// The one message box of updater, and the front end that shows it.
#pragma once

#include <functional>
#include <string>

namespace diagnostic_log {

enum class BoxIcon { None, Error, Warning };

struct MessageBoxRequest {
    BoxIcon icon = BoxIcon::None;
    std::string caption;  // empty: the platform's default caption
    std::string text;
    bool ownedByMainWindow = true;  // false: a box without owner, as the download worker shows
};

// Shows a box and returns its result (1 for OK): a message box in the programs, a recorder in
// tests, standard error on the command line. One that runs widgets must carry a box asked for
// on another thread over to its GUI thread and wait for it there.
using BoxPresenter = std::function<int(const MessageBoxRequest&)>;

// A caption holding "ERROR" shows an error box, else one holding "NOTICE" a warning box
// (case-sensitive), else nothing is shown and 0 is returned.
int ErrorBox(const BoxPresenter& presenter, const char* caption, const char* text);

}  // namespace diagnostic_log
