/*
 * Turns a download failure into the job::Error handed back to the caller, and shows some failures
 * in a box first. The wording is built once, so the box and the returned error carry the same
 * text.
 */
#include "firmware/download/download_words.h"

#include <string>

namespace firmware {

namespace {

// The kind depends on where the files come from: a missing information file is ErrorKind::File
// with `localFiles` set and ErrorKind::Network without it, while the two server failures are
// Network in either case.
job::Error Worded(DownloadFailure failure, const DownloadRequest& request) {
    using job::ErrorKind;
    const std::string info = request.InfoFileName();
    // Local files that are missing are the player's; a server's are the server's.
    const ErrorKind missing = request.localFiles ? ErrorKind::File : ErrorKind::Network;
    switch (failure) {
        case DownloadFailure::BadServerSetting:
            return {ErrorKind::Network,
                    "The firmware server setting TESSEL_FTP_HOST is not \"host\" or "
                    "\"host:port\": \"" +
                        request.server + "\""};
        case DownloadFailure::Unreachable:
            return {ErrorKind::Network,
                    "The firmware server (" + request.server +
                        ") cannot be reached. Check this computer's connection to the "
                        "Internet, then try again."};
        case DownloadFailure::InfoMissing:
            return {missing, "the firmware information file " + info + " is missing or empty"};
        case DownloadFailure::NoFirmwareNamed:
            return {missing, "the firmware information file " + info + " names no firmware file"};
        case DownloadFailure::ControlCharacter:
            return {missing, "the firmware's name in " + info + " holds a control character"};
        // Leaves the switch for the return below it, which also gives the function a result for a
        // value outside the enumeration.
        case DownloadFailure::Cancelled:
            break;
    }
    return {ErrorKind::Cancelled, "cancelled"};
}

}  // namespace

job::Error TellDownloadFailure(DownloadFailure failure, const DownloadRequest& request,
                               const diagnostic_log::BoxPresenter& tell) {
    job::Error error = Worded(failure, request);
    // The other failures, a cancel among them, reach the caller only through the returned error;
    // so do these two when `tell` is empty.
    const bool boxed =
        failure == DownloadFailure::BadServerSetting || failure == DownloadFailure::Unreachable;
    if (boxed && tell) tell({diagnostic_log::BoxIcon::Error, "", error.what()});
    return error;
}

}  // namespace firmware
