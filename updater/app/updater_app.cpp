#include "updater/app/updater_app.h"

#include "updater/app/updater_dialog.h"
#include "updater/log/log.h"

int UpdaterApp::InitInstance() {
    {
        UpdaterDialog dialog;
        if (!dialog.OnInitDialog()) return 1;
        dialog.exec();
    }
    // After the window has gone, so that handlers still running at its end could log.
    LogClose();
    return 0;
}
