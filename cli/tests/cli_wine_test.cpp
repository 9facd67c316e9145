// tessel.exe, the Windows build, end to end under wine against the virtual converter. Wine is
// started inside tessel-sim, so wine's HID bus (winebus, through udev) sees the converter's
// hidraw nodes as Windows HID interfaces. This Linux program is run by the Windows build's CTest,
// which names what it tests in the environment:
//   TESSEL_WINDOWS_CLI   the tessel.exe under test
//   TESSEL_WINE_SESSION  the wine tests' session helper (testing/wine_session.py), and what it
//                        takes from the environment (wine, its HID bus probe, the template)
// Every run of tessel.exe has a wine session of its own, started inside tessel-sim and ended
// with the run, in a wine prefix made once for this program. Exit status 77 (skipped) when a
// case was skipped and none failed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "testing/card_builder.h"
#include "testing/hex_builder.h"
#include "testing/run_process.h"
#include "testing/sim_trace.h"
#include "testing/work_folder.h"

namespace fs = std::filesystem;
using namespace cli;

namespace {

constexpr int kSkipped = 77;  // tessel-sim, or this program: cannot run here
constexpr std::size_t kImageBytes = 256 * 1024;

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The path as a Windows program under wine names it: wine's drive Z: is the Linux root.
std::string WinePath(const fs::path& path) {
    return "Z:" + path.string();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class WineCliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tessel_ = Setting("TESSEL_WINDOWS_CLI");
        session_ = Setting("TESSEL_WINE_SESSION");
        prefixFolder_ = MakeTempFolder("tessel-wine-");
        simUsable_ = RunProcess({TESSEL_SIM, "--", "/bin/true"}, prefixFolder_).status != kSkipped;
        // Made before the first run, for the cases that put files into its user's folders.
        if (!session_.empty()) {
            const ProcessResult made =
                RunProcess({"/usr/bin/python3", session_, "make", "--prefix", Prefix().string()},
                           prefixFolder_);
            prefixMade_ = made.status == 0;
            prefixProblem_ = made.err;
        }
    }

    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(prefixFolder_, ignored);
    }

    void SetUp() override {
        if (tessel_.empty() || session_.empty()) {
            GTEST_SKIP() << "TESSEL_WINDOWS_CLI and TESSEL_WINE_SESSION name what runs";
        }
        if (!simUsable_) GTEST_SKIP() << "tessel-sim cannot emulate devices here";
        ASSERT_TRUE(prefixMade_) << prefixProblem_;
    }

    static fs::path Prefix() { return prefixFolder_ / "prefix"; }

    // tessel.exe with `args` in a wine session of its own, inside tessel-sim with `simArgs`,
    // once wine's HID bus lists `interfaces` HID interfaces.
    ProcessResult Run(std::vector<std::string> simArgs, const std::vector<std::string>& args,
                      int interfaces = 1) {
        simArgs.insert(simArgs.begin(), TESSEL_SIM);
        for (const std::string& arg :
             {std::string("--"), std::string("/usr/bin/python3"), session_, std::string("once"),
              std::string("--prefix"), Prefix().string(), std::string("--interfaces"),
              std::to_string(interfaces), std::string("--"), tessel_}) {
            simArgs.push_back(arg);
        }
        simArgs.insert(simArgs.end(), args.begin(), args.end());
        return RunProcess(simArgs, work_.path());
    }

    // What the wine prefix's user has in %LOCALAPPDATA%\tessel\backups.
    static std::vector<fs::path> Backups() {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& user : fs::directory_iterator(Prefix() / "drive_c/users", error)) {
            const fs::path folder = user.path() / "AppData/Local/tessel/backups";
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    WorkFolder work_;
    static std::string tessel_;
    static std::string session_;
    static fs::path prefixFolder_;
    static bool prefixMade_;
    static std::string prefixProblem_;
    static bool simUsable_;
};

std::string WineCliTest::tessel_;
std::string WineCliTest::session_;
fs::path WineCliTest::prefixFolder_;
bool WineCliTest::prefixMade_ = false;
std::string WineCliTest::prefixProblem_;
bool WineCliTest::simUsable_ = false;

