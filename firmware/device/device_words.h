// What the player is told of the converter's jobs: one wording for each outcome that is no
// success, which the window's boxes, the command line and the log all use. Each function tells
// the outcome's box through `tell` (unless it is empty, or the outcome has none: the log then
// says what failed) and gives the error the job returns, in the same words.
#pragma once

#include <filesystem>

#include "diagnostic_log/error_box.h"
#include "firmware/isp/hex_image.h"
#include "firmware/isp/program_image.h"
#include "job/job.h"

namespace firmware {

// A programming run whose image did not pass (not ProgramOutcome::Programmed). The converter
// stays in its boot loader for another try, which the error says after what failed; a check's box
// says what failed alone. A boot loader that takes no synchronisation was found and refused: a
// failure of the converter's (ErrorKind::Device), as a transfer that broke off is.
job::Error TellProgramFailure(ProgramOutcome outcome, const diagnostic_log::BoxPresenter& tell);

// The firmware `file` as read from `firmware` could not be opened or read whole; a file that
// could not be read whole is also logged to `log`. A bare file name is named as the working
// folder's, as the download's own "tmp.hex" always was.
job::Error TellFileFailure(const HexImage& file, const std::filesystem::path& firmware,
                           const diagnostic_log::BoxPresenter& tell, job::LogSink& log);

// Stopped before anything was sent to the converter.
job::Error CancelledBeforeTheConverter();

// Neither side of the converter answers (its application or its boot loader).
job::Error TellNoProduct(const diagnostic_log::BoxPresenter& tell);

// The boot loader was gone when the converter was to be restarted into its application; the
// restart goes on as if it had been sent.
void TellBootLoaderMissing(const diagnostic_log::BoxPresenter& tell);

// The service command's synchronisation: the boot loader could not be opened, or took no
// synchronisation, and nothing was sent.
job::Error NoSynchronisation();

// The service commands' outcomes: no application for the model code in all its attempts; no
// upgrade identity for the mode 0x30 frame; no upgrade identity for a quit command (told to no
// one); a wait that ended without what it waited for (`stopped`: because the job was asked to
// stop); a frame the converter did not take.
job::Error TellModelCodeTargetMissing(const diagnostic_log::BoxPresenter& tell);
job::Error TellUpgradeIdentityMissing(const diagnostic_log::BoxPresenter& tell);
job::Error NoUpgradeIdentity();
job::Error WaitAbandoned(const char* awaited, bool stopped);
// How the log and the error say that a wait ended without what it waited for.
inline constexpr char kGaveUpWaiting[] = "gave up waiting for";
inline constexpr char kNoLongerWaiting[] = "closing, no longer waiting for";
job::Error FrameNotTaken();

// Whether a programming run that failed this way may have left the converter without a good
// image: anything but a file that was never sent, or a converter that took nothing. A cancelled
// run counts, since it may have stopped half-way.
bool ImageMayBeBroken(const job::Error& failure);

}  // namespace firmware
