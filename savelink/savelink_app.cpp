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
    // "Savelink FILE", as a file manager opens a card file or a save file with the program.
    if (arguments().size() > 1) dialog.OpenFile(arguments().at(1));
    dialog.exec();
    return 0;
}

}  // namespace savelink