TEST_F(WineCliTest, ListShowsTheConvertersWindowsHidInterfaces) {
    // The session starts the program once wine's HID bus lists both of the converter's
    // interfaces (wine's bus passes over the two others of the virtual converter's).
    const ProcessResult two =
        Run({"--identity", "ldrom", "--set", "add vmu", "--extra", "2"}, {"list"}, 2);
    ASSERT_EQ(two.status, kExitOk) << two.err;
    std::vector<std::string> names;
    for (const std::string& line : Lines(two.out)) {
        // A Windows interface path: \\?\hid#vid_...#...#{HID class GUID}
        EXPECT_NE(line.find("\t\\\\?\\hid#vid_"), std::string::npos) << line;
        names.push_back(line.substr(0, line.rfind('\t')));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"boot-loader\t0416:3f00", "card-mode\t0c12:0bf7"}))
        << two.out;

    const ProcessResult none = Run({"--identity", "none", "--extra", "2"}, {"list"}, 0);
    EXPECT_EQ(none.status, kExitNoConverter) << none.err;
    EXPECT_EQ(none.out, "");
}

// The firmware lies in a folder named in Cyrillic and Latin letters: the path reaches the program
// and its files whole, through the UTF-16 command line.
TEST_F(WineCliTest, FlashProgramsTheWholeImageAndRestarts) {
    const std::vector<std::uint8_t> image = PatternImage(kImageBytes);
    const fs::path firmware = work_.path() / fs::path(u8"Прошивка für Tessel") / "fw.hex";
    WriteText(firmware, HexFileOf(image));
    const fs::path imageOut = work_.path() / "image-out.bin";
    const fs::path traceFile = work_.path() / "trace.txt";
    const auto sum = static_cast<std::uint16_t>(std::accumulate(image.begin(), image.end(), 0u));
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "0x%04X", sum);

    const ProcessResult run = Run(
        {"--identity", "ldrom", "--trace", traceFile.string(), "--image-out", imageOut.string()},
        {"flash", WinePath(firmware), "--checksum", checksum});

    EXPECT_EQ(run.status, kExitOk) << run.err;
    EXPECT_NE(run.out.find(std::string("checksum ") + checksum + " verified"), std::string::npos)
        << run.out;
    ASSERT_TRUE(fs::exists(imageOut));
    EXPECT_EQ(ReadBytes(imageOut), image);
    // The run-application request: report identifier 0, then command 0xAB.
    const std::vector<TracedReport> sent = SimTrace(traceFile).Since("out");
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const TracedReport& report) {
        return report.bytes.size() > 1 && report.bytes[1] == 0xAB;
    }));
}

// Wine's HID bus announces the interfaces a moment after wine has started: the card transfers
// wait for the converter's card mode as a player's script would.
constexpr const char* kCardWait = "20";

// A card saved into a folder named in Cyrillic and Latin letters, read back from there.
TEST_F(WineCliTest, SaveReadsTheCardIntoAFolderOfAnyName) {
    const std::vector<std::uint8_t> card =
        cardtest::CardBuilder().Add(cardtest::DataSave("GAME", 3, 7)).image(true);
    const fs::path cardFile = work_.path() / "card.img";
    WriteBytes(cardFile, card);
    const fs::path folder = work_.path() / fs::path(u8"Карты für Spiele");
    fs::create_directory(folder);
    const fs::path saved = folder / "card.dcm";

    const ProcessResult save = Run({"--identity", "vmu", "--card", cardFile.string()},
                                   {"vmu", "save", WinePath(saved), "--wait", kCardWait});
    ASSERT_EQ(save.status, kExitOk) << save.err;
    EXPECT_NE(save.out.find(WinePath(saved)), std::string::npos) << save.out;
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(ReadBytes(saved), card);

    const ProcessResult listed = Run({"--identity", "none"}, {"vmu", "ls", WinePath(saved)}, 0);
    EXPECT_EQ(listed.status, kExitOk) << listed.err;
    EXPECT_NE(listed.out.find("GAME"), std::string::npos) << listed.out;
}

