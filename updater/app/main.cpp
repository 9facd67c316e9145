// updater: brings the converter's firmware up to date through a wizard window.
#include <QApplication>

#include "updater/app/application.h"

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    CKTR610BUPGApp app;
    return app.InitInstance();
}
