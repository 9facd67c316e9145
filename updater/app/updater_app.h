// updater's application object: runs the main dialog modally and releases what the run held.
#pragma once

namespace updater {

class UpdaterApp {
public:
    // Runs the main dialog, whose log closes with it. Returns the program's exit status: 1 when the
    // dialog could not start.
    int InitInstance();
};

}  // namespace updater