TEST_F(WineCliTest, LoadBacksTheCardUpWritesItAndReadsItBack) {
    const std::vector<std::uint8_t> before =
        cardtest::CardBuilder().Add(cardtest::DataSave("FIRST", 3, 1)).image(true);
    const std::vector<std::uint8_t> wanted = cardtest::CardBuilder()
                                                 .Add(cardtest::DataSave("ONE", 3, 2))
                                                 .Add(cardtest::DataSave("TWO", 3, 3))
                                                 .image(true);
    const fs::path cardFile = work_.path() / "card.img";
    WriteBytes(cardFile, before);
    const fs::path file = work_.path() / "good.dcm";
    WriteBytes(file, wanted);
    const std::vector<fs::path> earlier = Backups();

    const ProcessResult load = Run({"--identity", "vmu", "--card", cardFile.string()},
                                   {"vmu", "load", WinePath(file), "--wait", kCardWait});
    ASSERT_EQ(load.status, kExitOk) << load.err;
    EXPECT_NE(load.out.find("(2 saves) to the card and read it back"), std::string::npos)
        << load.out;
    EXPECT_EQ(ReadBytes(cardFile), wanted);
    // The backup, in the user's %LOCALAPPDATA%: the card as it was, word-reversed as .vmu files
    // hold it.
    std::vector<fs::path> added;
    for (const fs::path& backup : Backups()) {
        if (std::find(earlier.begin(), earlier.end(), backup) == earlier.end()) {
            added.push_back(backup);
        }
    }
    ASSERT_EQ(added.size(), 1u) << load.err;
    EXPECT_EQ(added.front().extension(), ".vmu");
    std::vector<std::uint8_t> reversed = before;
    for (std::size_t i = 0; i + 4 <= reversed.size(); i += 4) {
        std::reverse(reversed.begin() + static_cast<std::ptrdiff_t>(i),
                     reversed.begin() + static_cast<std::ptrdiff_t>(i + 4));
    }
    EXPECT_EQ(ReadBytes(added.front()), reversed);
}

