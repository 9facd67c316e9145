// tessel's commands that need no converter, run as a user runs them: --help and --version, and
// vmu ls, check, export, import and rm on card files made by the card builder; ls also on the
// card of the virtual converter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/json.h"
#include "testing/card_builder.h"
#include "testing/run_process.h"
#include "testing/work_folder.h"

namespace fs = std::filesystem;
using cardtest::CardBuilder;
using cardtest::DataSave;
using cardtest::SavePlan;

namespace {

constexpr int kSimSkipped = 77;

using Result = ProcessResult;

// A game, a save with a Shift-JIS description, a quote and a control character, an animated
// one and a copy-protected one.
CardBuilder Card() {
    CardBuilder card;
    SavePlan game = DataSave("MINIGAME", 3, 1);
    game.game = true;
    game.description = "Mini \"game\"";
    card.add(game);
    SavePlan sonic = DataSave("SONICADV_SYS", 5, 2);
    sonic.description = "\x83\x5C\x83\x6A\x83\x62\x83\x4E\tback\\slash";
    sonic.vmuDescription = "\xBF\xC6\xAF\xB8";
    sonic.app = "SONIC";
    sonic.icons = 3;
    card.add(sonic);
    SavePlan locked = DataSave("LOCKED", 2, 3);
    locked.copyProtected = true;
    locked.icons = 0;
    card.add(locked);
    return card;
}

class CardFileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempFolder("tessel-vmu-");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { fs::remove_all(dir_); }

    Result Tessel(std::vector<std::string> args) const {
        args.insert(args.begin(), TESSEL_CLI);
        return RunProcess(args, dir_);
    }

    fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        WriteBytes(dir_ / name, bytes);
        return dir_ / name;
    }

    fs::path dir_;
};

TEST_F(CardFileCommandsTest, HelpListsTheExitStatusesAndVersionNamesTheRelease) {
    const Result run = Tessel({"--help"});
    EXPECT_EQ(run.status, cli::kExitOk);
    EXPECT_NE(run.out.find(cli::kExitStatusHelp), std::string::npos) << run.out;
    const Result version = Tessel({"--version"});
    EXPECT_EQ(version.status, cli::kExitOk);
    EXPECT_EQ(version.out, "tessel " TESSEL_VERSION "\n");
}

const std::string kListing =
    R"({"formatted": true, "order": "flash", "free_blocks": 190, )"
    R"("format_time": "2023-11-02T09:30:00", "colour": "#2060C0FF", "saves": [)"
    R"({"name": "MINIGAME", "type": "game", "first_block": 0, "blocks": 3, )"
    R"("copy_protected": false, "created": "2024-03-15T12:34:56", "description": )"
    R"("Mini \"game\"", "vmu_description": "TESSEL TEST", "app": "CARDBUILDER", "icons": 1}, )"
    R"({"name": "SONICADV_SYS", "type": "data", "first_block": 199, "blocks": 5, )"
    R"("copy_protected": false, "created": "2024-03-15T12:34:56", "description": )"
    R"("ソニック\tback\\slash", "vmu_description": "ｿﾆｯｸ", "app": "SONIC", "icons": 3}, )"
    R"({"name": "LOCKED", "type": "data", "first_block": 194, "blocks": 2, )"
    R"("copy_protected": true, "created": "2024-03-15T12:34:56", "description": )"
    R"("A save made by the card builder", "vmu_description": "TESSEL TEST", "app": )"
    R"("CARDBUILDER", "icons": 0}], "problems": []})"
    "\n";

