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
};

// Shows a box and returns its result (1 for OK): a message box owned by the program's window, a
// recorder in tests, standard error on the command line. One that runs widgets is called on its
// GUI thread only: a job's boxes are brought there by the job host.
using BoxPresenter = std::function<int(const MessageBoxRequest&)>;

// A caption holding "ERROR" shows an error box, else one holding "NOTICE" a warning box
// (case-sensitive), else nothing is shown and 0 is returned.
int ErrorBox(const BoxPresenter& presenter, const char* caption, const char* text);

}  // namespace diagnostic_log
