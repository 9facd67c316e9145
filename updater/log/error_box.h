// The one message box of updater and the hook through which a front end shows it.
#pragma once

#include <functional>
#include <string>

enum class BoxIcon { None, Error, Warning };

struct MessageBoxRequest {
    BoxIcon icon = BoxIcon::None;
    std::string caption;  // empty: the platform's default caption
    std::string text;
    bool ownedByMainWindow = true;  // false: a box without owner, as the download worker shows
};

// Shows a box and returns its result (1 for OK). A presenter may be called from any thread;
// one that runs widgets must carry the box over to its GUI thread and wait for it there.
using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// Binds the presenter (a message box in the programs, a recorder in tests). Set it before any
// thread that may show a box starts. Without a presenter, boxes go to standard error.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);
int PresentMessageBox(const MessageBoxRequest& request);

// A caption holding "ERROR" shows an error box, else one holding "NOTICE" a warning box
// (case-sensitive), else nothing is shown and 0 is returned.
int ErrorBox(const char* caption, const char* text);
