// Every card a player has, through tessel as a user runs it: the cards listed where the emulators
// keep them (files made here from the emulators' public descriptions, under a home of the
// test's), saves copied between the converter's card and an emulator's, and the copies that must
// change nothing: into a card another program holds open for writing, one that does not fit.
// Formatting an all-zero card file as a console does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "testing/card_builder.h"
#include "testing/run_process.h"
#include "testing/test_platform.h"
#include "testing/work_folder.h"
#include "vmufs/tests/console_formatted_card.h"

extern char** environ;

namespace fs = std::filesystem;
using cardtest::CardBuilder;
using cardtest::DataSave;

namespace {

constexpr int kSimSkipped = 77;

std::vector<std::uint8_t> CardOf(const char* save, std::size_t blocks, std::uint8_t seed = 1) {
    return CardBuilder().Add(DataSave(save, blocks, seed)).image();
}

// A program that holds a file open for reading and writing, as Flycast holds its card file, until
// it is let go.
class Holder {
public:
    explicit Holder(const fs::path& file) {
        int toHolder[2];
        int fromHolder[2];
        if (pipe(toHolder) != 0 || pipe(fromHolder) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toHolder[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromHolder[1], STDOUT_FILENO);
        for (const int end : {toHolder[0], toHolder[1], fromHolder[0], fromHolder[1]}) {
            posix_spawn_file_actions_addclose(&actions, end);
        }
        std::string path = file.string();
        std::vector<std::string> args = {"/bin/sh", "-c", "exec 3<>\"$0\"; echo held; read line",
                                         path};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(toHolder[0]);
        close(fromHolder[1]);
        release_ = toHolder[1];
        // Its word that the file is open.
        char said[5] = {};
        held_ = pid_ != 0 && read(fromHolder[0], said, 4) == 4 && std::string(said) == "held";
        close(fromHolder[0]);
    }
    ~Holder() { Release(); }

    // Lets it end, and waits until it has.
    void Release() {
        if (release_ >= 0) close(release_);
        release_ = -1;
        if (pid_ != 0) waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    bool held() const { return held_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
    int release_ = -1;
    bool held_ = false;
};

class CardPlacesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        simUsable_ =
            std::string(TESSEL_SIM).empty()
                ? false
                : RunProcess({TESSEL_SIM, "--", "/bin/true"}, fs::temp_directory_path()).status !=
                      kSimSkipped;
    }

    void SetUp() override {
        dir_ = MakeTempFolder("tessel-places-");
        ASSERT_FALSE(dir_.empty());
        home_ = dir_ / "home";
        run_ = dir_ / "run";
        fs::create_directories(run_);
        // The emulators' folders, the setting and the backups are the test's home's.
        for (const auto& [name, value] :
             {std::pair{"HOME", home_}, std::pair{"XDG_DATA_HOME", home_ / ".local/share"},
              std::pair{"XDG_CONFIG_HOME", home_ / ".config"}}) {
            environment_.push_back(std::make_unique<ScopedEnvironment>(name, value.c_str()));
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    ProcessResult Tessel(std::vector<std::string> args) const {
        args.insert(args.begin(), TESSEL_CLI);
        return RunProcess(args, run_);
    }
    // tessel under the virtual converter, whose card is `card` (in transfer order).
    ProcessResult UnderSim(const fs::path& card, std::vector<std::string> args) const {
        std::vector<std::string> run = {TESSEL_SIM,    "--identity", "vmu",     "--card",
                                        card.string(), "--",         TESSEL_CLI};
        run.insert(run.end(), args.begin(), args.end());
        return RunProcess(run, run_);
    }
    fs::path Put(const fs::path& file, const std::vector<std::uint8_t>& bytes) const {
        fs::create_directories(file.parent_path());
        WriteBytes(file, bytes);
        return file;
    }
    fs::path Backups() const { return home_ / ".local/share/tessel/backups"; }
    std::vector<fs::path> BackupFiles() const {
        std::vector<fs::path> files;
        std::error_code none;
        for (const auto& entry : fs::directory_iterator(Backups(), none)) {
            files.push_back(entry.path());
        }
        std::ranges::sort(files);
        return files;
    }

    fs::path dir_;
    fs::path home_;
    fs::path run_;
    std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
    static bool simUsable_;
};

bool CardPlacesTest::simUsable_ = false;

// One row of `vmu cards --json` of a card that reads.
std::string Row(const std::string& where, const char* kind, const char* emulator, const char* slot,
                const char* game, const fs::path& path, std::size_t saves, unsigned free,
                const std::string& problems = "[]", bool formatted = true) {
    auto text = [](const char* value) {
        return value == nullptr ? std::string("null") : "\"" + std::string(value) + "\"";
    };
    return "{\"where\": \"" + where + "\", \"kind\": \"" + kind +
           "\", \"emulator\": " + text(emulator) + ", \"slot\": " + text(slot) +
           ", \"game\": " + text(game) + ", \"path\": \"" + path.string() +
           "\", \"taken\": null, \"backup_of\": null" +
           ", \"formatted\": " + (formatted ? "true" : "false") +
           ", \"saves\": " + std::to_string(saves) + ", \"free_blocks\": " + std::to_string(free) +
           ", \"problems\": " + problems + ", \"error\": null}";
}

// The emulators' cards where they live: Flycast's own VMU folder (its emu.cfg) before its data
// folder, a game's own card, Flycast in RetroArch's system and saves folders, Redream's, nullDC's
// in a folder of the shared setting, a card file in a folder given with --folder, and a backup.
TEST_F(CardPlacesTest, CardsListsEveryCardWhereItLives) {
    const fs::path own = home_ / "vmus";
    const fs::path flycast = home_ / ".local/share/flycast";
    const fs::path retroarch = home_ / ".config/retroarch";
    const fs::path nulldc = dir_ / "nullDC";
    const fs::path extra = dir_ / "cards";
    WriteText(home_ / ".config/flycast/emu.cfg",
              "[config]\nDreamcast.VMUPath = " + own.string() + "\nPerGameVmu = yes\n");
    const fs::path a1 = Put(own / "vmu_save_A1.bin", CardOf("ONE", 3));
    const fs::path game = Put(flycast / "T1234N_vmu_save_A1.bin", CardOf("GAME", 4));
    const fs::path older = Put(flycast / "vmu_save_A1.bin", CardOf("OLDER", 2));
    Put(flycast / "vmu_save_B1.bin", {0x55, 0x55});  // not a card: passed over
    const fs::path core = Put(retroarch / "system/dc/vmu_save_A1.bin", CardOf("CORE", 5));
    const fs::path coreGame = Put(retroarch / "saves/T1234N.A1.bin", CardOf("COREGAME", 6));
    const fs::path redream = Put(home_ / ".redream/vmu0.bin", CardOf("REDREAM", 7));
    const fs::path port01 = Put(nulldc / "vmu_data_port01.bin", std::vector<std::uint8_t>(131072));
    WriteText(home_ / ".config/tessel/card-folders.txt", nulldc.string() + "\n");
    const fs::path loose = Put(extra / "my card.dcm", cardtest::WordReversed(CardOf("LOOSE", 8)));
    WriteText(extra / "notes.txt", "not a card");
    const fs::path backup = Put(Backups() / "2024-01-02_03-04-05.vmu", CardOf("BACKUP", 9));

    const ProcessResult run = Tessel({"vmu", "cards", "--json", "--folder", extra.string()});
    ASSERT_EQ(run.status, cli::kExitOk) << run.err;
    const std::string expected =
        "{\"cards\": [" + Row("flycast:A1", "emulator", "flycast", "A1", nullptr, a1, 1, 197) +
        ", " + Row("flycast:T1234N:A1", "emulator", "flycast", "A1", "T1234N", game, 1, 196) +
        ", " + Row(older.string(), "emulator", "flycast", "A1", nullptr, older, 1, 198) + ", " +
        Row("retroarch:A1", "emulator", "retroarch", "A1", nullptr, core, 1, 195) + ", " +
        Row("retroarch:T1234N:A1", "emulator", "retroarch", "A1", "T1234N", coreGame, 1, 194) +
        ", " + Row("redream:0", "emulator", "redream", "0", nullptr, redream, 1, 193) + ", " +
        Row("nulldc:A1", "emulator", "nulldc", "A1", nullptr, port01, 0, 0,
            R"([{"kind": "unformatted", "severity": "error", "message": "The card is not )"
            R"(formatted."}])",
            false) +
        ", " + Row(loose.string(), "file", nullptr, nullptr, nullptr, loose, 1, 192) + ", " +
        "{\"where\": \"backup:2024-01-02_03-04-05\", \"kind\": \"backup\", \"emulator\": null, "
        "\"slot\": null, \"game\": null, \"path\": \"" +
        backup.string() +
        "\", \"taken\": \"2024-01-02 03:04:05\", \"backup_of\": \"converter\", \"formatted\": "
        "true, \"saves\": 1, \"free_blocks\": 191, \"problems\": [], \"error\": null}]}\n";
    EXPECT_EQ(run.out, expected);

