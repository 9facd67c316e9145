/*
 * Holds the window state shared through globals; while the window or timer pointer is null,
 * showing the screen or starting the timer does nothing.
 */
#include "updater/wizard/window.h"

#include <QDialog>
#include <QTimer>

QDialog* g_mainWindow = nullptr;
QTimer* g_wizardTimer = nullptr;
QImage g_screenDC;
QImage g_background;
QString g_programPath;
int g_variantAB = 0;

QImage NewScreenBuffer() {
    QImage buffer(kClientWidth, kClientHeight, QImage::Format_RGB32);
    buffer.setDotsPerMeterX(kDotsPerMeter96);
    buffer.setDotsPerMeterY(kDotsPerMeter96);
    // QImage leaves new pixels uninitialised, so the fill is needed.
    buffer.fill(Qt::black);
    return buffer;
}

void ShowScreen() {
    if (g_mainWindow != nullptr) g_mainWindow->repaint();
}

void StartWizardTimer() {
    if (g_wizardTimer != nullptr) g_wizardTimer->start(kWizardTimerMs);
}
