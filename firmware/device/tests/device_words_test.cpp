// Each outcome of the converter's jobs that is no success, worded once: the box the window shows
// for it (none where the log says it all), and the error the job returns, whose words the
// command line prints.
#include "firmware/device/device_words.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/box_recorder.h"
#include "testing/log_capture.h"

namespace {

using namespace firmware;
using diagnostic_log::BoxIcon;
using diagnostic_log::BoxPresenter;
using diagnostic_log::MessageBoxRequest;
using job::ErrorKind;

struct Worded {
    const char* outcome;
    std::function<job::Error(const BoxPresenter&)> tell;
    ErrorKind kind;
    std::optional<MessageBoxRequest> box;  // what the window shows
    std::string what;                      // the error's words
};

// The boxes that ErrorBox shows for a caption.
MessageBoxRequest Box(BoxIcon icon, const char* caption, const std::string& text) {
    return {icon, caption, text};
}

TEST(DeviceWordsTest, EachOutcomeHasItsBoxAndItsError) {
    LogCapture log;
    HexImage unopened;
    unopened.status = HexImage::Status::CannotOpen;
    HexImage unreadable;
    unreadable.status = HexImage::Status::Unreadable;
    unreadable.line = 7;
    unreadable.error = "a data byte is not a hexadecimal number";
    const auto program = [](ProgramOutcome outcome) {
        return [outcome](const BoxPresenter& tell) { return TellProgramFailure(outcome, tell); };
    };
    constexpr char kStays[] = "; the converter stays in its boot loader";
    const std::string notSynchronised =
        "the boot loader could not be opened or took no synchronisation; nothing was sent";
    const std::string unreadableText =
        "/chosen/fw.hex line 7: a data byte is not a hexadecimal number";
    const Worded cases[] = {
        // The packet-level and whole-image checks have boxes of their own; the rest, the log's.
        // Every error says that the converter stays in its boot loader.
        {"no synchronisation", program(ProgramOutcome::SyncFailed), ErrorKind::Device, std::nullopt,
         notSynchronised + kStays},
        {"a packet not written", program(ProgramOutcome::WriteFailed), ErrorKind::Device,
         std::nullopt, std::string("a packet could not be written") + kStays},
        {"no answer", program(ProgramOutcome::NoAnswer), ErrorKind::Device, std::nullopt,
         std::string("a packet's answer did not come") + kStays},
        {"a packet summed to 0", program(ProgramOutcome::PacketSumZero), ErrorKind::Device,
         Box(BoxIcon::Error, "ERROR", "Checksum error! (0)"),
         std::string("Checksum error! (0)") + kStays},
        {"a packet's sum differs", program(ProgramOutcome::PacketSumMismatch), ErrorKind::Device,
         Box(BoxIcon::Error, "ERROR", "Checksum error!"), std::string("Checksum error!") + kStays},
        {"the whole image's checksum differs", program(ProgramOutcome::FinalChecksumMismatch),
         ErrorKind::Checksum, Box(BoxIcon::Error, "ERROR", "Final checksum error!"),
         std::string("Final checksum error!") + kStays},
        {"cancelled between packets", program(ProgramOutcome::Cancelled), ErrorKind::Cancelled,
         std::nullopt,
         "interrupted; the image is incomplete and the converter stays in its boot loader"},
        // The download's firmware is named as the working folder's, a chosen one by its path.
        {"the download's firmware cannot be opened",
         [&](const BoxPresenter& tell) {
             return TellFileFailure(unopened, "tmp.hex", tell, log.log());
         },
         ErrorKind::File, Box(BoxIcon::Error, "ERROR", "Fail to load \".\\tmp.hex\""),
         "Fail to load \".\\tmp.hex\""},
        {"a chosen firmware cannot be opened",
         [&](const BoxPresenter& tell) {
             return TellFileFailure(unopened, "/chosen/fw.hex", tell, log.log());
         },
         ErrorKind::File, Box(BoxIcon::Error, "ERROR", "Fail to load \"/chosen/fw.hex\""),
         "Fail to load \"/chosen/fw.hex\""},
        {"a firmware that cannot be read whole",
         [&](const BoxPresenter& tell) {
             return TellFileFailure(unreadable, "/chosen/fw.hex", tell, log.log());
         },
         ErrorKind::File, Box(BoxIcon::Error, "ERROR", unreadableText), unreadableText},
        {"no product", TellNoProduct, ErrorKind::NoDevice,
         Box(BoxIcon::Error, "ERROR (in findUsb)", "VIDPID Uknow"), "VIDPID Uknow"},
        {"no application for the model code", TellModelCodeTargetMissing, ErrorKind::NoDevice,
         Box(BoxIcon::Warning, "NOTICE (sb)", "VIDPID (0c12,1cf?) Not Found."),
         "VIDPID (0c12,1cf?) Not Found."},
        {"no upgrade identity for mode 0x30", TellUpgradeIdentityMissing, ErrorKind::NoDevice,
         Box(BoxIcon::Error, "ERROR (cmd30)", "X1_UPGB_VIDPID (0c12,1cf?) NOT FOUND"),
         "X1_UPGB_VIDPID (0c12,1cf?) NOT FOUND"},
        {"no upgrade identity for a quit command",
         [](const BoxPresenter&) { return NoUpgradeIdentity(); }, ErrorKind::NoDevice, std::nullopt,
         "X1_UPGB_VIDPID (0c12,1cf?) not found; nothing was sent"},
        {"a wait given up",
         [](const BoxPresenter&) { return WaitAbandoned("VIDPID_MS_PAD", false); },
         ErrorKind::NoDevice, std::nullopt, "gave up waiting for: VIDPID_MS_PAD"},
        {"a wait stopped by the close box",
         [](const BoxPresenter&) { return WaitAbandoned("VIDPID_MS_PAD", true); },
         ErrorKind::Cancelled, std::nullopt, "closing, no longer waiting for: VIDPID_MS_PAD"},
        // The service command's synchronisation finds no boot loader to take it.
        {"no synchronisation for the service command",
         [](const BoxPresenter&) { return NoSynchronisation(); }, ErrorKind::NoDevice, std::nullopt,
         notSynchronised},
        {"a frame not taken", [](const BoxPresenter&) { return FrameNotTaken(); },
         ErrorKind::Device, std::nullopt, "the converter did not take a frame"},
        {"cancelled before the converter",
         [](const BoxPresenter&) { return CancelledBeforeTheConverter(); }, ErrorKind::Cancelled,
         std::nullopt, "interrupted; the converter was not touched"},
    };
    for (const Worded& c : cases) {
        SCOPED_TRACE(c.outcome);
        BoxRecorder boxes;
        const job::Error error = c.tell(boxes.presenter());
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.what(), c.what);
        ASSERT_EQ(boxes.shown.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes.shown[0].icon, c.box->icon);
            EXPECT_EQ(boxes.shown[0].caption, c.box->caption);
            EXPECT_EQ(boxes.shown[0].text, c.box->text);
        }
        // Told to no one, the error is the same.
        const job::Error untold = c.tell({});
        EXPECT_EQ(untold.what(), c.what);
    }

    // The restart's missing boot loader is no failure, but told.
    BoxRecorder boxes;
    TellBootLoaderMissing(boxes.presenter());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "ERROR (qa)");
    EXPECT_EQ(boxes.shown[0].text, "LDROM NOT FOUND");
    // A file that cannot be read whole is logged in the same words, as text.
    EXPECT_NE(
        log.Text().find("<font color=#FF0000>[updateAcode][ERROR] " + unreadableText + "</font>\n"),
        std::string::npos)
        << log.Text();
}

TEST(DeviceWordsTest, ImageMayBeBrokenUnlessNothingWasSent) {
    HexImage unopened;
    unopened.status = HexImage::Status::CannotOpen;
    EXPECT_FALSE(ImageMayBeBroken(TellFileFailure(unopened, "x.hex", {}, job::NullLog())));
    EXPECT_FALSE(ImageMayBeBroken(TellProgramFailure(ProgramOutcome::SyncFailed, {})));
    for (const ProgramOutcome sent :
         {ProgramOutcome::WriteFailed, ProgramOutcome::NoAnswer, ProgramOutcome::PacketSumZero,
          ProgramOutcome::PacketSumMismatch, ProgramOutcome::FinalChecksumMismatch,
          ProgramOutcome::Cancelled}) {
        EXPECT_TRUE(ImageMayBeBroken(TellProgramFailure(sent, {})));
    }
}

}  // namespace
