// The save-file rows of the fault matrix: `tessel vmu save` as a user runs it, under the virtual
// converter, against a fault of the file system (from a preloaded shim, file_fault_shim_linux.c),
// a target that cannot or must not be replaced plainly, two saves to one name at once, or a
// process killed half-way through the read. Every row ends with the earlier save unchanged
// (unless the row says the card lands elsewhere) and a message that says what happened.
// One row alone: save_file_faults_test --gtest_filter='*/NAME'.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "card/save_file.h"
#include "cli/exit_codes.h"
#include "testing/work_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kSimSkipped = 77;  // tessel-sim: the emulation cannot run here
constexpr std::chrono::seconds kProcessLimit{60};
constexpr uid_t kNobody = 65534;

// What the target is when the save starts.
enum class Target {
    EarlierSave,       // a save of an earlier card
    ReadOnly,          // that save, read-only
    Folder,            // a folder of the chosen name
    LinkToSave,        // a symbolic link to an earlier save in another folder
    LinksAsWorkFiles,  // the earlier save, with links named like the files a save works with
    OthersInSticky,    // another user's file in a sticky folder, saved by "nobody"
};

// How the save runs.
enum class Run { Once, KilledMidRead, TwoAtOnce };

struct Row {
    const char* name;
    Target target;
    const char* fileFault;  // TESSEL_FAULT for the shim; empty: none
    const char* converter;  // a fault of the virtual converter; "none": no converter at all
    Run run;
    int status;                // the exit status of tessel (not looked at when killed)
    const char* message;       // what standard error must say
    bool replaced;             // the card replaced the earlier save
    std::uintmax_t keptBytes;  // what the message names as kept from the read; 0: nothing
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.name;
}

const Row kRows[] = {
    // A full disk at the first payload, half-way through the card, at its last payload, and
    // when the file system allocates the space only while syncing.
    {"FullDiskAtFirstPayload", Target::EarlierSave, "full 0", "", Run::Once, cli::kExitFile,
     "No space left on device", false, 0},
    {"FullDiskAtBlock128", Target::EarlierSave, "full 65536", "", Run::Once, cli::kExitFile,
     "No space left on device", false, 65536},
    {"FullDiskAtLastPayload", Target::EarlierSave, "full 131040", "", Run::Once, cli::kExitFile,
     "No space left on device", false, 131040},
    {"FullDiskWhileSyncing", Target::EarlierSave, "sync-full", "", Run::Once, cli::kExitFile,
     "No space left on device (while syncing the file)", false, 131072},
    {"FailedSync", Target::EarlierSave, "sync", "", Run::Once, cli::kExitFile,
     "Input/output error (while syncing the file)", false, 131072},
    // The new save is in place, but it would not outlast a power loss: said as a failure.
    {"FailedFolderSync", Target::EarlierSave, "dirsync", "", Run::Once, cli::kExitFile,
     "Input/output error (while syncing the folder)", true, 0},
    // Refused before anything is read; without a converter, before it is waited for.
    {"ReadOnlyTarget", Target::ReadOnly, "", "", Run::Once, cli::kExitFile, "it is read-only",
     false, 0},
    {"FolderAsTarget", Target::Folder, "", "none", Run::Once, cli::kExitFile, "it is a folder",
     false, 0},
    {"AnotherUsersFileInAStickyFolder", Target::OthersInSticky, "", "none", Run::Once,
     cli::kExitFile, "belongs to another user", false, 0},
    // The card goes to the file the link points to; the link stays.
    {"SymlinkedTarget", Target::LinkToSave, "", "", Run::Once, cli::kExitOk, "", true, 0},
    // Links named like the temporary file and like the kept data: what they point to is never
    // touched, and the data of the failed read is kept under the next free name.
    {"LinksNamedLikeTheWorkingFiles", Target::LinksAsWorkFiles, "", "badsum 100", Run::Once,
     cli::kExitChecksum, "Check Sum Error", false, 100 * 512 + 480},
    {"TwoSavesToOneNameAtOnce", Target::EarlierSave, "", "", Run::TwoAtOnce, cli::kExitOk, "", true,
     0},
    // SIGKILL while block 128 is awaited: nothing can be cleaned up, yet the earlier save is
    // intact byte for byte.
    {"KilledMidRead", Target::EarlierSave, "", "silent 128", Run::KilledMidRead, 0, "", false, 0},
};

