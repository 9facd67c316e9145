// The tessel program end to end: run as a separate process, under the virtual converter
// (tessel-sim) and against a real FTP server on 127.0.0.1, and judged by its exit status, its
// output and what reached the converter.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_codes.h"
#include "testing/card_builder.h"
#include "testing/ftp_server.h"
#include "testing/hex_builder.h"
#include "testing/sim_trace.h"
#include "testing/work_folder.h"

namespace fs = std::filesystem;
using namespace cli;

namespace {

constexpr int kSimSkipped = 77;  // tessel-sim: the emulation cannot run here
constexpr std::chrono::seconds kProcessLimit{120};
constexpr std::size_t kImageBytes = 256 * 1024;
constexpr std::size_t kCardBytes = 131072;

struct Result {
    int status = -1;  // exit status; -1 when killed or not started
    std::string out;
    std::string err;
};

std::string ReadText(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Starts `args` with empty standard input, standard output into `out`, and standard error as
// `errorTo` arranges; posix_spawn's result.
int Spawn(std::vector<std::string>& args, const fs::path& out, pid_t& pid,
          const std::function<void(posix_spawn_file_actions_t&)>& errorTo) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    errorTo(actions);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// Runs `args` with its output in files of `folder`, or with its standard error on a
// pseudo-terminal (as a user at a terminal sees it); killed after kProcessLimit.
Result RunProcess(std::vector<std::string> args, const fs::path& folder,
                  bool errOnTerminal = false) {
    const fs::path out = folder / "stdout.txt";
    const fs::path err = folder / "stderr.txt";
    int terminal = -1;
    int terminalSide = -1;
    if (errOnTerminal && openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    pid_t pid = 0;
    const int spawned = Spawn(args, out, pid, [&](posix_spawn_file_actions_t& actions) {
        if (errOnTerminal) {
            posix_spawn_file_actions_adddup2(&actions, terminalSide, STDERR_FILENO);
            posix_spawn_file_actions_addclose(&actions, terminalSide);
            posix_spawn_file_actions_addclose(&actions, terminal);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
    });
    if (errOnTerminal) close(terminalSide);
    Result result;
    // What the terminal shows; read as it comes, so that a full terminal never blocks the
    // program.
    auto drain = [&result, terminal](int waitMs) {
        pollfd ready{terminal, POLLIN, 0};
        char buffer[4096];
        while (poll(&ready, 1, waitMs) == 1) {
            const ssize_t count = read(terminal, buffer, sizeof buffer);
            if (count <= 0) break;
            result.err.append(buffer, static_cast<std::size_t>(count));
        }
    };
    if (spawned == 0) {
        const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << args[0] << " did not end within " << kProcessLimit.count() << " s";
                break;
            }
            if (errOnTerminal) {
                drain(20);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        result.out = ReadText(out);
    }
    if (errOnTerminal) {
        drain(0);
        close(terminal);
    } else {
        result.err = ReadText(err);
    }
    return result;
}

// Runs `args`, whose program writes its process id to `pidFile` first, with its standard error
// on a pipe; once `cue` has appeared there, the program gets SIGINT, as from Ctrl-C.
Result RunInterrupted(std::vector<std::string> args, const fs::path& folder,
                      const fs::path& pidFile, const std::string& cue) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const fs::path out = folder / "stdout.txt";
    pid_t pid = 0;
    const int spawned = Spawn(args, out, pid, [&](posix_spawn_file_actions_t& actions) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    });
    close(pipeEnds[1]);
    Result result;
    if (spawned != 0) {
        close(pipeEnds[0]);
        ADD_FAILURE() << "cannot start " << args[0];
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
    bool interrupted = false;
    pollfd ready{pipeEnds[0], POLLIN, 0};
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&ready, 1, 1000) != 1) continue;
        const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
        if (count <= 0) break;  // the program has ended
        result.err.append(buffer, static_cast<std::size_t>(count));
        if (!interrupted && result.err.find(cue) != std::string::npos) {
            interrupted = true;
            std::ifstream pidText(pidFile);
            pid_t program = 0;
            EXPECT_TRUE(pidText >> program) << "no process id in " << pidFile;
            if (program > 0) kill(program, SIGINT);
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << args[0] << " did not end within " << kProcessLimit.count() << " s";
    }
    waitpid(pid, &status, 0);
    EXPECT_TRUE(interrupted) << "never saw \"" << cue << "\" in: " << result.err;
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = ReadText(out);
    return result;
}

std::vector<std::string> Tessel(std::vector<std::string> args) {
    args.insert(args.begin(), TESSEL_CLI);
    return args;
}

// `args` of tessel run under tessel-sim with `simArgs`.
std::vector<std::string> UnderSim(std::vector<std::string> simArgs, std::vector<std::string> args) {
    simArgs.insert(simArgs.begin(), TESSEL_SIM);
    simArgs.push_back("--");
    for (std::string& arg : Tessel(std::move(args))) simArgs.push_back(std::move(arg));
    return simArgs;
}

// `args` of tessel run under tessel-sim with `simArgs`, through a shell that writes tessel's
// process id to `pidFile` (where RunInterrupted finds the process to send the signal to).
std::vector<std::string> UnderSimWithPidFile(std::vector<std::string> simArgs,
                                             const fs::path& pidFile,
                                             const std::vector<std::string>& args) {
    std::vector<std::string> run = UnderSim(std::move(simArgs), {});
    run.pop_back();
    run.insert(run.end(),
               {"/bin/sh", "-c", "echo $$ > \"$0\"; exec \"$@\"", pidFile.string(), TESSEL_CLI});
    run.insert(run.end(), args.begin(), args.end());
    return run;
}

std::uint16_t ImageSum(const std::vector<std::uint8_t>& image) {
    return static_cast<std::uint16_t>(std::accumulate(image.begin(), image.end(), 0u));
}

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// A card whose every four-byte group differs in its bytes, so that a reversed group shows.
std::vector<std::uint8_t> PatternCard() {
    std::vector<std::uint8_t> card(kCardBytes);
    for (std::size_t i = 0; i < card.size(); ++i) {
        card[i] = static_cast<std::uint8_t>(i * 7 + i / 509);
    }
    return card;
}

std::vector<std::uint8_t> WordReversed(std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                     bytes.begin() + static_cast<std::ptrdiff_t>(i + 4));
    }
    return bytes;
}

