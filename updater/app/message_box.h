// updater's message boxes as Qt shows them.
#pragma once

#include "diagnostic_log/error_box.h"

class QWidget;

// A modal QMessageBox: owned by `mainWindow` when the request says so, else without owner.
// Called from another thread (the download worker), it is carried to the GUI thread, which
// shows it while the caller waits for its result.
int ShowQtMessageBox(const diagnostic_log::MessageBoxRequest& request, QWidget* mainWindow);