std::string ReadText(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> Card(unsigned seed) {
    std::vector<std::uint8_t> card(card::kCardBytes);
    for (std::size_t i = 0; i < card.size(); ++i) {
        card[i] = static_cast<std::uint8_t>(i * seed + i / 509);
    }
    return card;
}

std::vector<std::uint8_t> AsVmuFile(std::vector<std::uint8_t> card) {
    card::Reorder(card::FileOrder::WordReversed, card);
    return card;
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A program started with extra environment, its output in files, as `user` when given.
class Process {
public:
    Process(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            const fs::path& output, std::optional<uid_t> user = std::nullopt)
        : err_(output.string() + ".err") {
        std::ofstream{err_};  // there before the child writes, for AwaitErr to watch
        pid_ = fork();
        if (pid_ != 0) return;
        for (const std::string& setting : environment) putenv(strdup(setting.c_str()));
        const int out =
            open((output.string() + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (user && (setgid(*user) != 0 || setuid(*user) != 0)) _exit(126);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }

    // The exit status; -1 when killed (or killed here after kProcessLimit).
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                ADD_FAILURE() << "did not end within " << kProcessLimit.count() << " s";
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Err() const { return ReadText(err_); }

    // Waits until the standard error shows `text`, woken by each write to it; false when it does
    // not within `limit`.
    bool AwaitErr(const std::string& text, std::chrono::milliseconds limit) const {
        const int changes = inotify_init1(IN_CLOEXEC);
        if (changes < 0 || inotify_add_watch(changes, err_.c_str(), IN_MODIFY) < 0) {
            ADD_FAILURE() << "cannot watch " << err_;
            if (changes >= 0) close(changes);
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool shown = false;
        // Looked at after the watch is set, so that no write falls between the two.
        while (!(shown = Err().find(text) != std::string::npos)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd written{changes, POLLIN, 0};
            if (left.count() <= 0 || poll(&written, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char events[4096];
            (void)!read(changes, events, sizeof events);
        }
        close(changes);
        return shown;
    }

    // The first child of this process (tessel-sim's command), once it has one.
    std::optional<pid_t> Child() const {
        const fs::path tasks = "/proc/" + std::to_string(pid_) + "/task";
        std::error_code error;
        for (const auto& task : fs::directory_iterator(tasks, error)) {
            std::ifstream children(task.path() / "children");
            pid_t child = 0;
            if (children >> child) return child;
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    fs::path err_;
};

class SaveFileFaultTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tessel-save-faults-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        saves_ = dir_ / "saves";
        fs::create_directory(saves_);
        // "nobody" must reach its folder.
        fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
        Process probe({TESSEL_SIM, "--", "/bin/true"}, {}, dir_ / "probe");
        if (probe.Wait() == kSimSkipped) GTEST_SKIP() << "tessel-sim cannot emulate devices here";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // tessel vmu save `target` under tessel-sim with a card of `seed`.
    Process StartSave(const Row& row, const fs::path& target, unsigned seed,
                      const std::string& output) {
        const fs::path card = dir_ / (output + ".card");
        WriteBytes(card, Card(seed));
        std::vector<std::string> args = {TESSEL_SIM, "--identity",
                                         std::string(row.converter) == "none" ? "none" : "vmu",
                                         "--card", card.string()};
        if (*row.converter != '\0' && std::string(row.converter) != "none") {
            args.insert(args.end(), {"--set", row.converter});
        }
        args.insert(args.end(), {"--", TESSEL_CLI, "vmu", "save", target.string()});
        if (std::string(row.converter) == "none") args.insert(args.end(), {"--wait", "30"});
        std::vector<std::string> environment;
        if (*row.fileFault != '\0') {
            // Ahead of umockdev's library, which tessel-sim then leaves where it is.
            environment = {
                std::string("LD_PRELOAD=") + TESSEL_FILE_FAULTS + ":libumockdev-preload.so.0",
                std::string("TESSEL_FAULT=") + row.fileFault,
                "TESSEL_FAULT_DIR=" + saves_.string()};
        }
        if (row.target == Target::OthersInSticky) {
            // No converter is needed to refuse the target: tessel alone, as another user.
            return Process({TESSEL_CLI, "vmu", "save", target.string(), "--wait", "30"}, {},
                           dir_ / output, kNobody);
        }
        return Process(args, environment, dir_ / output);
    }

    fs::path dir_;
    fs::path saves_;  // the folder the faults of the file system hit
};

TEST_P(SaveFileFaultTest, EarlierSaveSurvivesWithAClearMessage) {
    const Row& row = GetParam();
    if (row.target == Target::OthersInSticky && geteuid() != 0) {
        GTEST_SKIP() << "needs the superuser to act as another user";
    }
    const std::vector<std::uint8_t> earlier = AsVmuFile(Card(3));
    fs::path target = saves_ / "keep.vmu";
    fs::path holder = target;  // the file that holds the earlier save
    const fs::path victim = dir_ / "victim";
    WriteBytes(victim, {1, 2, 3});
    switch (row.target) {
        case Target::EarlierSave:
        case Target::ReadOnly:
        case Target::LinksAsWorkFiles:
            WriteBytes(target, earlier);
            break;
        case Target::Folder:
            fs::create_directory(target);
            break;
        case Target::LinkToSave:
            holder = dir_ / "elsewhere.vmu";
            WriteBytes(holder, earlier);
            fs::create_symlink(holder, target);
            break;
        case Target::OthersInSticky:
            fs::permissions(saves_, fs::perms::all | fs::perms::sticky_bit);
            WriteBytes(target, earlier);
            fs::permissions(target, fs::perms::all);
            break;
    }
    if (row.target == Target::ReadOnly) fs::permissions(target, fs::perms::owner_read);
    if (row.target == Target::LinksAsWorkFiles) {
        fs::create_symlink(victim, saves_ / "keep.vmu.partial");
        fs::create_symlink(victim, saves_ / "keep.partial.vmu");
    }
    const std::set<std::string> before = Names(saves_);

    std::string err;
    int status = -1;
    std::set<std::vector<std::uint8_t>> cards = {AsVmuFile(Card(7))};
    switch (row.run) {
        case Run::Once: {
            Process save = StartSave(row, target, 7, "save");
            status = save.Wait();
            err = save.Err();
            break;
        }
        case Run::TwoAtOnce: {
            Process first = StartSave(row, target, 7, "first");
            Process second = StartSave(row, target, 9, "second");
            EXPECT_EQ(first.Wait(), cli::kExitOk) << first.Err();
            status = second.Wait();
            err = second.Err();
            cards.insert(AsVmuFile(Card(9)));
            break;
        }
        case Run::KilledMidRead: {
            Process save = StartSave(row, target, 7, "save");
            // Block 128 is never answered: the read waits there until the kill.
            EXPECT_TRUE(save.AwaitErr("save: 50%", 30s)) << save.Err();
            const std::optional<pid_t> tessel = save.Child();
            ASSERT_TRUE(tessel.has_value());
            ASSERT_EQ(kill(*tessel, SIGKILL), 0);
            status = save.Wait();
            err = save.Err();
            EXPECT_NE(err.find("save: 50%"), std::string::npos) << err;
            EXPECT_EQ(err.find("save: 60%"), std::string::npos) << "killed too late";
            break;
        }
    }

    if (row.run != Run::KilledMidRead) {
        EXPECT_EQ(status, row.status) << err;
    }
    EXPECT_NE(err.find(row.message), std::string::npos) << err;
    if (row.target == Target::Folder) {
        EXPECT_TRUE(fs::is_empty(holder));
    } else if (row.replaced) {
        EXPECT_EQ(cards.count(ReadBytes(holder)), 1u) << "the target is not one whole card";
    } else {
        EXPECT_TRUE(ReadBytes(holder) == earlier) << "the earlier save changed";
    }
    EXPECT_EQ(ReadBytes(victim), (std::vector<std::uint8_t>{1, 2, 3}));
    if (row.target == Target::LinkToSave) {
        EXPECT_TRUE(fs::is_symlink(target));
    }

    // What the read got is kept where the message says; nothing else is left behind.
    std::set<std::string> after = Names(saves_);
    if (row.keptBytes != 0) {
        const std::string kept =
            row.target == Target::LinksAsWorkFiles ? "keep.partial-2.vmu" : "keep.partial.vmu";
        EXPECT_NE(err.find("kept in " + (saves_ / kept).string()), std::string::npos) << err;
        EXPECT_EQ(fs::file_size(saves_ / kept), row.keptBytes);
        after.erase(kept);
    }
    if (row.run == Run::KilledMidRead) {
        // The new file that a killed read leaves is the only thing beside the earlier save.
        ASSERT_EQ(after.size(), before.size() + 1);
    } else {
        EXPECT_EQ(after, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SaveFileFaultTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