// The path as Windows spells it, under wine's drive Z:.
std::string WindowsPath(const fs::path& path) {
    std::string text = WinePath(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string JsonPath(const std::string& windowsPath) {
    std::string json;
    for (const char c : windowsPath) json += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return json;
}

// The emulators' folders as Windows has them: Redream's in the user's profile, and the program
// folders of Flycast, of RetroArch with the core and of nullDC in the shared setting, in
// %LOCALAPPDATA%. A copy into nullDC's card keeps the card's backup there too.
TEST_F(WineCliTest, EmulatorCardsAreFoundInTheWindowsFolders) {
    fs::path profile;
    std::error_code none;
    for (const auto& user : fs::directory_iterator(Prefix() / "drive_c/users", none)) {
        if (user.path().filename() != "Public") profile = user.path();
    }
    ASSERT_FALSE(profile.empty());
    const std::string user = profile.filename().string();
    auto card = [](const char* save, std::size_t blocks) {
        return cardtest::CardBuilder().Add(cardtest::DataSave(save, blocks, 1)).image();
    };
    fs::create_directories(profile / ".redream");
    WriteBytes(profile / ".redream/vmu0.bin", card("REDREAM", 3));
    const fs::path flycast = work_.path() / "Flycast";
    const fs::path retroarch = work_.path() / "RetroArch";
    const fs::path nulldc = work_.path() / "nullDC";
    for (const fs::path& folder :
         {flycast / "data", retroarch / "system/dc", retroarch / "saves", nulldc}) {
        fs::create_directories(folder);
    }
    WriteBytes(flycast / "data/vmu_save_A1.bin", card("FLYCAST", 4));
    WriteBytes(retroarch / "system/dc/vmu_save_A1.bin", card("CORE", 5));
    WriteBytes(retroarch / "saves/T1234N.A1.bin", card("COREGAME", 6));
    WriteBytes(nulldc / "vmu_data_port01.bin", card("NULLDC", 7));
    WriteText(profile / "AppData/Local/tessel/card-folders.txt",
              WindowsPath(flycast) + "\r\n" + WindowsPath(retroarch) + "\r\n" +
                  WindowsPath(nulldc) + "\r\n");

    const ProcessResult listed = Run({"--identity", "none"}, {"vmu", "cards", "--json"}, 0);
    ASSERT_EQ(listed.status, kExitOk) << listed.err;
    const struct {
        const char* where;
        const char* emulator;
        const char* slot;
        const char* game;
        std::string path;
    } rows[] = {
        {"redream:0", "\"redream\"", "\"0\"", "null",
         "C:\\users\\" + user + "\\.redream\\vmu0.bin"},
        {"flycast:A1", "\"flycast\"", "\"A1\"", "null",
         WindowsPath(flycast) + "\\data\\vmu_save_A1.bin"},
        {"retroarch:A1", "\"retroarch\"", "\"A1\"", "null",
         WindowsPath(retroarch) + "\\system\\dc\\vmu_save_A1.bin"},
        {"retroarch:T1234N:A1", "\"retroarch\"", "\"A1\"", "\"T1234N\"",
         WindowsPath(retroarch) + "\\saves\\T1234N.A1.bin"},
        {"nulldc:A1", "\"nulldc\"", "\"A1\"", "null",
         WindowsPath(nulldc) + "\\vmu_data_port01.bin"},
    };
    std::size_t previous = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        const std::string expected = std::string("{\"where\": \"") + row.where +
                                     "\", \"kind\": \"emulator\", \"emulator\": " + row.emulator +
                                     ", \"slot\": " + row.slot + ", \"game\": " + row.game +
                                     ", \"path\": \"" + JsonPath(row.path) + "\"";
        const std::size_t at = listed.out.find(expected);
        ASSERT_NE(at, std::string::npos) << listed.out;
        EXPECT_GE(at, previous);
        previous = at;
    }

    const ProcessResult copied =
        Run({"--identity", "none"}, {"vmu", "copy", "flycast:A1", "nulldc:A1"}, 0);
    ASSERT_EQ(copied.status, kExitOk) << copied.err;
    const ProcessResult onNullDc = Run({"--identity", "none"}, {"vmu", "ls", "nulldc:A1"}, 0);
    EXPECT_NE(onNullDc.out.find("FLYCAST"), std::string::npos) << onNullDc.out;
    std::vector<fs::path> kept;
    for (const fs::path& backup : Backups()) {
        if (backup.filename().string().ends_with("_nulldc-A1.bin")) kept.push_back(backup);
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadBytes(kept[0]), card("NULLDC", 7));
}

// A converter unplugged during a card transfer: wine's HID bus takes its interface away, the
// read under way fails, and the transfer ends with its own message, not after the silence that
// a converter that stops answering is given.
TEST_F(WineCliTest, SaveAndLoadEndAtOnceWhenTheConverterIsUnplugged) {
    const fs::path cardFile = work_.path() / "card.img";
    const std::vector<std::uint8_t> card =
        cardtest::CardBuilder().Add(cardtest::DataSave("GAME", 3, 7)).image(true);
    WriteBytes(cardFile, card);
    // The converter leaves when block 5 is asked for (by the read) or sent (by the write).
    const std::vector<std::string> sim = {"--identity",      "vmu",   "--card",
                                          cardFile.string(), "--set", "vanish 5"};

    const fs::path saved = work_.path() / "card.dcm";
    const ProcessResult save = Run(sim, {"vmu", "save", WinePath(saved), "--wait", kCardWait});
    EXPECT_EQ(save.status, kExitFailed) << save.err;
    for (const char* said : {"tessel: VMU Read Error: saving the card to ",
                             ": reading the card: block 5; The converter was disconnected; What "
                             "was read is kept in "}) {
        EXPECT_NE(save.err.find(said), std::string::npos) << save.err;
    }
    EXPECT_FALSE(fs::exists(saved));

    const fs::path file = work_.path() / "other.dcm";
    WriteBytes(file, cardtest::CardBuilder().Add(cardtest::DataSave("ONE", 3, 2)).image(true));
    const ProcessResult load =
        Run(sim, {"vmu", "load", WinePath(file), "--no-backup", "--wait", kCardWait});
    EXPECT_EQ(load.status, kExitFailed) << load.err;
    for (const char* said : {"tessel: Write Error: loading ",
                             ": writing the card: block 5; The converter was "
                             "disconnected."}) {
        EXPECT_NE(load.err.find(said), std::string::npos) << load.err;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    return status == 0 && tests.skipped_test_count() > 0 ? kSkipped : status;
}
