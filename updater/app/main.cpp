// updater: brings the converter's firmware up to date through a wizard window.
#include <QApplication>

#include "updater/app/updater_app.h"

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    UpdaterApp app;
    return app.InitInstance();
}