    // The table, and a folder added to the setting and taken out again.
    const ProcessResult table = Tessel({"vmu", "cards"});
    EXPECT_NE(table.out.find("redream:0                     Redream 0"), std::string::npos)
        << table.out;
    EXPECT_EQ(table.out.find("my card.dcm"), std::string::npos);
    ASSERT_EQ(Tessel({"vmu", "cards", "--add-folder", extra.string()}).status, cli::kExitOk);
    EXPECT_NE(Tessel({"vmu", "cards"}).out.find("my card.dcm"), std::string::npos);
    ASSERT_EQ(Tessel({"vmu", "cards", "--forget-folder", extra.string()}).status, cli::kExitOk);
    const std::string setting = nulldc.string() + "\n";
    EXPECT_EQ(ReadBytes(home_ / ".config/tessel/card-folders.txt"),
              std::vector<std::uint8_t>(setting.begin(), setting.end()));
}

// A save goes from the converter's card to Flycast's A1 and back: the same bytes both ways, the
// converter's card in the end as it was at first. Each card is backed up before it is written.
TEST_F(CardPlacesTest, ASaveCopiedToFlycastAndBackIsTheSame) {
    if (!simUsable_) GTEST_SKIP() << "tessel-sim cannot emulate devices here";
    CardBuilder converter;
    converter.Add(DataSave("ONE", 3, 1)).Add(DataSave("TWO", 2, 2));
    const fs::path simCard = Put(run_ / "sim-card", converter.image(true));
    const std::vector<std::uint8_t> a1Before = CardOf("OTHER", 2, 5);
    const fs::path a1 = Put(home_ / ".local/share/flycast/vmu_save_A1.bin", a1Before);

    const ProcessResult there =
        UnderSim(simCard, {"vmu", "copy", "converter", "flycast:A1", "TWO"});
    ASSERT_EQ(there.status, cli::kExitOk) << there.err;
    EXPECT_NE(there.out.find("copied TWO (2 blocks) from converter to flycast:A1\n"),
              std::string::npos)
        << there.out;
    ASSERT_EQ(BackupFiles().size(), 1u);
    EXPECT_TRUE(BackupFiles()[0].filename().string().ends_with("_flycast-A1.bin"));
    EXPECT_EQ(ReadBytes(BackupFiles()[0]), a1Before);
    // The save's blocks as they were on the converter's card, and as ls lists them.
    ASSERT_EQ(Tessel({"vmu", "export", "flycast:A1", "TWO", (run_ / "TWO.vms").string()}).status,
              cli::kExitOk);
    EXPECT_EQ(ReadBytes(run_ / "TWO.vms"), converter.saveBytes("TWO"));
    const std::string listed = Tessel({"vmu", "ls", "flycast:A1", "--json"}).out;
    const std::string onConverter = UnderSim(simCard, {"vmu", "ls", "converter", "--json"}).out;
    auto entry = [](const std::string& listing) {
        const std::size_t at = listing.find("{\"name\": \"TWO\"");
        const std::size_t end = listing.find('}', at);
        std::string text = listing.substr(at, end - at);
        const std::size_t first = text.find(", \"first_block\"");  // where each card put it
        return text.erase(first, text.find(", \"blocks\"") - first);
    };
    ASSERT_NE(onConverter.find("TWO"), std::string::npos);
    EXPECT_EQ(entry(listed), entry(onConverter));

    ASSERT_EQ(UnderSim(simCard, {"vmu", "rm", "converter", "TWO"}).status, cli::kExitOk);
    const ProcessResult back = UnderSim(simCard, {"vmu", "copy", "flycast:A1", "converter", "TWO"});
    ASSERT_EQ(back.status, cli::kExitOk) << back.err;
    EXPECT_NE(back.out.find("the card as it was is in " + Backups().string()), std::string::npos)
        << back.out;
    EXPECT_EQ(ReadBytes(simCard), converter.image(true));
    EXPECT_EQ(BackupFiles().size(), 3u);  // and the converter's card before the rm and the copy
}