// A loopback port where nothing listens.
std::string ClosedHost() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

class CliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The local server is reached directly, whatever proxy the machine has.
        for (const char* name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        unsetenv("TESSEL_FTP_HOST");
        const fs::path probe = fs::temp_directory_path();
        simUsable_ = RunProcess({TESSEL_SIM, "--", "/bin/true"}, probe).status != kSimSkipped;
    }

    void SetUp() override {
        if (!simUsable_) GTEST_SKIP() << "tessel-sim cannot emulate devices here";
        std::string pattern = (fs::temp_directory_path() / "tessel-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Backups of card writes and the firmware store are the test's, never the user's.
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    Result Run(const std::vector<std::string>& args) const { return RunProcess(args, dir_); }

    // A 256 KiB firmware image as Intel HEX in the test folder.
    fs::path WriteFirmware(const std::vector<std::uint8_t>& image) const {
        const fs::path file = dir_ / "fw.hex";
        WriteText(file, HexFileOf(image));
        return file;
    }

    // A server holding the normal information file, naming a firmware it holds, and the beta
    // one, naming a firmware it lacks.
    fs::path ServeFirmware(const std::vector<std::uint8_t>& image) const {
        const fs::path root = dir_ / "server";
        const fs::path infoFolder = root / "vavededir/CORVAN_Tessel_Converter";
        WriteText(infoFolder / "CORVAN_Tessel_Converter.txt",
                  "V2.07," + Hex4(ImageSum(image)) + ",fw/fw_207.hex\r\n");
        WriteText(infoFolder / "CORVAN_Tessel_Converter_BETA.txt", "V2.08b,0x1234,fw_208.hex\n");
        WriteText(root / "fw/fw_207.hex", HexFileOf(image));
        return root;
    }

    static bool Restarted(const SimTrace& trace) {
        // The run-application request: report identifier 0, then command 0xAB.
        for (const TracedReport& report : trace.Since("out")) {
            if (report.bytes.size() > 1 && report.bytes[1] == 0xAB) return true;
        }
        return false;
    }

    fs::path dir_;
    static bool simUsable_;
};

bool CliTest::simUsable_ = false;

// --- flash ---------------------------------------------------------------------------------

struct FlashCase {
    const char* name;
    std::vector<std::string> sim;  // besides --trace and --image-out
    std::string script;            // timed control lines, if any
    std::vector<std::string> extra;
    int checksumOffset;  // added to the image's true checksum
    int status;
    bool programmed;  // the whole image reached the boot loader
    bool restarted;
    std::vector<std::string> says;  // lines standard error holds
};

class FlashTest : public CliTest, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(FlashTest, ExitStatusImageAndRestart) {
    const FlashCase& c = GetParam();
    const std::vector<std::uint8_t> image = PatternImage(kImageBytes);
    const fs::path firmware = WriteFirmware(image);
    const fs::path imageOut = dir_ / "image-out.bin";
    const fs::path traceFile = dir_ / "trace.txt";
    std::vector<std::string> sim = c.sim;
    sim.insert(sim.end(), {"--trace", traceFile.string(), "--image-out", imageOut.string()});
    if (!c.script.empty()) {
        WriteText(dir_ / "script.txt", c.script);
        sim.insert(sim.end(), {"--script", (dir_ / "script.txt").string()});
    }
    std::vector<std::string> args = {
        "flash", firmware.string(), "--checksum",
        Hex4(static_cast<std::uint16_t>(ImageSum(image) + c.checksumOffset))};
    args.insert(args.end(), c.extra.begin(), c.extra.end());

    const Result run = Run(UnderSim(sim, args));

    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(fs::exists(imageOut) && ReadBytes(imageOut) == image, c.programmed);
    EXPECT_EQ(Restarted(SimTrace(traceFile)), c.restarted);
    if (c.status == kExitOk) {
        EXPECT_NE(run.out.find("checksum " + Hex4(ImageSum(image)) + " verified"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.err.find("flash: 100%"), std::string::npos);
    }
    for (const std::string& line : c.says) {
        EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashTest,
    ::testing::Values(
        FlashCase{"Verified", {"--identity", "ldrom"}, "", {}, 0, kExitOk, true, true, {}},
        // Plugged in with the button held a second after the command started.
        FlashCase{"BootLoaderArrivesWithinWait",
                  {"--identity", "none"},
                  "1 plug ldrom\n",
                  {"--wait", "10"},
                  0,
                  kExitOk,
                  true,
                  true,
                  {}},
        // Every packet accepted, but the image is not the one the checksum names: the converter
        // stays in its boot loader, and tessel says so after the wizard's box.
        FlashCase{"WrongChecksum",
                  {"--identity", "ldrom"},
                  "",
                  {},
                  1,
                  kExitChecksum,
                  true,
                  false,
                  {"tessel: ERROR: Final checksum error!",
                   "tessel: Final checksum error!; the converter stays in its boot loader"}},
        // The answer to the first continuation packet carries another sum.
        FlashCase{"PacketSumDiffers",
                  {"--identity", "ldrom", "--set", "badsum 5"},
                  "",
                  {},
                  0,
                  kExitFailed,
                  false,
                  false,
                  {"tessel: ERROR: Checksum error!",
                   "tessel: Checksum error!; the converter stays in its boot loader"}},
        FlashCase{"BootLoaderLeavesMidway",
                  {"--identity", "ldrom", "--set", "vanish 2001"},
                  "",
                  {},
                  0,
                  kExitFailed,
                  false,
                  false,
                  {"tessel: a packet's answer did not come; the converter stays in its boot "
                   "loader"}},
        // The boot loader is there but refuses the synchronisation, the transfer's first packet.
        FlashCase{"BootLoaderRefusesTheSynchronisation",
                  {"--identity", "ldrom", "--set", "refuse 1"},
                  "",
                  {},
                  0,
                  kExitFailed,
                  false,
                  false,
                  {"tessel: the boot loader could not be opened or took no synchronisation; "
                   "nothing was sent; the converter stays in its boot loader"}},
        FlashCase{"NoConverterWithinWait",
                  {"--identity", "none"},
                  "",
                  {"--wait", "1"},
                  0,
                  kExitNoConverter,
                  false,
                  false,
                  {"tessel: no boot loader (0416:3f00) found"}},
        // In its card mode the converter has no boot loader to program.
        FlashCase{"ConverterInAnotherMode",
                  {"--identity", "vmu"},
                  "",
                  {"--wait", "0"},
                  0,
                  kExitNoConverter,
                  false,
                  false,
                  {}}),
    [](const ::testing::TestParamInfo<FlashCase>& info) { return info.param.name; });

// Files and command lines that are refused before the converter is looked for.
TEST_F(CliTest, RefusesBadFilesAndCommandLines) {
    const fs::path empty = dir_ / "empty.hex";
    const fs::path broken = dir_ / "broken.hex";
    const fs::path folder = dir_ / "cards";
    WriteText(empty, ":020000040000FA\n:00000001FF\n");
    WriteText(broken, ":0400000001020304F2\n:04000400050607XX00\n");
    fs::create_directories(folder);
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"flash", (dir_ / "missing.hex").string(), "--checksum", "0x1234"},
         kExitFile,
         "tessel: ERROR: Fail to load \""},
        {{"flash", broken.string(), "--checksum", "0x1234"}, kExitFile, "line 2:"},
        // Programming nothing would only erase the application.
        {{"flash", empty.string(), "--checksum", "0x0000"}, kExitFile, "no data records"},
        {{"vmu", "load", (dir_ / "missing.vmu").string()}, kExitFile, "Can't Open File"},
        // A folder is no save file, and no name to save beside it either.
        {{"vmu", "save", folder.string()}, kExitFile, "it is a folder"},
        {{"flash", "fw.hex"}, kExitUsage, "requires --checksum"},
        {{"flash", "fw.hex", "--checksum", "0x12345"}, kExitUsage, "0x12345"},
        {{"flash", "fw.hex", "--checksum", "0x1234", "--beta"}, kExitUsage, "--fetch"},
        {{"flash", "--cached", "--checksum", "0x1234"}, kExitUsage, "--checksum"},
        {{"flash", "--cached", "--fetch"}, kExitUsage, "2 were given"},
        // Nothing downloaded yet.
        {{"flash", "--cached"}, kExitFile, "holds no firmware"},
        {{"firmware"}, kExitUsage, "subcommand"},
        {{"fetch", "--host", "a b"}, kExitUsage, "--host"},
        {{"vmu", "save"}, kExitUsage, "FILE"},
        {{"erase"}, kExitUsage, "unknown command: tessel erase"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result run = Run(Tessel(c.args));
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "cards.vmu"));
    EXPECT_TRUE(fs::is_empty(folder));
}

