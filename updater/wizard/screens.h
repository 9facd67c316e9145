// The wizard's screens: everything in the window but the wizard button is drawn here, for the
// state STATUS_OF_PNG, into the back buffer, which is then shown at once.
#pragma once

// 1 while OnPaint runs; the timer starts no repaint then.
extern int g_painting;

// Draws the whole screen of the current state: download, connect, failure, update (0 to 19)
// or completion. The update and completion screens drain the message queue twice, so handlers
// (and further paints) may run in the middle; the rest of the screen follows the state found
// after the first drain.
void OnPaint();
