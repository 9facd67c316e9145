#include "updater/app/updater_app.h"

#include "updater/app/updater_dialog.h"

namespace updater {

int UpdaterApp::InitInstance() {
    // The dialog's log closes after everything else of the window has gone.
    UpdaterDialog dialog;
    if (!dialog.OnInitDialog()) return 1;
    dialog.exec();
    return 0;
}

}  // namespace updater