TEST_F(CardFileCommandsTest, LsJsonListsEverySaveInEitherByteOrder) {
    const CardBuilder card = Card();
    const Result flash = Tessel({"vmu", "ls", Write("card.vmu", card.image()).string(), "--json"});
    EXPECT_EQ(flash.status, cli::kExitOk) << flash.err;
    EXPECT_EQ(flash.out, kListing);

    std::string reversed = kListing;
    reversed.replace(reversed.find("\"flash\""), 7, "\"reversed\"");
    const Result dcm =
        Tessel({"vmu", "ls", Write("card.dcm", card.image(true)).string(), "--json"});
    EXPECT_EQ(dcm.status, cli::kExitOk) << dcm.err;
    EXPECT_EQ(dcm.out, reversed);

    const Result table = Tessel({"vmu", "ls", (dir_ / "card.vmu").string()});
    EXPECT_EQ(table.status, cli::kExitOk);
    EXPECT_NE(table.out.find("SONICADV_SYS  data       5    199  2024-03-15T12:34:56  "
                             "ソニック?back\\slash\n"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("190 blocks free, flash order\n"), std::string::npos);
}

TEST_F(CardFileCommandsTest, ProblemsGiveStatus4AndAreNamed) {
    CardBuilder damaged = Card();
    damaged.setFat(195, 199);  // SONICADV_SYS loops
    SavePlan noCrc = DataSave("NOCRC", 1, 5);
    noCrc.icons = 0;
    noCrc.wrongCrc = true;
    CardBuilder warned = Card();
    warned.add(noCrc);
    const struct {
        const char* name;
        std::vector<std::uint8_t> image;
        int status;
        const char* problem;  // in the JSON listing
    } cases[] = {
        {"loop.vmu", damaged.image(), cli::kExitProblems,
         R"({"kind": "chain", "severity": "error", "message": "The chain loops back to block )"
         R"(199.", "save": "SONICADV_SYS"})"},
        // A .vmu file holding the converter's order: the commonest way a restore goes wrong.
        {"misnamed.vmu", Card().image(true), cli::kExitProblems,
         R"({"kind": "byte-order", "severity": "error", "message": "The bytes are in reversed )"
         R"(order, but the file's name calls for flash order (the image is of a .dcm file)."})"},
        {"blank.bin", std::vector<std::uint8_t>(cardtest::kCard, 0), cli::kExitProblems,
         R"({"kind": "unformatted", "severity": "error", "message": "The card is not )"
         R"(formatted."})"},
        {"warned.vmu", warned.image(), cli::kExitOk,
         R"({"kind": "crc", "severity": "warning", "message": "The save's CRC does not match )"
         R"(its contents.", "save": "NOCRC"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Write(c.name, c.image);
        const Result ls = Tessel({"vmu", "ls", file.string(), "--json"});
        EXPECT_EQ(ls.status, c.status) << ls.err;
        EXPECT_NE(ls.out.find(c.problem), std::string::npos) << ls.out;
        const Result check = Tessel({"vmu", "check", file.string()});
        EXPECT_EQ(check.status, c.status);
        EXPECT_NE(check.out.find(c.status == 0 ? "passes its check" : "has problems"),
                  std::string::npos)
            << check.out;
    }
}

