// Savelink: copies a Dreamcast memory card on the converter to a save file and back.
#include "savelink/savelink_app.h"

int main(int argc, char** argv) {
    CSavelinkApp app(argc, argv);
    return app.InitInstance();
}
