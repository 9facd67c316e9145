// The tags of updater's diagnostic log: the words in square brackets that have always led its
// lines ("[syncPackNo][Success] 0001"). Recorded logs hold them, and readers search for them,
// so they are the log's own vocabulary: they stay as they are whatever the code that reports
// an operation is called. Each is named here for what it tags. The texts that follow the tags
// are said once, where the event is reported, and the names in them ("STATUS_OF_PNG",
// " OpenDeviceUsb( ...)") are the log's words as well, not the code's.
#pragma once

#include <string_view>

namespace diagnostic_log::words {

// The boot loader's protocol.
inline constexpr std::string_view kPacketWrite = "WriteData";
inline constexpr std::string_view kSynchronise = "syncPackNo";
inline constexpr std::string_view kAnswerWait = "ReadDataAndCheckPackNo";
inline constexpr std::string_view kAnswerChecksum = "ChecksumVerify";
inline constexpr std::string_view kApplicationStart = "RunApRom";
inline constexpr std::string_view kPacketSent = "LogWriteData";
inline constexpr std::string_view kAnswerRead = "LogReadData";

// The programming of an image, and its whole-image checksum.
inline constexpr std::string_view kProgramming = "updateAcode";
inline constexpr std::string_view kImageChecksum = "FinalChecksumVerify";

// The hidden service commands of updater's window.
inline constexpr std::string_view kModelCodeCommand = "OnBnClickedOk";
inline constexpr std::string_view kMode30Command = "OnBnClickedOk12";
inline constexpr std::string_view kQuit4220Command = "OnBnClickedX1Quit4220";
inline constexpr std::string_view kRestartCommand = "OnBnClickedX1RunApRom";
inline constexpr std::string_view kQuit41Command = "OnBnClickedX1Quit41";

// The wizard: its painting and the connect screen, the firmware it programs and the store it
// keeps, the access check and its end.
inline constexpr std::string_view kPaint = "OnPaint";
inline constexpr std::string_view kPlugScreen = "GUI_SAY_PLUG";
inline constexpr std::string_view kFirmware = "Firmware";
inline constexpr std::string_view kFirmwareStore = "FirmwareStore";
inline constexpr std::string_view kAccessCheck = "CheckAccess";
inline constexpr std::string_view kWizardExit = "ExitWizard";

}  // namespace diagnostic_log::words
