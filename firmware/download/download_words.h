// What the player is told when a download fails: one wording for each way it can fail, which the
// window's boxes, the command line and the log all use.
#pragma once

#include "diagnostic_log/error_box.h"
#include "firmware/download/ftp_download.h"
#include "job/job.h"

namespace firmware {

enum class DownloadFailure {
    BadServerSetting,  // the server setting is not "host" or "host:port"
    Unreachable,       // no session, no connection, or the login refused
    InfoMissing,       // the information file is missing or empty
    NoFirmwareNamed,   // the information line names no firmware file
    ControlCharacter,  // the firmware's name holds a control character
    Cancelled,
};

// The error a download of `request` returns for `failure`, its words being what every front end
// shows. A server that cannot be reached, and a setting that names none, are told first in a box
// through `tell` (unless it is empty), with the error icon and the platform's default caption.
job::Error TellDownloadFailure(DownloadFailure failure, const DownloadRequest& request,
                               const diagnostic_log::BoxPresenter& tell);

}  // namespace firmware
