#include "savelink/savelink_app.h"

#include "savelink/card_panel_presenter.h"
#include "savelink/savelink_dlg.h"
#include "savelink/savelink_presenter.h"

namespace savelink {

CSavelinkApp::CSavelinkApp(int& argc, char** argv) : QApplication(argc, argv) {}

int CSavelinkApp::InitInstance() {
    QtPresenter presenter(applicationDirPath());
    QtCardPanelPresenter cardPresenter;
    CSavelinkDlg dialog(presenter, cardPresenter);
    dialog.exec();
    return 0;
}

}  // namespace savelink
