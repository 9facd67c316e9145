// updater: brings the converter's firmware up to date through a wizard window.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "updater/app/updater_app.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        return std::printf("updater %s\n", TESSEL_VERSION) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    QApplication qt(argc, argv);
    updater::UpdaterApp app;
    return app.InitInstance();
}