// Flycast writes into the card file it keeps open: a copy made under it is refused and leaves
// the file as it was; one made once it let go goes through.
TEST_F(CardPlacesTest, ACopyIntoACardHeldOpenForWritingIsRefused) {
    const fs::path source = Put(run_ / "source.vmu", CardOf("ONE", 3));
    const std::vector<std::uint8_t> before = CardOf("OTHER", 2, 5);
    const fs::path a1 = Put(home_ / ".local/share/flycast/vmu_save_A1.bin", before);
    Holder flycast(a1);
    ASSERT_TRUE(flycast.held());

    const ProcessResult refused = Tessel({"vmu", "copy", source.string(), "flycast:A1"});
    EXPECT_EQ(refused.status, cli::kExitRefused);
    EXPECT_NE(refused.err.find("sh (process " + std::to_string(flycast.pid()) +
                               ") has flycast:A1 open for writing"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadBytes(a1), before);
    EXPECT_TRUE(BackupFiles().empty());

    flycast.Release();
    const ProcessResult copied = Tessel({"vmu", "copy", source.string(), "flycast:A1"});
    EXPECT_EQ(copied.status, cli::kExitOk) << copied.err;
    EXPECT_NE(Tessel({"vmu", "ls", "flycast:A1"}).out.find("ONE"), std::string::npos);
}

// A copy that cannot go whole writes nothing: no room, a name taken, a dry run.
TEST_F(CardPlacesTest, ACopyThatCannotGoWholeChangesNothing) {
    const fs::path source =
        Put(run_ / "source.vmu",
            CardBuilder().Add(DataSave("ONE", 3, 1)).Add(DataSave("TWO", 2, 2)).image());
    const fs::path full = Put(run_ / "full.bin", CardOf("BIG", 197, 3));
    const fs::path taken = Put(run_ / "taken.bin", CardOf("TWO", 2, 4));
    const fs::path saveFile =
        Put(run_ / "one.dci", CardBuilder().Add(DataSave("ONE", 3, 1)).dci("ONE"));
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* said;  // on standard output or error
    } cases[] = {
        {"no room",
         {source.string(), full.string()},
         cli::kExitRefused,
         "TWO: The save needs 2 blocks; the card has 0 free. Nothing was copied."},
        {"name taken",
         {source.string(), taken.string(), "TWO"},
         cli::kExitRefused,
         "TWO is on the card already, and replacing was not asked for; nothing was copied"},
        {"dry run",
         {source.string(), taken.string(), "ONE", "--dry-run"},
         cli::kExitOk,
         "would copy ONE (3 blocks)"},
        {"no such save",
         {source.string(), taken.string(), "THREE"},
         cli::kExitRefused,
         "no save named THREE"},
        {"the same card",
         {source.string(), (run_ / "." / "source.vmu").string()},
         cli::kExitRefused,
         "they are the same card"},
        {"into a save file",
         {source.string(), saveFile.string(), "TWO"},
         cli::kExitRefused,
         "a save file holds one save and no card"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> fullBefore = ReadBytes(full);
        const std::vector<std::uint8_t> takenBefore = ReadBytes(taken);
        const std::vector<std::uint8_t> saveBefore = ReadBytes(saveFile);
        std::vector<std::string> args = {"vmu", "copy"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult run = Tessel(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
        EXPECT_EQ(ReadBytes(full), fullBefore);
        EXPECT_EQ(ReadBytes(taken), takenBefore);
        EXPECT_EQ(ReadBytes(saveFile), saveBefore);
    }
    EXPECT_TRUE(BackupFiles().empty());
    // With --replace the save of that name goes.
    const ProcessResult replaced =
        Tessel({"vmu", "copy", source.string(), taken.string(), "TWO", "--replace"});
    EXPECT_EQ(replaced.status, cli::kExitOk) << replaced.err;
    EXPECT_NE(replaced.out.find("replacing the save of that name"), std::string::npos);
    // A save file is a card that holds its save alone, to copy from.
    const ProcessResult fromSaveFile = Tessel({"vmu", "copy", saveFile.string(), taken.string()});
    EXPECT_EQ(fromSaveFile.status, cli::kExitOk) << fromSaveFile.err;
    EXPECT_NE(Tessel({"vmu", "ls", taken.string()}).out.find("ONE"), std::string::npos);
}

// An all-zero card file, as Flycast leaves a new one, gets the system area a console's
// formatting writes; a card that holds saves is formatted only with --force, backed up first.
TEST_F(CardPlacesTest, FormatWritesTheSystemAreaAsAConsoleDoes) {
    const fs::path blank = Put(run_ / "blank.bin", std::vector<std::uint8_t>(131072));
    const ProcessResult run = Tessel({"vmu", "format", blank.string()});
    ASSERT_EQ(run.status, cli::kExitOk) << run.err;
    std::vector<std::uint8_t> formatted = ReadBytes(blank);
    const auto console = ConsoleFormattedCard();
    ASSERT_EQ(formatted.size(), console.size());
    // The time of formatting is this run's.
    constexpr std::size_t kFormatTime = 255 * 512 + 0x30;
    EXPECT_NE(formatted[kFormatTime], 0x19);  // not the 20th century
    std::copy_n(console.begin() + kFormatTime, 8, formatted.begin() + kFormatTime);
    EXPECT_TRUE(std::ranges::equal(formatted, console));
    ASSERT_EQ(Tessel({"vmu", "check", blank.string()}).status, cli::kExitOk);

    const fs::path withSaves = Put(run_ / "saves.vmu", CardOf("ONE", 3));
    const ProcessResult refused = Tessel({"vmu", "format", withSaves.string()});
    EXPECT_EQ(refused.status, cli::kExitRefused);
    EXPECT_NE(refused.err.find("holds 1 saves; --force"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadBytes(withSaves), CardOf("ONE", 3));
    ASSERT_EQ(Tessel({"vmu", "format", withSaves.string(), "--force"}).status, cli::kExitOk);
    EXPECT_NE(Tessel({"vmu", "ls", withSaves.string()}).out.find("200 blocks free"),
              std::string::npos);
    // Each file as it was before: the blank one, and the one with its save.
    const std::vector<fs::path> backups = BackupFiles();
    ASSERT_EQ(backups.size(), 2u);
    std::vector<std::vector<std::uint8_t>> kept = {ReadBytes(backups[0]), ReadBytes(backups[1])};
    std::ranges::sort(kept);
    EXPECT_EQ(kept, (std::vector{std::vector<std::uint8_t>(131072), CardOf("ONE", 3)}));

    // A card file that is not there yet is made, formatted.
    ASSERT_EQ(Tessel({"vmu", "format", (run_ / "new.dcm").string()}).status, cli::kExitOk);
    EXPECT_EQ(Tessel({"vmu", "check", (run_ / "new.dcm").string()}).status, cli::kExitOk);
}

}  // namespace
