// updater's message boxes as Qt shows them.
#pragma once

#include "diagnostic_log/error_box.h"

class QWidget;

namespace updater {

// A modal QMessageBox owned by `mainWindow`, so that a window manager keeps it on top of the
// window. Shown on the GUI thread: a job's boxes are brought there by the job host.
int ShowQtMessageBox(const diagnostic_log::MessageBoxRequest& request, QWidget* mainWindow);

}  // namespace updater
