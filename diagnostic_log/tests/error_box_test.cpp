#include "diagnostic_log/error_box.h"

#include <gtest/gtest.h>

#include <vector>

namespace diagnostic_log {
namespace {

TEST(ErrorBoxTest, CaptionDecidesWhetherAndHowTheBoxIsShown) {
    std::vector<MessageBoxRequest> shown_;
    const BoxPresenter recorder = [&shown_](const MessageBoxRequest& request) {
        shown_.push_back(request);
        return 1;
    };
    struct Case {
        const char* caption;
        bool shown;
        BoxIcon icon;
    };
    const Case cases[] = {
        {"ERROR (in findUsb)", true, BoxIcon::Error},
        {"NOTICE (sb)", true, BoxIcon::Warning},
        {"NOTICE and ERROR", true, BoxIcon::Error},  // both words: the error icon wins
        {"xERRORx", true, BoxIcon::Error},           // anywhere in the caption
        {"syncPackNo", false, BoxIcon::None},
        {"ok", false, BoxIcon::None},
        {"Error notice", false, BoxIcon::None},  // the test is case-sensitive
        {"", false, BoxIcon::None},
    };
    for (const Case& c : cases) {
        shown_.clear();
        const int result = ErrorBox(recorder, c.caption, "text");
        ASSERT_EQ(shown_.size(), c.shown ? 1u : 0u) << c.caption;
        if (c.shown) {
            EXPECT_EQ(result, 1) << c.caption;
            EXPECT_EQ(shown_[0].icon, c.icon) << c.caption;
            EXPECT_EQ(shown_[0].caption, c.caption);
            EXPECT_EQ(shown_[0].text, "text");
            EXPECT_TRUE(shown_[0].ownedByMainWindow);
        } else {
            EXPECT_EQ(result, 0) << c.caption;
        }
    }
}

}  // namespace
}  // namespace diagnostic_log
