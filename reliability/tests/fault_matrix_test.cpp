// The fault matrix: each row arms one fault of the virtual converter and runs one real transfer
// through hidapi against it: a firmware update as the wizard runs it (the image read from its
// HEX file and programmed, then the restart from the boot loader), the same through the wizard
// itself (START in updater's window, "Confirm" on the failure screen), or a Savelink card read or
// write (tessel_card over the report channel). Each row must reach its outcome without a crash or
// a hang (the test's TIMEOUT bounds the whole table), lose no file, and be followed by a retry
// that succeeds whole once the fault is cleared and the converter plugged in afresh.
//
// Every row is a test of its own (--gtest_filter=Rows/FaultMatrixTest.*/update_drop_3). The
// packet of the rows that pick one at random comes from a fixed seed, printed at the start;
// TESSEL_FAULT_SEED sets another. TESSEL_MATRIX_IMAGE names the file in which tessel-sim keeps
// what the boot loader was given (its --image-out).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "card/card_jobs.h"
#include "card/card_protocol.h"
#include "card/save_file.h"
#include "firmware/device/product.h"
#include "firmware/device/updater_device.h"
#include "firmware/isp/hex_image.h"
#include "firmware/isp/program_image.h"
#include "hid/hid.h"
#include "reliability/tests/fault_rows.h"
#include "sim/sim_control.h"
#include "testing/box_recorder.h"
#include "testing/gui_fixtures.h"
#include "testing/hex_builder.h"
#include "testing/log_capture.h"
#include "testing/work_folder.h"
#include "updater/app/updater_dialog.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace card;
using namespace firmware;
using namespace updater;
using namespace fault_rows;

class FaultMatrixTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        control_ = sim::SimControl::FromEnvironment();
        const char* programmed = std::getenv("TESSEL_MATRIX_IMAGE");
        if (!control_ || programmed == nullptr) {
            GTEST_SKIP() << "runs under tessel-sim with TESSEL_MATRIX_IMAGE set";
        }
        programmed_ = programmed;
        image_ = PatternImage(kImageBytes);
        folder_.Write(kFirmwareFileName, HexFileOf(image_));
        hexFile_ = ReadBytes(kFirmwareFileName);
        card_ = CardPattern(7);
        WriteBytes(cardFile_, card_);
        // The save file that a card write loads, stored word-reversed as ".bin" files are.
        std::vector<std::uint8_t> stored = CardPattern(13);
        Reorder(FileOrderFor("bin"), stored);
        WriteBytes(loadFile_, stored);
        // An earlier save, which a failed card read must not destroy.
        WriteBytes(saveFile_, std::vector<std::uint8_t>(kCardBytes, 0x5A));
    }
    void TearDown() override { window_.reset(); }

    void Send(const std::string& line) { ASSERT_TRUE(control_->Send(line)) << line; }
    // The converter plugged in afresh without faults, the card put back as it was.
    void Replug(Path path) {
        Send("clear");
        if (path == Path::Update || path == Path::Wizard) {
            Send("plug ldrom");
            return;
        }
        WriteBytes(cardFile_, card_);
        Send("plug vmu");
        Send("card " + cardFile_.string());
    }

    // The update sequence as the wizard runs it after START.
    firmware::ProgramOutcome UpdateOnce(unsigned checksumOffset) {
        const std::uint16_t sum =
            static_cast<std::uint16_t>(std::accumulate(image_.begin(), image_.end(), 0u));
        const firmware::HexImage read = firmware::ReadHexImage(kFirmwareFileName, log_.log());
        const firmware::ProgramOutcome outcome = firmware::ProgramImage(
            device_.isp(), read.bytes, static_cast<std::uint16_t>(sum + checksumOffset), nullptr);
        if (outcome == firmware::ProgramOutcome::Programmed) RunApRomFromLdrom(device_);
        return outcome;
    }
    // The converter came back as its application after the run request.
    static bool ApplicationBack() {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            for (const hid::HidInterface& present : hid::ListHidInterfaces()) {
                if (present.id == hid::X1_UPGB_VIDPID) return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // "Save to PC" into saveFile_: the save file replaces the earlier one only when complete.
    // Its end as the protocol's outcome, from the kind of its error.
    TransferOutcome ReadCard() {
        const hid::DeviceHandle device = FindVmuDevice();
        if (!device) return TransferOutcome::ReadError;
        hid::HidReportChannel channel(device.get());
        const auto save = SaveFile::Create(saveFile_);
        if (!save) return TransferOutcome::FileError;
        const job::Result<job::Done> saved = SaveCardJob(channel, **save, {});
        if (saved) return TransferOutcome::Finished;
        switch (saved.error().kind()) {
            case job::ErrorKind::Checksum:
                return TransferOutcome::ChecksumError;
            case job::ErrorKind::File:
                return TransferOutcome::FileError;
            case job::ErrorKind::Cancelled:
                return TransferOutcome::Cancelled;
            case job::ErrorKind::Gone:
                return TransferOutcome::Disconnected;
            default:
                return TransferOutcome::ReadError;
        }
    }
    // "Load from PC" of loadFile_.
    TransferOutcome WriteCard() {
        const hid::DeviceHandle device = FindVmuDevice();
        if (!device) return TransferOutcome::WriteError;
        const job::Result<CardImage> loaded = ReadCardImage(loadFile_);
        if (!loaded || !CheckWholeCard(*loaded)) return TransferOutcome::FileError;
        hid::HidReportChannel channel(device.get());
        return CardWriter().WriteCard(channel, std::span<const std::uint8_t, kCardBytes>(*loaded),
                                      [](unsigned) {});
    }

    void RunUpdateRow(const Row& row) {
        const std::size_t logMark = log_.Text().size();
        EXPECT_EQ(UpdateOnce(row.checksumOffset), row.programmed);
        EXPECT_NE(log_.Text().find(row.evidence, logMark), std::string::npos) << row.evidence;
        if (row.succeeds) {
            EXPECT_TRUE(ApplicationBack());
        }
        EXPECT_EQ(ReadBytes(kFirmwareFileName), hexFile_) << "the firmware file was lost";

        Replug(Path::Update);
        fs::remove(programmed_);
        EXPECT_EQ(UpdateOnce(0), firmware::ProgramOutcome::Programmed) << "the retry failed";
        EXPECT_EQ(ReadBytes(programmed_), image_);
        EXPECT_TRUE(ApplicationBack());
    }

    // updater started afresh on its connect screen. This program runs as a copy whose name
    // holds "_MP": the window takes the firmware from the working folder, where "tmp.hex" lies.
    void StartUpdater() {
        window_.reset();
        OffscreenApp();
        // The window writes its own log into "Log" of the working folder: this run's alone.
        fs::remove_all("Log");
        fs::create_directory("Log");
        const std::uint16_t sum =
            static_cast<std::uint16_t>(std::accumulate(image_.begin(), image_.end(), 0u));
        char info[64];
        std::snprintf(info, sizeof info, "V1.00,0x%04X,fw.hex\n", sum);
        folder_.Write(kInfoFileName, info);
        window_ = std::make_unique<UpdaterDialog>(boxes_.presenter());
        window_->OnInitDialog();
        ASSERT_TRUE(WaitUntil([this] { return Status() == GUI_SAY_PLUG; }, 15s));
    }
    int Status() { return window_->wizard().state().StatusOfPng(); }
    QPushButton* Button() { return window_->wizard().button(); }
    // What the window has logged in this run.
    std::string WindowLog() {
        window_->log().Flush();
        std::string text;
        for (const auto& entry : fs::directory_iterator("Log")) {
            const std::vector<std::uint8_t> bytes = ReadBytes(entry.path());
            text.append(bytes.begin(), bytes.end());
        }
        return text;
    }
    // START pressed once the window shows it; the state the update sequence ends in.
    int PressStart() {
        if (!WaitUntil([this] { return Status() == GUI_SAY_PLUG && Button()->isVisible(); }, 15s)) {
            ADD_FAILURE() << "START did not appear";
            return Status();
        }
        EXPECT_STREQ(window_->wizard().WizardCaption(), "MPTool");
        Button()->click();
        EXPECT_TRUE(WaitUntil([this] { return !window_->wizard().jobs().Running(); }, 60s));
        return Status();
    }

    void RunWizardRow(const Row& row) {
        ASSERT_NO_FATAL_FAILURE(StartUpdater());
        fs::remove(programmed_);
        EXPECT_EQ(PressStart(), row.succeeds ? GUI_SAY_COMPLETE : GUI_SAY_FAIL);
        EXPECT_NE(WindowLog().find(row.evidence), std::string::npos) << row.evidence;
        if (row.box != nullptr) {
            ASSERT_EQ(boxes_.shown.size(), 1u);
            EXPECT_EQ(boxes_.shown[0].text, row.box);
        } else {
            EXPECT_TRUE(boxes_.shown.empty());
        }
        EXPECT_EQ(ReadBytes(kFirmwareFileName), hexFile_) << "the firmware file was lost";

        if (row.succeeds) {
            EXPECT_EQ(ReadBytes(programmed_), image_);
            window_->reject();  // the close box on the completion screen
            ASSERT_NO_FATAL_FAILURE(StartUpdater());
        } else {
            ASSERT_TRUE(Button()->isVisible());
            EXPECT_STREQ(window_->wizard().WizardCaption(), "Confirm");
            Button()->click();
            EXPECT_EQ(Status(), GUI_SAY_PLUG);
        }
        Replug(Path::Wizard);
        fs::remove(programmed_);
        boxes_.shown.clear();
        EXPECT_EQ(PressStart(), GUI_SAY_COMPLETE) << "the retry failed";
        EXPECT_EQ(ReadBytes(programmed_), image_);
        EXPECT_TRUE(ApplicationBack());
        EXPECT_TRUE(boxes_.shown.empty());
        window_->reject();
        EXPECT_TRUE(WaitUntil([&] { return !window_->isVisible(); }, 3s));
    }

    void RunCardReadRow(const Row& row) {
        const std::vector<std::uint8_t> earlier = ReadBytes(saveFile_);
        EXPECT_EQ(ReadCard(), row.outcome);
        if (!row.succeeds) {
            EXPECT_EQ(ReadBytes(saveFile_), earlier) << "a failed read replaced the earlier save";
        }

        Replug(Path::CardRead);
        EXPECT_EQ(ReadCard(), TransferOutcome::Finished) << "the retry failed";
        EXPECT_EQ(*ReadCardImage(saveFile_), card_);
    }

    void RunCardWriteRow(const Row& row) {
        const std::vector<std::uint8_t> source = ReadBytes(loadFile_);
        EXPECT_EQ(WriteCard(), row.outcome);
        EXPECT_EQ(ReadBytes(loadFile_), source) << "the save file was changed";

        Replug(Path::CardWrite);
        EXPECT_EQ(WriteCard(), TransferOutcome::Finished) << "the retry failed";
        EXPECT_EQ(ReadBytes(cardFile_), CardPattern(13)) << "the card does not hold the save";
    }

    std::optional<sim::SimControl> control_;
    WorkFolder folder_;
    LogCapture log_;
    BoxRecorder boxes_;
    UpdaterDevice device_{log_.log()};
    fs::path programmed_;  // what the boot loader was given
    std::vector<std::uint8_t> image_;
    std::vector<std::uint8_t> hexFile_;
    std::vector<std::uint8_t> card_;
    fs::path cardFile_ = folder_.path() / "card.bin";
    fs::path loadFile_ = folder_.path() / "load.bin";
    fs::path saveFile_ = folder_.path() / "earlier.vmu";
    std::unique_ptr<UpdaterDialog> window_;
};

TEST_P(FaultMatrixTest, EndsAsRequiredAndARetrySucceeds) {
    const Row& row = GetParam();
    Replug(row.path);
    for (const std::string& line : Lines(row.fault)) Send(line);
    switch (row.path) {
        case Path::Update:
            RunUpdateRow(row);
            break;
        case Path::Wizard:
            RunWizardRow(row);
            break;
        case Path::CardRead:
            RunCardReadRow(row);
            break;
        case Path::CardWrite:
            RunCardWriteRow(row);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrixTest, ::testing::ValuesIn(Matrix()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return RowName(info.param);
                         });

// A converter that leaves while a scan lists it: its node and its hid parent are still listed,
// but the parent's description (the "uevent" file that names its identity) can no longer be
// read. Made here by putting a folder in the file's place. The scan passes over the interface
// instead of crashing.
TEST(ScanWhileReenumerating, InterfaceLeavingDuringAScanIsPassedOver) {
    auto control = sim::SimControl::FromEnvironment();
    const char* testbed = std::getenv("UMOCKDEV_DIR");
    if (!control || testbed == nullptr) GTEST_SKIP() << "runs under tessel-sim only";
    ASSERT_TRUE(control->Send("clear"));
    ASSERT_TRUE(control->Send("plug ldrom"));
    const std::size_t present = hid::ListHidInterfaces().size();
    const std::string identity = "HID_ID=0003:00000416:00003F00";
    std::size_t removed = 0;
    std::vector<fs::path> descriptions;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(testbed) / "sys/devices")) {
        if (entry.path().filename() == "uevent" && entry.is_regular_file()) {
            descriptions.push_back(entry.path());
        }
    }
    for (const fs::path& description : descriptions) {
        const std::vector<std::uint8_t> text = ReadBytes(description);
        if (std::string(text.begin(), text.end()).find(identity) == std::string::npos) continue;
        fs::remove(description);
        fs::create_directory(description);
        ++removed;
    }
    ASSERT_EQ(removed, 1u);

    const std::vector<hid::HidInterface> listed = hid::ListHidInterfaces();
    EXPECT_EQ(listed.size(), present - 1);
    for (const hid::HidInterface& candidate : listed)
        EXPECT_FALSE(candidate.id == hid::VIDPID_LDROM);
    ASSERT_TRUE(control->Send("plug ldrom"));
    EXPECT_EQ(hid::ListHidInterfaces().size(), present);
}

}  // namespace
