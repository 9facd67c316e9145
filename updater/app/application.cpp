#include "updater/app/application.h"

#include <QCoreApplication>

#include "hid/hid.h"
#include "updater/app/main_dialog.h"
#include "updater/app/message_box.h"
#include "updater/log/error_box.h"
#include "updater/log/log.h"
#include "updater/wizard/window.h"

int CKTR610BUPGApp::InitInstance() {
    SetPumpMessagesHook([] { QCoreApplication::processEvents(); });
    SetMessageBoxPresenter(ShowQtMessageBox);
    {
        CKTR610BUPGDlg dialog;
        dialog.OnInitDialog();
        dialog.exec();
        g_mainWindow = nullptr;
    }
    // After the window has gone, so that handlers still running at its end could log.
    LogClose();
    return 0;
}