// Results that cannot be written fail the command, whatever it did.
TEST_F(CliTest, OutputThatCannotBeWrittenIsAFileProblem) {
    for (const char* command : {"--version", "--help"}) {
        SCOPED_TRACE(command);
        const Result run =
            Run({"/bin/sh", "-c", std::string(TESSEL_CLI) + " " + command + " > /dev/full"});
        EXPECT_EQ(run.status, kExitFile);
        EXPECT_NE(run.err.find("cannot write the output"), std::string::npos) << run.err;
    }
}

// --- fetch ---------------------------------------------------------------------------------

TEST_F(CliTest, FetchStoresTheFirmwareAndPrintsVersionAndChecksum) {
    const std::vector<std::uint8_t> image = PatternImage(1000);
    const fs::path root = ServeFirmware(image);
    const FtpServerProcess server(root);
    ASSERT_NE(server.port(), 0);
    const fs::path downloads = dir_ / "downloads";
    WriteText(downloads / "tmp.hex", "an earlier download\n");

    const Result run = Run(Tessel({"fetch", "--host", server.host(), "--dir", downloads.string()}));

    ASSERT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(run.out, "version V2.07\nchecksum " + Hex4(ImageSum(image)) + "\nfirmware " +
                           (downloads / "tmp.hex").string() + "\n");
    EXPECT_EQ(ReadText(downloads / "tmp.hex"), ReadText(root / "fw/fw_207.hex"));
    // Only the firmware is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 1);

    // The firmware store holds the line and the firmware as fetched.
    const fs::path entry = dir_ / "cache/tessel/firmware/V2.07";
    EXPECT_EQ(ReadText(entry / "info.txt"),
              ReadText(root / "vavededir/CORVAN_Tessel_Converter" / "CORVAN_Tessel_Converter.txt"));
    EXPECT_EQ(ReadText(entry / "firmware.hex"), ReadText(root / "fw/fw_207.hex"));
    const Result list = Run(Tessel({"firmware", "list"}));
    ASSERT_EQ(list.status, kExitOk) << list.err;
    EXPECT_EQ(list.out.rfind("V2.07\t" + Hex4(ImageSum(image)) + "\t", 0), 0u) << list.out;
    EXPECT_NE(list.out.find((entry / "firmware.hex").string() + "\n"), std::string::npos);
}

