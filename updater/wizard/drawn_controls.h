// What the window shows besides whole screens: drawn texts and pictures, the wizard button
// with its caption by state, and the mouse area that acts as the compatibility check box.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QString>

// Draws `text` filled in one opaque colour with its first line's top-left corner at (x, y);
// each "\n" starts a new line at x; no clipping, no wrapping. Arial (else the generic
// sans-serif family), regular, `points` at 96 dots per inch.
void DrawGuiText(QImage& dc, const QString& text, double x, double y, int red, int green, int blue,
                 unsigned points);

// The folder the pictures are loaded from: "meta" of the working folder when it has one, else
// the one beside the program: "meta" in the program's own folder when there is one, else the
// one installed with it (share/tessel/meta beside bin/).
extern QString g_metaDir;
QString FindMetaDir(const QString& programDir);

// Loads the picture `name` from g_metaDir, draws it scaled into the rectangle and releases it.
// A picture that cannot be loaded draws nothing.
void DrawPicture(QImage& dc, const QString& name, int x, int y, int width, int height);

// Control 1007, the only button the user ever sees. Its face is `up` (bitmap 165) or, while
// pressed, the top-left part of `pressed` (bitmap 162); the caption follows the wizard state.
class WizardButton : public QPushButton {
public:
    WizardButton(const QImage& up, const QImage& pressed, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;  // the owner-drawn face and caption

private:
    QImage up_;
    QImage pressed_;
};

inline constexpr int kWizardButtonX = 511;
inline constexpr int kWizardButtonY = 415;

extern WizardButton* wizardButton;

// "FINISH", "Confirm", "MPTool" or "START", by the state at the moment of drawing.
const char* WizardCaption();

// Shows the wizard button and redraws it at once; hides it.
void ShowWizardButton();
void HideWizardButton();

// The "Controller Compatibility Update" check box: 1 when checked. Nothing else reads it.
extern int g_compatChecked;

// The box picture ("meta/sel2.png" or "meta/sel0.png") and its label, white or grey.
void DrawCompatCheckBox(QImage& dc, bool checked);

// A left click at client point (x, y): toggles the check box inside its area on the connect
// screen, in every variant.
void OnLButtonDown(int x, int y);

// The end of a move of the window: brings back the wizard button on the connect and
// completion screens while the boot loader's handle is held.
void OnExitSizeMove();
