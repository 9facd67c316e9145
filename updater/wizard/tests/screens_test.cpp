// The screens and drawn controls, drawn into the back buffer with fixture pictures of one
// colour each, so every sampled pixel names the picture (or text) that put it there.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <functional>
#include <memory>

#include "testing/box_recorder.h"
#include "testing/gui_fixtures.h"
#include "testing/log_capture.h"
#include "updater/wizard/drawn_controls.h"
#include "updater/wizard/wizard.h"

namespace {

using namespace updater;

// The screens as the tests paint them.
constexpr View kDownload{Screen::Download, 0};
constexpr View kConnect{Screen::Connect, 0};
constexpr View kFailure{Screen::Failure, 0};
constexpr View kComplete{Screen::Complete, 0};
// Builds the view for one progress step; the tests here use 0 to 19, the range the update screen
// draws.
constexpr View Step(int step) {
    return {Screen::Update, step};
}

const QColor kWhite(255, 255, 255);
const QColor kButtonFace(200, 0, 0);
// Covers x 188 to 451 and y 90 to 331. The failure, progress and completion screens share this
// place, so one rectangle serves their checks.
const QRect kStatusPicture(188, 90, 264, 242);
// Starts at y 401, directly under the connect picture, whose 401 rows are 0 to 400, so the two
// must meet without overlapping.
const QRect kBar(0, 401, 642, 83);
// Lies between the status picture, which ends at y 331, and the bar at y 401, so white pixels
// counted here can come from neither fixture picture.
const QRect kCaptionArea(265, 340, 130, 26);
const QRect kMessageFirstLine(10, 415, 400, 18);
const QRect kBoxPicture(15, 445, 25, 19);

// ADD_FAILURE records the unknown name but does not stop the test, so the caller goes on with an
// invalid colour and may report further mismatches after the real cause.
QColor Colour(const std::string& picture) {
    for (const FixturePicture& fixture : FixturePictures()) {
        if (fixture.name == picture) return fixture.colour;
    }
    ADD_FAILURE() << "no fixture picture " << picture;
    return {};
}

class ScreensTest : public ::testing::Test {
protected:
    // The application must exist before any widget is made, and the pictures and button must be
    // set before the first paint. The version is filled in so that the connect screen has text to
    // draw and log.
    void SetUp() override {
        OffscreenApp();
        window_ = std::make_unique<QDialog>();
        window_->resize(kClientWidth, kClientHeight);
        wizard_ = std::make_unique<Wizard>(*window_, boxes_.presenter(), log_.log());
        wizard_->Configure(QString(), Variants{}, meta_.Path());
        QImage face(119, 53, QImage::Format_RGB32);
        face.fill(kButtonFace);
        wizard_->CreateButton(face, FixtureBackground());
        window_->show();
        State().FTP_HEX_VER = "V1.05";
    }
    WizardState& State() { return wizard_->state(); }
    // Refers to the wizard's own buffer, not a snapshot: the next paint or click changes what it
    // shows. Take a copy to compare before and after.
    const QImage& Drawn() const { return wizard_->screen(); }
    WizardButton& Button() const { return *wizard_->button(); }
    // Sets the state and calls OnPaint directly, so the buffer is finished on return and no paint
    // event has to be waited for.
    void Paint(View view) {
        State().screen = view.screen;
        State().progressStep = view.step;
        wizard_->OnPaint();
    }
    QColor At(int x, int y) const { return Drawn().pixelColor(x, y); }