// With the server gone, the stored firmware is programmed, its checksum from the stored line.
TEST_F(CliTest, FlashCachedProgramsAStoredVersionWithoutTheServer) {
    const std::vector<std::uint8_t> image = PatternImage(kImageBytes);
    {
        const FtpServerProcess server(ServeFirmware(image));
        ASSERT_NE(server.port(), 0);
        ASSERT_EQ(
            Run(Tessel({"fetch", "--host", server.host(), "--dir", (dir_ / "dl").string()})).status,
            kExitOk);
    }
    // Something that is not an entry is passed over, and said so.
    fs::create_directories(dir_ / "cache/tessel/firmware/V9.99");
    const fs::path imageOut = dir_ / "image-out.bin";
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"flash", "--cached"}, kExitOk, "V9.99 passed over"},
        {{"flash", "--cached", "V2.07"}, kExitOk, ""},
        {{"flash", "--cached", "V2.08"}, kExitFile, "holds no version V2.08"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        fs::remove(imageOut);
        const Result run =
            Run(UnderSim({"--identity", "ldrom", "--image-out", imageOut.string()}, c.args));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(fs::exists(imageOut) && ReadBytes(imageOut) == image, c.status == kExitOk);
        if (c.status == kExitOk) {
            EXPECT_NE(run.out.find("version V2.07\nchecksum " + Hex4(ImageSum(image))),
                      std::string::npos)
                << run.out;
        }
    }
}