TEST_F(CardFileCommandsTest, ExportImportAndRemoveKeepTheFilesOrder) {
    const CardBuilder built = Card();
    const fs::path source = Write("source.dcm", built.image(true));
    ASSERT_EQ(
        Tessel({"vmu", "export", source.string(), "SONICADV_SYS", (dir_ / "sonic.dci").string()})
            .status,
        cli::kExitOk);
    EXPECT_EQ(ReadBytes(dir_ / "sonic.dci"), built.dci("SONICADV_SYS"));
    ASSERT_EQ(
        Tessel({"vmu", "export", source.string(), "MINIGAME", (dir_ / "GAME.VMS").string()}).status,
        cli::kExitOk);
    EXPECT_EQ(ReadBytes(dir_ / "GAME.VMS"), built.saveBytes("MINIGAME"));
    EXPECT_EQ(ReadBytes(dir_ / "GAME.VMI").size(), 108u);

    // Into a blank card kept in the converter's order; the file is rewritten in that order.
    const fs::path target = Write("target.dcm", CardBuilder().image(true));
    const Result import = Tessel({"vmu", "import", target.string(), (dir_ / "sonic.dci").string(),
                                  (dir_ / "GAME.VMS").string()});
    ASSERT_EQ(import.status, cli::kExitOk) << import.err;
    EXPECT_NE(import.out.find("192 blocks free"), std::string::npos);
    ASSERT_EQ(ReadBytes(target).size(), cardtest::kCard);
    const Result listed = Tessel({"vmu", "ls", target.string(), "--json"});
    EXPECT_EQ(listed.status, cli::kExitOk);
    EXPECT_NE(listed.out.find("\"order\": \"reversed\""), std::string::npos);
    EXPECT_NE(listed.out.find("\"name\": \"SONICADV_SYS\", \"type\": \"data\", \"first_block\": "
                              "199"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("\"name\": \"MINIGAME\", \"type\": \"game\", \"first_block\": 0"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "target.dcm.partial"));

    ASSERT_EQ(Tessel({"vmu", "rm", target.string(), "SONICADV_SYS"}).status, cli::kExitOk);
    const Result removed = Tessel({"vmu", "ls", target.string(), "--json"});
    EXPECT_EQ(removed.out.find("SONICADV_SYS"), std::string::npos);
    EXPECT_NE(removed.out.find("\"free_blocks\": 197"), std::string::npos);
}

TEST_F(CardFileCommandsTest, RefusedChangesLeaveTheFileAsItWas) {
    const CardBuilder built = Card();
    const fs::path file = Write("card.vmu", built.image());
    CardBuilder damagedCard = Card();
    damagedCard.setFat(20, 0xFFFA);
    const fs::path damaged = Write("damaged.vmu", damagedCard.image());
    const fs::path locked = Write("locked.dci", built.dci("LOCKED"));
    CardBuilder other;
    SavePlan game = DataSave("OTHERGAME", 3, 7);
    game.game = true;
    other.add(game);
    const fs::path otherGame = Write("other.dci", other.dci("OTHERGAME"));
    const fs::path notASave = Write("notes.txt", {1, 2, 3});
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {"name taken",
         {"import", file.string(), locked.string()},
         cli::kExitRefused,
         "A save named LOCKED is already on the card."},
        {"second game",
         {"import", file.string(), otherGame.string()},
         cli::kExitRefused,
         "it can hold only one"},
        {"one of two refused",
         {"import", file.string(), otherGame.string(), locked.string()},
         cli::kExitRefused,
         "Nothing was imported."},
        {"not a save file",
         {"import", file.string(), notASave.string()},
         cli::kExitFile,
         "not a .dci or .vms file"},
        {"no such save",
         {"rm", file.string(), "NOSUCH"},
         cli::kExitRefused,
         "no save named NOSUCH"},
        {"damaged card",
         {"rm", damaged.string(), "LOCKED"},
         cli::kExitProblems,
         "has problems; it is not changed"},
        {"export of no such save",
         {"export", file.string(), "NOSUCH", (dir_ / "x.dci").string()},
         cli::kExitRefused,
         "no save named NOSUCH"},
        {"export to another kind",
         {"export", file.string(), "LOCKED", (dir_ / "x.sav").string()},
         cli::kExitUsage,
         "OUT must end in .dci or .vms"},
        {"not a card", {"ls", notASave.string()}, cli::kExitFile, "is not a card image: 3 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"vmu"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result run = Tessel(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(file), built.image());
    }
    // With --replace, a save of the same name gives way.
    EXPECT_EQ(Tessel({"vmu", "import", file.string(), locked.string(), "--replace"}).status,
              cli::kExitOk);
}

TEST_F(CardFileCommandsTest, LsWithoutFileReadsTheConvertersCard) {
    if (std::string(TESSEL_SIM).empty()) GTEST_SKIP() << "this build has no virtual converter";
    if (RunProcess({TESSEL_SIM, "--", "/bin/true"}, dir_).status == kSimSkipped) {
        GTEST_SKIP() << "tessel-sim cannot emulate devices here";
    }
    // The virtual converter's card file holds the card as it travels.
    const fs::path card = Write("converter-card", Card().image(true));
    std::string expected = kListing;
    expected.replace(expected.find("\"flash\""), 7, "\"reversed\"");
    const Result ls = RunProcess({TESSEL_SIM, "--identity", "vmu", "--card", card.string(), "--",
                                  TESSEL_CLI, "vmu", "ls", "--json"},
                                 dir_);
    EXPECT_EQ(ls.status, cli::kExitOk) << ls.err;
    EXPECT_EQ(ls.out, expected);
    EXPECT_NE(ls.err.find("read: 100%"), std::string::npos) << ls.err;

    const Result none =
        RunProcess({TESSEL_SIM, "--identity", "none", "--", TESSEL_CLI, "vmu", "ls"}, dir_);
    EXPECT_EQ(none.status, cli::kExitNoConverter);
    const Result broken = RunProcess({TESSEL_SIM, "--identity", "vmu", "--card", card.string(),
                                      "--set", "badsum 5", "--", TESSEL_CLI, "vmu", "ls"},
                                     dir_);
    EXPECT_EQ(broken.status, cli::kExitChecksum);
}

TEST(JsonString, EscapesWhatJsonNeedsAndReplacesBrokenUtf8) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"\"quoted\" \\ back", R"("\"quoted\" \\ back")"},
        {std::string("tab\tnew\nline\r\x01\x1f\x7f", 16),
         R"("tab\tnew\nline\r\u0001\u001f\u007f")"},
        {std::string("nul\0end", 7), R"("nul\u0000end")"},
        {"ソニック é 😀", "\"ソニック é 😀\""},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
        {"cut \xE3\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"too high \xF4\x90\x80\x80",
         "\"too high \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::JsonString(c.text), c.json) << c.text;
}

}  // namespace