    // Members are destroyed in reverse order: the wizard goes first, while the window, boxes, log
    // and picture folder it was given still exist. Keep wizard_ last.
    FixtureMeta meta_;
    LogCapture log_;
    BoxRecorder boxes_;
    std::unique_ptr<QDialog> window_;
    std::unique_ptr<Wizard> wizard_;
};

// A picture fills its rectangle: all four corners inside are its colour, and the pixel
// diagonally outside the top-left corner (where there is one) is not.
void ExpectPictureAt(const QImage& screen, QRect place, QColor colour, const std::string& what) {
    for (const QPoint corner :
         {place.topLeft(), place.topRight(), place.bottomLeft(), place.bottomRight()}) {
        EXPECT_TRUE(Near(screen.pixelColor(corner), colour, 2))
            << what << " at corner " << corner.x() << "," << corner.y();
    }
    // A picture touching the left or top edge, such as the bar at x 0, has no pixel diagonally
    // outside its corner, so this check is skipped for it.
    if (place.left() > 0 && place.top() > 0) {
        EXPECT_FALSE(Near(screen.pixelColor(place.topLeft() - QPoint(1, 1)), colour, 2))
            << what << " spills over its top-left corner";
    }
}

TEST_F(ScreensTest, EachScreenDrawsItsPicturesInTheirPlaces) {
    struct Placement {
        std::string picture;
        QRect place;
    };
    struct Case {
        View view;
        std::vector<Placement> pictures;
        const char* why;
    };
    // In the completion case the two halves meet at x 320, since 188 + 132 = 320, and end at 452,
    // the same right edge as the 264 wide status picture. Picture 0 must show through on the left
    // half.
    const std::vector<Case> cases = {
        {kDownload, {{"download.png", {208, 128, 224, 224}}}, "download symbol"},
        {kConnect, {{"p2top3p4_TP1_AddStep01.png", {0, 0, 642, 401}}}, "whole window"},
        {kFailure, {{"TP5/failed.png", kStatusPicture}}, "failure picture"},
        {Step(0), {{"TP5/0.png", kStatusPicture}}, "first progress step"},
        {Step(7), {{"TP5/7.png", kStatusPicture}}, "a middle step"},
        {Step(18), {{"TP5/18.png", kStatusPicture}}, "last numbered step"},
        {Step(19), {{"TP5/20.png", kStatusPicture}}, "step 19 shows picture 20"},
        {kComplete,
         {{"TP5/0.png", {188, 90, 132, 242}}, {"TP5/complete.png", {320, 90, 132, 242}}},
         "completion picture over picture 0 (the fixture's is clear on its left half)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Paint(c.view);
        for (const Placement& p : c.pictures) {
            ExpectPictureAt(Drawn(), p.place, Colour(p.picture), p.picture);
        }
        ExpectPictureAt(Drawn(), kBar, Colour("bar.png"), "message bar");
        // The connect picture covers the whole area above the bar, so the background cannot be
        // seen at (641, 60) on that screen.
        if (c.view != kConnect) {
            // The background is stretched to 642 wide: no black column at the right edge.
            EXPECT_TRUE(Near(At(641, 60), kFixtureBackground, 2));
        }
    }
}

// Text is checked by counting pixels near its colour rather than by exact shape, because glyphs
// differ between systems. The low thresholds tell drawn text from none.
TEST_F(ScreensTest, TextsShowInTheirColoursOnTheirScreens) {
    const QRect title(10, 10, 150, 70);
    const QRect version(15, 105, 150, 40);
    const QColor titleColour(180, 220, 255);
    const QColor versionColour(75, 170, 243);

    Paint(kDownload);
    EXPECT_GT(CountNear(Drawn(), title, titleColour), 30);
    EXPECT_EQ(CountNear(Drawn(), version, versionColour), 0) << "no version while downloading";
    EXPECT_GT(CountNear(Drawn(), kMessageFirstLine, kWhite), 30);

    Paint(kConnect);
    EXPECT_GT(CountNear(Drawn(), title, titleColour), 30);
    EXPECT_GT(CountNear(Drawn(), version, versionColour), 30);
    EXPECT_GT(CountNear(Drawn(), kMessageFirstLine, kWhite), 30);

    // "DO NOT" in green over the white message; the rest of the line stays white. Where "DO NOT"
    // ends depends on the system's Arial (wine has another font), but never past 40 % of the line.
    Paint(Step(5));
    const QRect messageLine(10, 415, 270, 18);
    // The limit below works out as 10 + 270 * 4 / 10 = 118, so the last green pixel must lie left
    // of x 118.
    const int greenEnd = RightmostNear(Drawn(), messageLine, QColor(0, 255, 0));
    EXPECT_GT(CountNear(Drawn(), messageLine, QColor(0, 255, 0)), 20);
    EXPECT_LT(greenEnd, 10 + messageLine.width() * 4 / 10);
    // Moves only the left edge to the pixel after the green part: with greenEnd 80 it shifts by
    // 71, from 10 to 81, while the right edge stays at 279. White is then counted only in the rest
    // of the line.
    EXPECT_GT(CountNear(Drawn(), messageLine.adjusted(greenEnd + 1 - 10, 0, 0, 0), kWhite), 20);
    EXPECT_GT(CountNear(Drawn(), kCaptionArea, kWhite), 20) << "\"Updating\"";

    Paint(kComplete);
    EXPECT_GT(CountNear(Drawn(), kCaptionArea, kWhite), 20) << "\"Complete\"";
    // The update message was painted just before, so this also shows that the completion screen
    // leaves none of its green words behind.
    EXPECT_EQ(CountNear(Drawn(), {10, 415, 62, 18}, QColor(0, 255, 0)), 0);
}

// The text itself is not read: its width tells which sentence was drawn. Both are measured on the
// same line and font, and the network one must reach at least 51 pixels further right.
TEST_F(ScreensTest, FailureTextNamesTheNetworkOnlyAfterAFailedDownload) {
    // The second line: "(Please checking the network)" runs far wider than "(Please try again)".
    const QRect secondLine(10, 434, 400, 18);
    State().failCode = FAIL_NETWORK;
    Paint(kFailure);
    const int network = RightmostNear(Drawn(), secondLine, kWhite);
    State().failCode = 0;
    Paint(kFailure);
    const int tryAgain = RightmostNear(Drawn(), secondLine, kWhite);
    EXPECT_GT(tryAgain, 60);
    EXPECT_GT(network, tryAgain + 50);
    EXPECT_GT(CountNear(Drawn(), kCaptionArea, kWhite), 20) << "\"  Failed \"";
}

// Only step 0 loses the caption; with the flag still set, step 1 must show it again.
TEST_F(ScreensTest, NoUpdatingCaptionOnStepZeroAfterServiceCommand30) {
    wizard_->device().cmd30Sent = true;
    Paint(Step(0));
    EXPECT_EQ(CountNear(Drawn(), kCaptionArea, kWhite), 0);
    Paint(Step(1));
    EXPECT_GT(CountNear(Drawn(), kCaptionArea, kWhite), 20);
}

TEST_F(ScreensTest, WizardButtonShownAndHiddenByTheScreens) {
    struct Case {
        View view;
        bool before;
        bool after;
    };
    // The two connect cases end as they began, hidden or visible, so that screen must leave the
    // button alone, while failure and completion show it and the update steps hide it.
    const Case cases[] = {
        {kFailure, false, true},   {kComplete, false, true}, {Step(0), true, false},
        {Step(19), true, false},   {kConnect, false, false}, {kConnect, true, true},
        {kDownload, false, false},
    };
    for (const Case& c : cases) {
        // Packs the view into one number for the failure message: the screen's value times 100
        // plus the step.
        SCOPED_TRACE(static_cast<int>(c.view.screen) * 100 + c.view.step);
        // Set before each paint because the button's visibility carries over from the previous
        // case.
        Button().setVisible(c.before);
        Paint(c.view);
        EXPECT_EQ(Button().isVisible(), c.after);
    }
}

TEST_F(ScreensTest, ButtonCaptionFollowsStateAndVariant) {
    struct Case {
        View view;
        bool mp;
        const char* caption;
    };
    const Case cases[] = {
        {kConnect, false, "START"},  {kConnect, true, "MPTool"},   {kFailure, false, "Confirm"},
        {kFailure, true, "Confirm"}, {kComplete, false, "FINISH"}, {kComplete, true, "FINISH"},
    };
    for (const Case& c : cases) {
        // Nothing is painted here: the caption is worked out from the state at the moment of the
        // call. The mp variant changes it on the connect screen alone.
        State().screen = c.view.screen;
        State().variants.mp = c.mp;
        EXPECT_STREQ(wizard_->WizardCaption(), c.caption)
            << static_cast<int>(c.view.screen) << " mp " << c.mp;
    }
}

TEST_F(ScreensTest, ButtonDrawsItsFaceAndWhiteCaption) {
    Paint(kFailure);
    // Grabbing renders the button widget itself, apart from the wizard's back buffer. The caption
    // area leaves 10 pixels on each side of the 119 by 53 face, and the wide tolerance of 40
    // admits softened glyph edges.
    const QImage up = Button().grab().toImage();
    EXPECT_TRUE(Near(up.pixelColor(3, 3), kButtonFace, 2));
    EXPECT_GT(CountNear(up, {10, 10, 99, 33}, kWhite, 40), 20) << "caption";
    // setDown gives the pressed look without emitting clicked, so no wizard step is started by the
    // drawing check.
    Button().setDown(true);
    const QImage pressed = Button().grab().toImage();
    EXPECT_TRUE(Near(pressed.pixelColor(3, 3), kFixtureBackground, 2))
        << "pressed face is the background";
    EXPECT_GT(CountNear(pressed, {10, 10, 99, 33}, kWhite, 40), 20);
}

TEST_F(ScreensTest, CheckBoxAreaTogglesOnlyInsideItsEdgesOnTheConnectScreen) {
    struct Click {
        int x;
        int y;
        bool toggles;
    };
    // The edges are inclusive: x 10 to 40 and y 444 to 470 toggle, and one pixel beyond any side
    // does not. The area is larger than the 25 by 19 box picture.
    const Click clicks[] = {
        {10, 444, true}, {40, 470, true},  {25, 457, true},  {41, 457, false},
        {9, 457, false}, {25, 443, false}, {25, 471, false},
    };
    Paint(kConnect);
    for (const Click& click : clicks) {
        // Read afresh for each click, since every click that toggles leaves the state changed for
        // the next one.
        const bool before = State().compatChecked;
        wizard_->OnLButtonDown(click.x, click.y);
        EXPECT_EQ(State().compatChecked != before, click.toggles) << click.x << "," << click.y;
    }
    // Outside the AB variant the connect screen has no box; a click draws it as the state says.
    Paint(kConnect);
    // The point (27, 454) is inside the box picture's place, so the bar's colour there proves that
    // the repaint covered the box drawn by the earlier clicks.
    EXPECT_TRUE(Near(At(27, 454), Colour("bar.png"), 2));
    // Starting from unchecked fixes the order: the first click must draw the checked picture with
    // a white label, the second the unchecked one with a grey label.
    State().compatChecked = false;
    wizard_->OnLButtonDown(20, 450);
    EXPECT_TRUE(Near(At(27, 454), Colour("sel2.png"), 2));
    EXPECT_GT(CountNear(Drawn(), {42, 443, 200, 18}, kWhite), 20) << "label in white";
    wizard_->OnLButtonDown(20, 450);
    EXPECT_TRUE(Near(At(27, 454), Colour("sel0.png"), 2));
    EXPECT_GT(CountNear(Drawn(), {42, 443, 200, 18}, QColor(136, 136, 136), 10), 20);
}

TEST_F(ScreensTest, CheckBoxIsDeadOnOtherScreens) {
    for (const View view : {kDownload, kFailure, Step(3), kComplete}) {
        SCOPED_TRACE(static_cast<int>(view.screen));
        Paint(view);
        // The copy keeps the pixels from before the click. Through the reference alone, the buffer
        // would be compared with itself and the check could not fail.
        const QImage before = Drawn().copy();
        wizard_->OnLButtonDown(20, 450);
        EXPECT_FALSE(State().compatChecked);
        EXPECT_EQ(Drawn(), before);
    }
}

TEST_F(ScreensTest, AbVariantShowsTheBoxCheckedAfterEveryRepaint) {
    State().variants.ab = true;
    Paint(kConnect);
    ExpectPictureAt(Drawn(), kBoxPicture, Colour("sel2.png"), "checked box");
    EXPECT_TRUE(State().compatChecked);
    wizard_->OnLButtonDown(20, 450);
    EXPECT_FALSE(State().compatChecked);
    EXPECT_TRUE(Near(At(27, 454), Colour("sel0.png"), 2));
    wizard_->OnLButtonDown(20, 450);
    EXPECT_TRUE(State().compatChecked) << "two clicks leave it as it was";
    // Leaves the box unchecked on purpose, so the following paint has something to undo: in this
    // variant painting the connect screen sets the state back to checked, not just the picture.
    wizard_->OnLButtonDown(20, 450);
    Paint(kConnect);
    EXPECT_TRUE(State().compatChecked);
    EXPECT_TRUE(Near(At(27, 454), Colour("sel2.png"), 2));
}

TEST_F(ScreensTest, ConnectScreenLogsTheWholeVersionInBothPlaces) {
    State().FTP_HEX_VER = "V1.05.0123b";  // 11 characters, the longest there is
    Paint(kConnect);
    // Searched as one unbroken string, so the two log lines must follow each other directly, with
    // the full version in both fields.
    EXPECT_NE(log_.Text().find("<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:-2</font>\n"
                               "<font color=#1E90FF>[OnPaint][GUI_SAY_PLUG] tmpwc: V1.05.0123b, "
                               "FTP_HEX_VER: V1.05.0123b</font>\n"),
              std::string::npos)
        << log_.Text();
}

// The log names each painting by the number of old: the screens' own, the update screen's step.
TEST_F(ScreensTest, PaintingsAreLoggedWithTheNumbersTheLogHasAlwaysShown) {
    const struct {
        View view;
        int logged;
    } cases[] = {
        {kDownload, -7}, {kConnect, -2}, {kFailure, -1},
        {Step(0), 0},    {Step(19), 19}, {kComplete, 20},
    };
    for (const auto& c : cases) {
        // The log keeps growing across the cases. Searching from its old length and expecting a
        // match exactly there means the numbered line must be the first thing the painting logs.
        const std::size_t before = log_.Text().size();
        Paint(c.view);
        EXPECT_EQ(log_.Text().find("<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:" +
                                       std::to_string(c.logged) + "</font>\n",
                                   before),
                  before)
            << c.logged;
    }
}

TEST(DrawGuiText, EachLineStartsAtTheSameX) {
    OffscreenApp();
    QImage dc = NewScreenBuffer();
    DrawGuiText(dc, "Il\nIl", 20, 30, 255, 255, 255, 12);
    // Leftmost lit column of each line.
    auto leftmost = [&](int top, int bottom) {
        for (int x = 0; x < dc.width(); ++x) {
            for (int y = top; y <= bottom; ++y) {
                if (dc.pixelColor(x, y).red() > 128) return x;
            }
        }
        return -1;
    };
    const int first = leftmost(30, 46);
    const int second = leftmost(49, 66);
    EXPECT_GE(first, 20);
    // Up to four pixels are allowed for the blank space a font puts before its first glyph; the
    // two lines must still agree exactly.
    EXPECT_LE(first, 24);
    EXPECT_EQ(first, second);
    EXPECT_EQ(CountNear(dc, {0, 0, 642, 29}, kWhite, 100), 0) << "nothing above y";
}

// Which "meta" folder is taken: the working folder's first, then the program's own, then the
// one an installation puts in share/tessel beside bin/.
TEST(FindMetaDir, WorkingFolderThenProgramFolderThenInstalledPictures) {
    const QTemporaryDir root;
    const QDir top(root.path());
    for (const char* folder :
         {"work/meta", "plain", "built/meta", "prefix/bin", "prefix/share/tessel/meta"}) {
        ASSERT_TRUE(top.mkpath(folder));
    }
    // The working folder belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    const QString before = QDir::currentPath();
    struct Case {
        const char* workingFolder;
        const char* programFolder;
        QString expected;
    };
    // The first two cases have a folder in both places, so the working folder must win, and it
    // comes back as the relative "meta". "plain" has none, which moves the search on to the
    // program's side.
    const Case cases[] = {
        {"work", "built", QStringLiteral("meta")},
        {"work", "prefix/bin", QStringLiteral("meta")},
        {"plain", "built", top.filePath("built/meta")},
        {"plain", "prefix/bin", top.filePath("prefix/share/tessel/meta")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QDir::setCurrent(top.filePath(c.workingFolder)));
        const QString found = FindMetaDir(top.filePath(c.programFolder));
        // cleanPath resolves any ".." and doubled separators, so the path may be put together in
        // any way that leads to the expected folder.
        EXPECT_EQ(QDir::cleanPath(found), c.expected) << c.workingFolder << " " << c.programFolder;
    }
    QDir::setCurrent(before);
}

// The pictures the build draws: every one the screens name, in its size, and twenty steps of
// progress that light up one after the other.
TEST(Assets, EveryPictureExistsInItsSize) {
    OffscreenApp();
    const QString meta = TESSEL_BUILT_META_DIR;
    for (const FixturePicture& picture : FixturePictures()) {
        const QImage built(meta + "/" + QString::fromStdString(picture.name));
        // A picture that is missing or cannot be read loads as a null image of size 0 by 0, so
        // this one comparison catches absence as well as a wrong size.
        EXPECT_EQ(built.size(), picture.size) << picture.name;
    }
    EXPECT_EQ(QImage(":/background.png").size(), QSize(640, 480));
    EXPECT_EQ(QImage(":/button-face.png").size(), QSize(119, 53));
    EXPECT_FALSE(QImage(":/updater-icon.png").isNull());
    const QColor unlit(60, 64, 80);
    // Progress is measured by what is still unlit: each later picture sampled must have strictly
    // fewer pixels of this colour than the one before, beginning with picture 0.
    int previous = CountNear(QImage(meta + "/TP5/0.png"), {0, 0, 264, 242}, unlit, 4);
    // Goes from 18 to 20 because step 19 shows picture 20; there is no 19 among the pictures the
    // screens test expects.
    for (const int number : {1, 5, 10, 18, 20}) {
        const int now = CountNear(QImage(meta + QString("/TP5/%1.png").arg(number)),
                                  {0, 0, 264, 242}, unlit, 4);
        EXPECT_LT(now, previous) << number;
        previous = now;
    }
    EXPECT_LT(previous, 10) << "picture 20 is the full ring";
}

}  // namespace
