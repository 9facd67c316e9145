#include "firmware/device/device_words.h"

#include <string>

#include "diagnostic_log/words.h"

namespace firmware {

namespace {

using job::ErrorKind;

// Tells `text` under `caption` (a caption that makes no box shows nothing), and gives it as the
// error.
job::Error Told(const diagnostic_log::BoxPresenter& tell, ErrorKind kind, const char* caption,
                std::string text) {
    if (tell) diagnostic_log::ErrorBox(tell, caption, text.c_str());
    return {kind, std::move(text)};
}

constexpr char kNotSynchronised[] =
    "the boot loader could not be opened or took no synchronisation; nothing was sent";

// A programming run that failed leaves the converter in its boot loader, ready for another try;
// its error says so after what failed.
std::string StaysInBootLoader(const char* what) {
    return std::string(what) + "; the converter stays in its boot loader";
}

// A failed check told in its box, whose words the error carries with the converter's state.
job::Error ToldStaysInBootLoader(const diagnostic_log::BoxPresenter& tell, ErrorKind kind,
                                 const char* box) {
    if (tell) diagnostic_log::ErrorBox(tell, "ERROR", box);
    return {kind, StaysInBootLoader(box)};
}

}  // namespace

job::Error TellProgramFailure(ProgramOutcome outcome, const diagnostic_log::BoxPresenter& tell) {
    switch (outcome) {
        case ProgramOutcome::SyncFailed:
            // The boot loader was there, and refused the transfer's first packet.
            return {ErrorKind::Device, StaysInBootLoader(kNotSynchronised)};
        case ProgramOutcome::WriteFailed:
            return {ErrorKind::Device, StaysInBootLoader("a packet could not be written")};
        case ProgramOutcome::NoAnswer:
            return {ErrorKind::Device, StaysInBootLoader("a packet's answer did not come")};
        case ProgramOutcome::PacketSumZero:
            return ToldStaysInBootLoader(tell, ErrorKind::Device, "Checksum error! (0)");
        case ProgramOutcome::PacketSumMismatch:
            return ToldStaysInBootLoader(tell, ErrorKind::Device, "Checksum error!");
        case ProgramOutcome::FinalChecksumMismatch:
            return ToldStaysInBootLoader(tell, ErrorKind::Checksum, "Final checksum error!");
        case ProgramOutcome::Cancelled:
        case ProgramOutcome::Programmed:
            break;
    }
    return {ErrorKind::Cancelled,
            "interrupted; the image is incomplete and the converter stays in its boot loader"};
}

job::Error TellFileFailure(const HexImage& file, const std::filesystem::path& firmware,
                           const diagnostic_log::BoxPresenter& tell, job::LogSink& log) {
    if (file.status == HexImage::Status::CannotOpen) {
        const std::string shown =
            firmware.has_parent_path() ? firmware.string() : ".\\" + firmware.string();
        return Told(tell, ErrorKind::File, "ERROR", "Fail to load \"" + shown + "\"");
    }
    // Nothing of a file that could not be read whole is programmed.
    const std::string text =
        firmware.string() + " line " + std::to_string(file.line) + ": " + file.error;
    log.Take({diagnostic_log::words::kProgramming, job::LogKind::Error, text});
    return Told(tell, ErrorKind::File, "ERROR", text);
}

job::Error CancelledBeforeTheConverter() {
    return {ErrorKind::Cancelled, "interrupted; the converter was not touched"};
}

job::Error TellNoProduct(const diagnostic_log::BoxPresenter& tell) {
    return Told(tell, ErrorKind::NoDevice, "ERROR (in findUsb)", "VIDPID Uknow");
}

void TellBootLoaderMissing(const diagnostic_log::BoxPresenter& tell) {
    Told(tell, ErrorKind::NoDevice, "ERROR (qa)", "LDROM NOT FOUND");
}

job::Error NoSynchronisation() {
    return {ErrorKind::NoDevice, kNotSynchronised};
}

job::Error TellModelCodeTargetMissing(const diagnostic_log::BoxPresenter& tell) {
    return Told(tell, ErrorKind::NoDevice, "NOTICE (sb)", "VIDPID (0c12,1cf?) Not Found.");
}

job::Error TellUpgradeIdentityMissing(const diagnostic_log::BoxPresenter& tell) {
    return Told(tell, ErrorKind::NoDevice, "ERROR (cmd30)", "X1_UPGB_VIDPID (0c12,1cf?) NOT FOUND");
}

job::Error NoUpgradeIdentity() {
    return {ErrorKind::NoDevice, "X1_UPGB_VIDPID (0c12,1cf?) not found; nothing was sent"};
}

job::Error WaitAbandoned(const char* awaited, bool stopped) {
    return {stopped ? ErrorKind::Cancelled : ErrorKind::NoDevice,
            std::string(stopped ? kNoLongerWaiting : kGaveUpWaiting) + ": " + awaited};
}

job::Error FrameNotTaken() {
    return {ErrorKind::Device, "the converter did not take a frame"};
}

bool ImageMayBeBroken(const job::Error& failure) {
    // A boot loader that took no synchronisation was sent nothing of the image.
    if (failure.what() == StaysInBootLoader(kNotSynchronised)) return false;
    return failure.kind() != ErrorKind::File && failure.kind() != ErrorKind::NoDevice;
}

}  // namespace firmware
