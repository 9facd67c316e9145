// updater's application object: runs the main dialog modally and releases what the run held.
#pragma once

class CKTR610BUPGApp {
public:
    // Binds the window system to the core (message pump, message boxes), runs the main dialog,
    // then closes the log. Returns the program's exit status.
    int InitInstance();
};
