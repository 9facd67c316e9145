#include "savelink/savelink_app.h"

#include "savelink/savelink_dlg.h"
#include "savelink/savelink_presenter.h"

CSavelinkApp::CSavelinkApp(int& argc, char** argv) : QApplication(argc, argv) {}

int CSavelinkApp::InitInstance() {
    QtPresenter presenter;
    CSavelinkDlg dialog(presenter);
    dialog.exec();
    return 0;
}
