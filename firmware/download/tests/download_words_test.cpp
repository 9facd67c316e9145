// Each way a download fails, worded once: the error every front end shows, and the box the
// window shows for a server that cannot be reached (and for a setting that names none).
#include "firmware/download/download_words.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/box_recorder.h"

namespace {

using namespace firmware;
using job::ErrorKind;

TEST(DownloadWordsTest, EachFailureHasItsWordsAndOnlyTheServerItsBox) {
    DownloadRequest request;
    request.server = "ftp.example.org:2121";
    const struct {
        DownloadFailure failure;
        bool localFiles;
        ErrorKind kind;
        const char* what;
        bool boxed;
    } cases[] = {
        {DownloadFailure::BadServerSetting, false, ErrorKind::Network,
         "The firmware server setting TESSEL_FTP_HOST is not \"host\" or \"host:port\": "
         "\"ftp.example.org:2121\"",
         true},
        // A player's sentence: what to do, and which server; the platform's words go to the log.
        {DownloadFailure::Unreachable, false, ErrorKind::Network,
         "The firmware server (ftp.example.org:2121) cannot be reached. Check this computer's "
         "connection to the Internet, then try again.",
         true},
        {DownloadFailure::InfoMissing, false, ErrorKind::Network,
         "the firmware information file CORVAN_Tessel_Converter.txt is missing or empty", false},
        // The files of the local-files variant are the player's own.
        {DownloadFailure::InfoMissing, true, ErrorKind::File,
         "the firmware information file CORVAN_Tessel_Converter.txt is missing or empty", false},
        {DownloadFailure::NoFirmwareNamed, false, ErrorKind::Network,
         "the firmware information file CORVAN_Tessel_Converter.txt names no firmware file", false},
        {DownloadFailure::ControlCharacter, false, ErrorKind::Network,
         "the firmware's name in CORVAN_Tessel_Converter.txt holds a control character", false},
        {DownloadFailure::Cancelled, false, ErrorKind::Cancelled, "cancelled", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        request.localFiles = c.localFiles;
        BoxRecorder boxes;
        const job::Error error = TellDownloadFailure(c.failure, request, boxes.presenter());
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.what(), c.what);
        ASSERT_EQ(boxes.shown.size(), c.boxed ? 1u : 0u);
        if (c.boxed) {
            EXPECT_EQ(boxes.shown[0].icon, diagnostic_log::BoxIcon::Error);
            EXPECT_EQ(boxes.shown[0].caption, "") << "the platform's default caption";
            EXPECT_EQ(boxes.shown[0].text, c.what);
        }
        EXPECT_EQ(TellDownloadFailure(c.failure, request, {}).what(), c.what) << "told no one";
    }
    request.beta = true;
    EXPECT_EQ(TellDownloadFailure(DownloadFailure::InfoMissing, request, {}).what(),
              "the firmware information file CORVAN_Tessel_Converter_BETA.txt is missing or "
              "empty");
}

}  // namespace
