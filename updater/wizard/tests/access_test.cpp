// The connect screen on a system that denies this user the converter (the virtual converter's
// "deny-open"): the user is told once, in a notice that names the udev rule, the log says so,
// and the boot loader is found as before once access is granted.
#include <gtest/gtest.h>

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "hid/access_check.h"
#include "sim/sim_control.h"
#include "testing/box_recorder.h"
#include "testing/gui_fixtures.h"
#include "testing/log_capture.h"
#include "testing/no_pauses.h"
#include "updater/wizard/wizard.h"

namespace {

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class AccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = sim::SimControl::FromEnvironment();
        if (!control_) GTEST_SKIP() << "runs under tessel-sim only";
        Send("unplug");
        Send("clear");
        OffscreenApp();
        window_ = std::make_unique<QDialog>();
        wizard_ = std::make_unique<Wizard>(*window_, boxes_.presenter(), log_.log(), clock_);
        wizard_->CreateButton(QImage(119, 53, QImage::Format_RGB32), FixtureBackground());
        wizard_->state().STATUS_OF_PNG = GUI_SAY_PLUG;
        wizard_->state().lastPainted = GUI_SAY_PLUG;
    }
    void Send(const std::string& line) { ASSERT_TRUE(control_->Send(line)) << line; }
    void Ticks(int count) {
        for (int tick = 0; tick < count; ++tick) wizard_->OnTimer();
    }
    // As long as a converter that is just being plugged in may be refused.
    void Settle() { clock_.Advance(hid::kAccessSettle); }

    NoPauses clock_;
    std::optional<sim::SimControl> control_;
    LogCapture log_;
    BoxRecorder boxes_;
    std::unique_ptr<QDialog> window_;
    std::unique_ptr<Wizard> wizard_;
};

TEST_F(AccessTest, DeniedBootLoaderIsToldOnceAndFoundOnceAccessIsGranted) {
    Send("deny-open");
    Send("plug ldrom");
    const std::vector<hid::HidInterface> denied =
        hid::DeniedConverterInterfaces(hid::ListHidInterfaces());
    ASSERT_EQ(denied.size(), 1u);
    Ticks(3);
    clock_.Advance(hid::kAccessSettle - std::chrono::milliseconds(1));
    Ticks(3);
    EXPECT_TRUE(boxes_.shown.empty()) << "not before the system has settled";
    clock_.Advance(std::chrono::milliseconds(1));
    Ticks(1);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].icon, diagnostic_log::BoxIcon::Warning);
    EXPECT_EQ(boxes_.shown[0].caption, "NOTICE (access)");
    EXPECT_EQ(boxes_.shown[0].text, hid::AccessDeniedText(denied.front()));
    EXPECT_NE(boxes_.shown[0].text.find(hid::kUdevRuleFile), std::string::npos);
    const std::string line = "<font color=#FF0000>[CheckAccess] 0416:3f00 " + denied.front().path +
                             ": access denied, granted by " + hid::kUdevRuleFile + "</font>\n";
    EXPECT_EQ(Count(log_.Text(), line), 1) << log_.Text();
    EXPECT_FALSE(wizard_->device().HasBootLoader());
    EXPECT_EQ(wizard_->state().STATUS_OF_PNG, GUI_SAY_PLUG);
    EXPECT_FALSE(wizard_->button()->isVisible());

    // The rule installed and the converter plugged in again: found as before, nothing more told.
    Send("clear");
    Send("plug ldrom");
    Ticks(1);
    EXPECT_TRUE(wizard_->device().HasBootLoader());
    EXPECT_EQ(boxes_.shown.size(), 1u);
}

// Refused only until udev has applied its access rule: never told.
TEST_F(AccessTest, ConverterRefusedOnlyForAMomentIsNotTold) {
    Send("deny-open");
    Send("plug vmu");
    Ticks(2);
    Send("clear");
    Send("plug vmu");
    Settle();
    Ticks(2);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(Count(log_.Text(), "[CheckAccess]"), 0) << log_.Text();
}

TEST_F(AccessTest, NothingIsToldWhileTheConverterCanBeOpened) {
    Ticks(2);  // no converter at all
    Send("plug p3p4");
    Ticks(2);  // the converter's application, which the connect screen does not look for
    Send("unplug");
    Send("deny-open");
    Send("add mspad");  // the controller it presents is not the converter's own identity
    Settle();
    Ticks(2);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(Count(log_.Text(), "[CheckAccess]"), 0) << log_.Text();
}

}  // namespace
