// What the window shows besides whole screens: drawn texts and pictures, the wizard button,
// and the check box picture.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QString>
#include <functional>

namespace updater {

// The client area holds the 642x483 pictures and the message bar down to y 484.
inline constexpr int kClientWidth = 642;
inline constexpr int kClientHeight = 484;

// Texts and pictures are laid out at 96 dots per inch on every screen.
inline constexpr int kDotsPerMeter96 = 3780;

// An empty back buffer of the client area's size, black, at 96 dots per inch: everything is
// drawn there, then put on the window at once.
QImage NewScreenBuffer();

// Draws `text` filled in one opaque colour with its first line's top-left corner at (x, y);
// each "\n" starts a new line at x; no clipping, no wrapping. Arial (else the generic
// sans-serif family), regular, `points` at 96 dots per inch.
void DrawGuiText(QImage& dc, const QString& text, double x, double y, int red, int green, int blue,
                 unsigned points);

// The folder the pictures are loaded from: "meta" of the working folder when it has one, else
// the one beside the program: "meta" in the program's own folder when there is one, else the
// one installed with it (share/tessel/meta beside bin/).
QString FindMetaDir(const QString& programDir);

// Loads the picture `name` from `metaDir`, draws it scaled into the rectangle and releases it.
// A picture that cannot be loaded draws nothing.
void DrawPicture(QImage& dc, const QString& metaDir, const QString& name, int x, int y, int width,
                 int height);

// The wizard's drawn button. Its face is `up` or, while pressed, the top-left part of `pressed`;
// its caption, white in the button font and centred (on one line unless it holds "\n"), is asked
// for at each paint. It has the face's size; one made wider keeps the ends of the face as they
// are and stretches its middle.
class WizardButton : public QPushButton {
public:
    WizardButton(const QImage& up, const QImage& pressed, std::function<QString()> caption,
                 QWidget* parent);

    // The width the caption `text` (its widest line) needs, with a margin at each end; at least
    // the face's.
    int WidthFor(const QString& text) const;

protected:
    void paintEvent(QPaintEvent* event) override;  // the owner-drawn face and caption

private:
    QImage up_;
    QImage pressed_;
    std::function<QString()> caption_;
};

// The top of the message bar, which spans the window's width at its foot.
inline constexpr int kMessageBarTop = 401;
inline constexpr int kWizardButtonX = 511;
inline constexpr int kWizardButtonY = 415;

// The "Controller Compatibility Update" box picture ("sel2.png" or "sel0.png") and its label,
// white or grey.
void DrawCompatCheckBox(QImage& dc, const QString& metaDir, bool checked);

// Whether a click at client point (x, y) falls in the check box's area (both ends included).
bool InCompatCheckBox(int x, int y);

}  // namespace updater
