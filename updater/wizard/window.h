// updater's main window as the wizard sees it: the dialog, its back buffer and background, the
// wizard timer, and what start-up decides from the program's path for the wizard.
#pragma once

#include <QImage>
#include <QString>

class QDialog;
class QTimer;

// The client area holds the 642x483 pictures and the message bar down to y 484.
inline constexpr int kClientWidth = 642;
inline constexpr int kClientHeight = 484;

// Texts and pictures are laid out at 96 dots per inch on every screen.
inline constexpr int kDotsPerMeter96 = 3780;

// The wizard timer's period; the timer is never stopped while the window exists.
inline constexpr int kWizardTimerMs = 300;

// The main window, kept from the start of its initialisation to the end of the run: the owner
// of error boxes, the window brought to the foreground, the dialog the exit procedure ends.
extern QDialog* g_mainWindow;
extern QTimer* g_wizardTimer;

// Everything is drawn into this back buffer (the window's device context of the original
// design); ShowScreen() puts it on the window at once.
extern QImage g_screenDC;
// Bitmap resource 162 (640x480): the background under every screen.
extern QImage g_background;

// The program's full path and the AB variant ("_AB" or "AB_" in it): the connect screen shows
// the "Controller Compatibility Update" check box.
extern QString g_programPath;
extern int g_variantAB;

// An empty back buffer of the client area's size, black, at 96 dots per inch.
QImage NewScreenBuffer();

// Copies the back buffer onto the window now.
void ShowScreen();

// (Re)starts the wizard timer with its period.
void StartWizardTimer();
