// Savelink: copies a Dreamcast memory card on the converter to a save file and back.
#include <cstdio>
#include <cstring>

#include "savelink/savelink_app.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        return std::printf("Savelink %s\n", TESSEL_VERSION) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    savelink::CSavelinkApp app(argc, argv);
    return app.InitInstance();
}