TEST_F(CliTest, FetchFailuresAreNetworkProblemsAndKeepAnEarlierDownload) {
    const FtpServerProcess server(ServeFirmware(PatternImage(1000)));
    ASSERT_NE(server.port(), 0);
    const fs::path downloads = dir_ / "downloads";
    const std::string closed = ClosedHost();
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        // The player's sentence, not the FTP client's.
        {"no server",
         {"--host", closed},
         "tessel: error: The firmware server (" + closed +
             ") cannot be reached. Check this computer's connection to the Internet, then try "
             "again.\n"},
        // The beta information file names a firmware the server does not hold.
        {"firmware missing",
         {"--host", server.host(), "--beta"},
         "tessel: the firmware file named by the information file could not be downloaded\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(downloads / "tmp.hex", "an earlier download\n");
        std::vector<std::string> args = {"fetch", "--dir", downloads.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result run = Run(Tessel(args));
        EXPECT_EQ(run.status, kExitNetwork) << run.err;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(ReadText(downloads / "tmp.hex"), "an earlier download\n");
    }
}

// Download and programming in one go, with the diagnostic log of updater.
TEST_F(CliTest, FlashFetchProgramsTheDownloadedFirmwareAndLogs) {
    const std::vector<std::uint8_t> image = PatternImage(kImageBytes);
    const FtpServerProcess server(ServeFirmware(image));
    ASSERT_NE(server.port(), 0);
    const fs::path imageOut = dir_ / "image-out.bin";
    const fs::path logs = dir_ / "logs";
    fs::create_directories(logs);  // a folder there: the log goes in logs/Log/

    const Result run = Run(UnderSim({"--identity", "ldrom", "--image-out", imageOut.string()},
                                    {"flash", "--fetch", "--host", server.host(), "--dir",
                                     (dir_ / "dl").string(), "--log", logs.string()}));

    ASSERT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(ReadBytes(imageOut), image);
    ASSERT_TRUE(fs::exists(logs / "Log"));
    const fs::directory_entry log = *fs::directory_iterator(logs / "Log");
    EXPECT_EQ(log.path().extension(), ".htm");
    char verified[64];
    std::snprintf(verified, sizeof verified, "[FinalChecksumVerify] finalChecksum: %04x,",
                  ImageSum(image));
    EXPECT_NE(ReadText(log.path()).find(verified), std::string::npos);
}

// --log FILE takes the lines of every command's jobs, each run's after the last.
TEST_F(CliTest, LogFileTakesTheCardJobsLines) {
    const fs::path cardFile = dir_ / "card.img";
    WriteBytes(cardFile, PatternCard());
    const fs::path log = dir_ / "tessel.htm";

    const Result save =
        Run(UnderSim({"--identity", "vmu", "--card", cardFile.string()},
                     {"--log", log.string(), "vmu", "save", (dir_ / "card.dcm").string()}));
    ASSERT_EQ(save.status, kExitOk) << save.err;
    const std::string saved = ReadText(log);
    EXPECT_EQ(saved.rfind("<pre>\r\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("card save: Finish"), std::string::npos) << saved;

    const Result ls =
        Run(UnderSim({"--identity", "vmu", "--card", cardFile.string(), "--set", "badsum 3"},
                     {"vmu", "ls", "--log", log.string()}));
    EXPECT_EQ(ls.status, kExitChecksum) << ls.err;
    const std::string both = ReadText(log);
    EXPECT_EQ(both.rfind(saved, 0), 0u) << both;
    EXPECT_NE(both.find("<pre>\r\n", saved.size()), std::string::npos) << both;
    EXPECT_NE(both.find("reading the card: block 3: a block sum did not match", saved.size()),
              std::string::npos)
        << both;

    // A log that cannot be opened stops the command before it starts.
    const Result refused =
        Run(Tessel({"--log", (dir_ / "missing" / "tessel.htm").string(), "vmu", "ls"}));
    EXPECT_EQ(refused.status, kExitFile);
    EXPECT_NE(refused.err.find("cannot open the log file"), std::string::npos) << refused.err;
}

// --- vmu -----------------------------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    const char* file;
    const char* storedAs;  // the name the save goes to
    bool wordReversed;
};

class CardRoundTripTest : public CliTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(CardRoundTripTest, SaveThenLoadGivesTheCardBack) {
    const RoundTripCase& c = GetParam();
    const std::vector<std::uint8_t> card = PatternCard();
    const fs::path cardFile = dir_ / "card.img";
    WriteBytes(cardFile, card);

    const Result save = Run(UnderSim({"--identity", "vmu", "--card", cardFile.string()},
                                     {"vmu", "save", (dir_ / c.file).string()}));
    ASSERT_EQ(save.status, kExitOk) << save.err;
    const fs::path saved = dir_ / c.storedAs;
    EXPECT_EQ(ReadBytes(saved), c.wordReversed ? WordReversed(card) : card);
    // Nothing but the save is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"card.img", c.storedAs, "stderr.txt", "stdout.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    const fs::path blank = dir_ / "blank.img";
    WriteBytes(blank, std::vector<std::uint8_t>(kCardBytes, 0));
    const Result load = Run(
        // The pattern is no formatted card: --force writes it all the same.
        UnderSim({"--identity", "vmu", "--card", blank.string()},
                 {"vmu", "load", saved.string(), "--force"}));
    ASSERT_EQ(load.status, kExitOk) << load.err;
    EXPECT_EQ(ReadBytes(blank), card);
}

INSTANTIATE_TEST_SUITE_P(Extensions, CardRoundTripTest,
                         ::testing::Values(RoundTripCase{"Dcm", "card.dcm", "card.dcm", false},
                                           RoundTripCase{"Bin", "card.bin", "card.bin", true},
                                           RoundTripCase{"Vmu", "card.VMU", "card.VMU", true},
                                           RoundTripCase{"NoExtension", "card", "card.vmu", true}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return info.param.name;
                         });

// On a terminal the progress is one bar redrawn in place; elsewhere, plain lines.
TEST_F(CliTest, ProgressIsABarOnATerminalAndLinesElsewhere) {
    const fs::path cardFile = dir_ / "card.img";
    WriteBytes(cardFile, PatternCard());
    const std::vector<std::string> save =
        UnderSim({"--identity", "vmu", "--card", cardFile.string()},
                 {"vmu", "save", (dir_ / "card.dcm").string()});

    const Result onTerminal = RunProcess(save, dir_, true);
    ASSERT_EQ(onTerminal.status, kExitOk) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("\rsave [" + std::string(40, '#') + "] 100%\r\n"),
              std::string::npos)
        << onTerminal.err;
    EXPECT_EQ(onTerminal.err.find("save: "), std::string::npos);

    const Result plain = Run(save);
    ASSERT_EQ(plain.status, kExitOk) << plain.err;
    std::string lines;
    for (int percent = 0; percent <= 100; percent += 10) {
        lines += "save: " + std::to_string(percent) + "%\n";
    }
    EXPECT_EQ(plain.err, lines);
}

TEST_F(CliTest, FailedSaveKeepsTheEarlierFileAndReportsWhy) {
    const fs::path cardFile = dir_ / "card.img";
    WriteBytes(cardFile, PatternCard());
    const fs::path target = dir_ / "keep.dcm";
    const fs::path partial = dir_ / "keep.partial.dcm";
    const struct {
        const char* name;
        std::vector<std::string> sim;
        int status;
        std::optional<std::uintmax_t> partialBytes;  // what the read got, kept apart
        std::string says;                            // the whole line on standard error
    } cases[] = {
        // Three whole blocks, and block 3 without its last report, whose sum is wrong.
        {"block sum",
         {"--identity", "vmu", "--set", "badsum 3"},
         kExitChecksum,
         3 * 512 + 480,
         "tessel: Check Sum Error: saving the card to " + target.string() +
             ": reading the card: block 3: a block sum did not match; What was read is kept in " +
             partial.string() + "\n"},
        {"converter silent",
         {"--identity", "vmu", "--set", "silent 3"},
         kExitFailed,
         3 * 512,
         "tessel: VMU Read Error: saving the card to " + target.string() +
             ": reading the card: block 3: the converter answered wrongly or stopped answering; "
             "What was read is kept in " +
             partial.string() + "\n"},
        {"converter unplugged",
         {"--identity", "vmu", "--set", "vanish 3"},
         kExitFailed,
         3 * 512,
         "tessel: VMU Read Error: saving the card to " + target.string() +
             ": reading the card: block 3; The converter was disconnected; What was read is kept "
             "in " +
             partial.string() + "\n"},
        {"no converter",
         {"--identity", "none"},
         kExitNoConverter,
         std::nullopt,
         "tessel: No Converter: no converter in its memory-card mode (0c12:0bf7)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(target, "an earlier save\n");
        fs::remove(partial);
        std::vector<std::string> sim = c.sim;
        sim.insert(sim.end(), {"--card", cardFile.string()});
        const Result run = Run(UnderSim(sim, {"vmu", "save", target.string()}));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(ReadText(target), "an earlier save\n");
        EXPECT_EQ(fs::exists(partial) ? std::optional(fs::file_size(partial)) : std::nullopt,
                  c.partialBytes);
        // The message says where what was read is kept.
        EXPECT_EQ(run.err.find("kept in " + partial.string()) != std::string::npos,
                  c.partialBytes.has_value())
            << run.err;
    }
}

TEST_F(CliTest, RefusedLoadsLeaveTheCardAlone) {
    const std::vector<std::uint8_t> card = PatternCard();
    const fs::path cardFile = dir_ / "card.img";
    const fs::path shortFile = dir_ / "short.dcm";
    const fs::path wholeFile = dir_ / "whole.dcm";
    WriteBytes(shortFile, std::vector<std::uint8_t>(kCardBytes - 4, 0xAA));
    WriteBytes(wholeFile, std::vector<std::uint8_t>(kCardBytes, 0xAA));
    const struct {
        const char* name;
        std::vector<std::string> sim;
        fs::path file;
        std::vector<std::string> options;
        int status;
        std::size_t blocksWritten;
        std::string says;  // on standard error
    } cases[] = {
        {"short file",
         {"--identity", "vmu"},
         shortFile,
         {},
         kExitFile,
         0,
         "is shorter than a card"},
        {"block refused",
         {"--identity", "vmu", "--set", "refuse 2"},
         wholeFile,
         {},
         kExitFailed,
         2,
         "tessel: Write Error: loading " + wholeFile.string() +
             ": writing the card: block 2: the converter refused a block or stopped answering; "
             "The card as it was before is in "},
        // The converter leaves when block 2 is asked for (by the backup) or sent.
        {"converter unplugged during the backup",
         {"--identity", "vmu", "--set", "vanish 2"},
         wholeFile,
         {},
         kExitFailed,
         0,
         "tessel: Backup Failed (VMU Read Error): loading " + wholeFile.string() +
             ": backing up the card: reading the card: block 2; The converter was disconnected; "
             "Nothing was written to the card.\n"},
        {"converter unplugged during the write",
         {"--identity", "vmu", "--set", "vanish 2"},
         wholeFile,
         {"--no-backup"},
         kExitFailed,
         2,
         "tessel: Write Error: loading " + wholeFile.string() +
             ": writing the card: block 2; The converter was disconnected.\n"},
        {"no converter",
         {"--identity", "none"},
         wholeFile,
         {},
         kExitNoConverter,
         0,
         "tessel: No Converter: loading " + wholeFile.string() +
             ": finding the converter: no converter in its memory-card mode (0c12:0bf7); Nothing "
             "was written to the card.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(cardFile, card);
        std::vector<std::string> sim = c.sim;
        sim.insert(sim.end(), {"--card", cardFile.string()});
        std::vector<std::string> args = {"vmu", "load", c.file.string(), "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result run = Run(UnderSim(sim, args));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        std::vector<std::uint8_t> expected = card;
        std::fill_n(expected.begin(), c.blocksWritten * 512, 0xAA);
        EXPECT_EQ(ReadBytes(cardFile), expected);
    }
}

// The safety net of vmu load: the file is checked before anything is sent, the card is backed
// up (to $XDG_DATA_HOME/tessel/backups) and read back after the write.
TEST_F(CliTest, LoadChecksBacksUpAndReadsBack) {
    auto save = [](const char* name, std::uint8_t seed) {
        return cardtest::DataSave(name, 3, seed);
    };
    const std::vector<std::uint8_t> before =
        cardtest::CardBuilder().Add(save("FIRST", 1)).image(true);
    const std::vector<std::uint8_t> wanted =
        cardtest::CardBuilder().Add(save("ONE", 2)).Add(save("TWO", 3)).image(true);
    const fs::path cardFile = dir_ / "card.img";
    const fs::path good = dir_ / "good.dcm";    // transfer order, as .dcm files are
    const fs::path wrong = dir_ / "wrong.vmu";  // the same bytes, named as flash order
    WriteBytes(good, wanted);
    WriteBytes(wrong, wanted);
    const fs::path backups = dir_ / "data" / "tessel" / "backups";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string fault;
        int status;
        const char* message;  // on standard error
        bool written;         // the card holds the file afterwards
        bool backedUp;
    } cases[] = {
        {"wrong byte order", {wrong.string()}, "", kExitFile, "File Fails Its Check", false, false},
        {"sound file", {good.string()}, "", kExitOk, "the card held 1 save;", true, true},
        {"block changed while written",
         {good.string()},
         "corrupt 9",
         kExitFailed,
         "Block 9 of the card differs",
         false,
         true},
        {"no backup", {good.string(), "--no-backup"}, "", kExitOk, "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(cardFile, before);
        fs::remove_all(backups);
        std::vector<std::string> sim = {"--identity", "vmu", "--card", cardFile.string()};
        if (!c.fault.empty()) sim.insert(sim.end(), {"--set", c.fault});
        std::vector<std::string> args = {"vmu", "load"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result run = Run(UnderSim(sim, args));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (c.written) {
            EXPECT_EQ(ReadBytes(cardFile), wanted);
            EXPECT_NE(run.out.find("(2 saves) to the card and read it back"), std::string::npos);
        } else if (c.fault.empty()) {
            EXPECT_EQ(ReadBytes(cardFile), before);
        }
        if (!c.backedUp) {
            EXPECT_FALSE(fs::exists(backups));
            continue;
        }
        ASSERT_TRUE(fs::exists(backups));
        const fs::directory_entry backup = *fs::directory_iterator(backups);
        EXPECT_EQ(backup.path().extension(), ".vmu");
        // A .vmu file holds the card word-reversed: the backup is the card as it was.
        EXPECT_EQ(ReadBytes(backup.path()), WordReversed(before));
        if (c.status != kExitOk) {
            EXPECT_NE(run.err.find("is in " + backup.path().string()), std::string::npos)
                << run.err;
        }
    }
    // A file in the backups folder whose name does not parse is passed over, and stays.
    const fs::path odd = backups / "2020-01-01_00-00-00_99999999999999999999999.vmu";
    fs::create_directories(backups);
    WriteBytes(odd, {1, 2, 3});
    WriteBytes(cardFile, before);
    const Result beside = Run(UnderSim({"--identity", "vmu", "--card", cardFile.string()},
                                       {"vmu", "load", good.string()}));
    EXPECT_EQ(beside.status, kExitOk) << beside.err;
    EXPECT_EQ(ReadBytes(cardFile), wanted);
    EXPECT_EQ(ReadBytes(odd), (std::vector<std::uint8_t>{1, 2, 3}));
    // --force writes a file that fails its check.
    WriteBytes(cardFile, before);
    const Result forced = Run(UnderSim({"--identity", "vmu", "--card", cardFile.string()},
                                       {"vmu", "load", wrong.string(), "--force"}));
    EXPECT_EQ(forced.status, kExitOk) << forced.err;
    EXPECT_EQ(ReadBytes(cardFile), WordReversed(wanted));
}

// Ctrl-C stops a card transfer where its rules allow: a read at once, keeping what it got in the
// partial file and never the target; a write only once every block is written.
TEST_F(CliTest, CtrlCEndsCardTransfersCleanly) {
    const std::vector<std::uint8_t> card = PatternCard();
    const fs::path cardFile = dir_ / "card.img";
    const fs::path wanted = dir_ / "wanted.dcm";
    WriteBytes(wanted, std::vector<std::uint8_t>(kCardBytes, 0x5A));
    const fs::path pidFile = dir_ / "tessel.pid";
    const fs::path backups = dir_ / "data" / "tessel" / "backups";
    const fs::path target = dir_ / "saved.dcm";
    const fs::path partial = dir_ / "saved.partial.dcm";
    const struct {
        const char* name;
        std::string fault;  // a converter that goes silent keeps a read going until the signal
        std::vector<std::string> args;
        std::string cue;
        std::vector<std::string> said;  // in the line that tells how it ended, in this order
        bool written;
    } cases[] = {
        {"vmu save",
         "silent 200",
         {"vmu", "save", target.string()},
         "save: 30%",
         {"tessel: Interrupted: saving the card to " + target.string() + ": reading the card: ",
          ": stopped on request; What was read is kept in " + partial.string() + "\n"},
         false},
        {"vmu load, during the backup",
         "silent 200",
         {"vmu", "load", wanted.string(), "--force"},
         "backup: 30%",
         {"tessel: Interrupted: loading " + wanted.string() + ": backing up the card: ",
          ": stopped on request; Nothing was written to the card.\n"},
         false},
        {"vmu load, during the write",
         "",
         {"vmu", "load", wanted.string(), "--force", "--no-backup"},
         "load: 30%",
         {"tessel: Interrupted: loading " + wanted.string() +
          ": after writing the card: stopped on request; The card holds wanted.dcm, but was not "
          "read back.\n"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(cardFile, card);
        fs::remove_all(backups);
        std::vector<std::string> sim = {"--identity", "vmu", "--card", cardFile.string()};
        if (!c.fault.empty()) sim.insert(sim.end(), {"--set", c.fault});
        const Result run =
            RunInterrupted(UnderSimWithPidFile(sim, pidFile, c.args), dir_, pidFile, c.cue);
        EXPECT_EQ(run.status, kExitInterrupted) << run.err;
        std::size_t at = 0;
        for (const std::string& piece : c.said) {
            at = run.err.find(piece, at);
            EXPECT_NE(at, std::string::npos) << piece << " in " << run.err;
            if (at == std::string::npos) break;
        }
        EXPECT_EQ(run.err.find("verify"), std::string::npos) << run.err;
        // The card is either untouched or the whole file, never half of each.
        EXPECT_EQ(ReadBytes(cardFile), c.written ? ReadBytes(wanted) : card);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(backups) && !fs::is_empty(backups));
    }
    // What the read got before the signal is kept apart: the start of the card, up to the last
    // report taken (the signal may come in the middle of a block).
    const std::vector<std::uint8_t> kept = ReadBytes(partial);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), 200 * 512u);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), card.begin()));
}

// Ctrl-C stops a flash as the programming job's rules say: while it waits for the boot loader
// nothing is sent; during the programming it stops between two packets, the image is left
// incomplete and the converter stays in its boot loader, never restarted.
TEST_F(CliTest, CtrlCEndsAFlashCleanly) {
    const std::vector<std::uint8_t> image = PatternImage(kImageBytes);
    const fs::path firmware = WriteFirmware(image);
    const fs::path pidFile = dir_ / "tessel.pid";
    const fs::path imageOut = dir_ / "image-out.bin";
    const fs::path traceFile = dir_ / "trace.txt";
    const struct {
        const char* name;
        std::vector<std::string> sim;
        std::string cue;
        std::string message;
        bool touched;
    } cases[] = {
        {"waiting for the boot loader",
         {"--identity", "none"},
         "Waiting up to",
         "interrupted; the converter was not touched",
         false},
        // The answer to a packet past the middle held back for three seconds keeps the
        // programming going until the signal has come, however loaded the machine.
        {"programming",
         {"--identity", "ldrom", "--set", "delay 6001 3000"},
         "flash: 10%",
         "interrupted; the image is incomplete and the converter stays in its boot loader",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(imageOut);
        std::vector<std::string> sim = c.sim;
        sim.insert(sim.end(), {"--trace", traceFile.string(), "--image-out", imageOut.string()});
        const std::vector<std::string> args = {
            "flash", firmware.string(), "--checksum", Hex4(ImageSum(image)), "--wait", "60"};
        const Result run =
            RunInterrupted(UnderSimWithPidFile(sim, pidFile, args), dir_, pidFile, c.cue);
        EXPECT_EQ(run.status, kExitInterrupted) << run.err;
        EXPECT_NE(run.err.find("tessel: " + c.message + "\n"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(imageOut) && ReadBytes(imageOut) == image);
        EXPECT_FALSE(Restarted(SimTrace(traceFile)));
        EXPECT_EQ(!SimTrace(traceFile).Since("out").empty(), c.touched);
    }
}

// --- list ----------------------------------------------------------------------------------

TEST_F(CliTest, ListShowsEachConverterIdentityWithItsPath) {
    const Result two =
        Run(UnderSim({"--identity", "ldrom", "--set", "add vmu", "--extra", "2"}, {"list"}));
    EXPECT_EQ(two.status, kExitOk) << two.err;
    std::vector<std::string> lines;
    std::istringstream in(two.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.rfind('\t')));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"boot-loader\t0416:3f00", "card-mode\t0c12:0bf7"}))
        << two.out;
    EXPECT_NE(two.out.find("\t/dev/hidraw"), std::string::npos);

    const Result none = Run(UnderSim({"--identity", "none", "--extra", "2"}, {"list"}));
    EXPECT_EQ(none.status, kExitNoConverter);
    EXPECT_EQ(none.out, "");
}

// A Microsoft pad identity may be the converter in its controller mode or an ordinary pad: it is
// listed for what it is, and alone it is no converter.
TEST_F(CliTest, ListNamesPadIdentitiesForWhatTheyAre) {
    const Result pad = Run(UnderSim({"--identity", "mspad-028e"}, {"list"}));
    EXPECT_EQ(pad.status, kExitNoConverter);
    EXPECT_EQ(pad.out.rfind("pad\t045e:028e\t/dev/hidraw", 0), 0u) << pad.out;
    EXPECT_NE(pad.err.find("ordinary pad"), std::string::npos) << pad.err;

    const Result both = Run(UnderSim({"--identity", "ldrom", "--set", "add mspad"}, {"list"}));
    EXPECT_EQ(both.status, kExitOk) << both.err;
    EXPECT_NE(both.out.find("boot-loader\t0416:3f00\t"), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("pad\t045e:02d1\t"), std::string::npos) << both.out;
}

}  // namespace
