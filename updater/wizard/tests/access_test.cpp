// The connect screen on a system that denies this user the converter (the virtual converter's
// "deny-open"): the user is told once, in a notice that names the udev rule, the log says so,
// and the boot loader is found as before once access is granted.
#include <gtest/gtest.h>

#include <QDialog>
#include <string>
#include <vector>

#include "hid/hid.h"
#include "hid/tests/log_capture.h"
#include "sim/sim_control.h"
#include "updater/isp/wizard_state.h"
#include "updater/log/error_box.h"
#include "updater/wizard/drawn_controls.h"
#include "updater/wizard/screens.h"
#include "updater/wizard/tests/gui_test_support.h"
#include "updater/wizard/window.h"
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
        g_background = FixtureBackground();
        g_screenDC = NewScreenBuffer();
        window_ = new QDialog;
        g_mainWindow = window_;
        wizardButton =
            new WizardButton(QImage(119, 53, QImage::Format_RGB32), g_background, window_);
        SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
            boxes_.push_back(request);
            return 1;
        });
        STATUS_OF_PNG = GUI_SAY_PLUG;
        g_lastPainted = GUI_SAY_PLUG;
        g_probeHold = 0;
        g_accessDeniedTold = 0;
    }
    void TearDown() override {
        SetMessageBoxPresenter(nullptr);
        CloseDevice(aCodeDevice);
        delete window_;
        g_mainWindow = nullptr;
        wizardButton = nullptr;
    }
    void Send(const std::string& line) { ASSERT_TRUE(control_->Send(line)) << line; }
    void Ticks(int count) {
        for (int tick = 0; tick < count; ++tick) OnTimer();
    }

    std::optional<sim::SimControl> control_;
    LogCapture log_;
    QDialog* window_ = nullptr;
    std::vector<MessageBoxRequest> boxes_;
};

TEST_F(AccessTest, DeniedBootLoaderIsToldOnceAndFoundOnceAccessIsGranted) {
    Send("deny-open");
    Send("plug ldrom");
    const std::vector<HidInterface> denied = ListDeniedConverterInterfaces();
    ASSERT_EQ(denied.size(), 1u);
    Ticks(3);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
    EXPECT_EQ(boxes_[0].caption, "NOTICE (access)");
    EXPECT_EQ(boxes_[0].text, AccessDeniedText(denied.front()));
    EXPECT_NE(boxes_[0].text.find(kUdevRuleFile), std::string::npos);
    const std::string line = "<font color=#FF0000>[CheckAccess] 0416:3f00 " + denied.front().path +
                             ": access denied, granted by " + kUdevRuleFile + "</font>\n";
    EXPECT_EQ(Count(log_.Text(), line), 1) << log_.Text();
    EXPECT_EQ(aCodeDevice, nullptr);
    EXPECT_EQ(STATUS_OF_PNG, GUI_SAY_PLUG);
    EXPECT_FALSE(wizardButton->isVisible());

    // The rule installed and the converter plugged in again: found as before, nothing more told.
    Send("clear");
    Send("plug ldrom");
    Ticks(1);
    EXPECT_NE(aCodeDevice, nullptr);
    EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(AccessTest, NothingIsToldWhileTheConverterCanBeOpened) {
    Ticks(2);  // no converter at all
    Send("plug p3p4");
    Ticks(2);  // the converter's application, which the connect screen does not look for
    Send("unplug");
    Send("deny-open");
    Send("add mspad");  // the controller it presents is not the converter's own identity
    Ticks(2);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(Count(log_.Text(), "[CheckAccess]"), 0) << log_.Text();
}

}  // namespace
