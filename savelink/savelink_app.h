// The Savelink application: one modal window; the program ends when it closes.
#pragma once

#include <QApplication>

namespace savelink {

class CSavelinkApp : public QApplication {
public:
    CSavelinkApp(int& argc, char** argv);

    // Shows the window and returns the program's exit status once it has closed.
    int InitInstance();
};

}  // namespace savelink
