// tessel's commands that need no converter, run as a user runs them: --help and --version, and
// vmu ls, check, export, import and rm on card files made by the card builder; ls also on the
// card of the virtual converter.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/json.h"
#include "testing/card_builder.h"
#include "testing/run_process.h"
#include "testing/test_platform.h"
#include "testing/work_folder.h"

namespace fs = std::filesystem;
using cardtest::CardBuilder;
using cardtest::DataSave;
using cardtest::SavePlan;

namespace {

// The status by which tessel-sim reports that it cannot emulate devices on this machine; the
// converter test then skips instead of failing.
constexpr int kSimSkipped = 77;

using Result = ProcessResult;

// A game, a save with a Shift-JIS description, a quote and a control character, an animated
// one and a copy-protected one.
CardBuilder Card() {
    // The numbers in the tests below follow from this card. The game's three blocks start at 0,
    // SONICADV_SYS takes five from 199 downwards and LOCKED two from 194, which leaves 200 - 10 =
    // 190 blocks free. A change to a save here also changes kListing and the free counts.
    CardBuilder card;
    SavePlan game = DataSave("MINIGAME", 3, 1);
    game.game = true;
    game.description = "Mini \"game\"";
    card.Add(game);
    SavePlan sonic = DataSave("SONICADV_SYS", 5, 2);
    // The first character's second byte is 0x5C, the ASCII backslash. A reader that escaped bytes
    // before decoding Shift-JIS would break it, while the real backslash and the tab further on do
    // need escaping in JSON.
    sonic.description = "\x83\x5C\x83\x6A\x83\x62\x83\x4E\tback\\slash";
    sonic.vmuDescription = "\xBF\xC6\xAF\xB8";
    sonic.app = "SONIC";
    sonic.icons = 3;
    card.Add(sonic);
    SavePlan locked = DataSave("LOCKED", 2, 3);
    locked.copyProtected = true;
    locked.icons = 0;
    card.Add(locked);
    return card;
}

// Gives each test a folder of its own, where its card files, exports and backups go, and runs the
// built program as a separate process. The tests therefore judge only what a user can see: exit
// status, the two output streams and the files left behind.
class CardFileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempFolder("tessel-vmu-");
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to build its
        // paths from an empty folder name.
        ASSERT_FALSE(dir_.empty());
        // The backups of changed card files are the test's, never the user's.
        for (const char* name : {"XDG_DATA_HOME", "LOCALAPPDATA"}) {
            // Both variables are set on every platform, which spares the test from knowing which
            // one the program reads. The overrides belong to the fixture, so they are still in
            // place when TearDown deletes the folder.
            dataHome_.emplace_back(
                std::make_unique<ScopedEnvironment>(name, (dir_ / "data").string().c_str()));
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    // `args` is taken by value because the program's path is put in front of it; the caller's
    // list, which some tests also print as a trace, stays as it was.
    Result Tessel(std::vector<std::string> args) const {
        args.insert(args.begin(), TESSEL_CLI);
        return RunProcess(args, dir_);
    }

    // Replaces what an earlier call wrote under the same name and returns the full path, ready to
    // be passed as an argument.
    fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        WriteBytes(dir_ / name, bytes);
        return dir_ / name;
    }

    fs::path dir_;
    // Held through pointers, so that an override stays at one address and is neither copied nor
    // moved when the vector grows.
    std::vector<std::unique_ptr<ScopedEnvironment>> dataHome_;
};

TEST_F(CardFileCommandsTest, HelpListsTheExitStatusesAndVersionNamesTheRelease) {
    const Result run = Tessel({"--help"});
    EXPECT_EQ(run.status, cli::kExitOk);
    EXPECT_NE(run.out.find(cli::kExitStatusHelp), std::string::npos) << run.out;
    const Result version = Tessel({"--version"});
    EXPECT_EQ(version.status, cli::kExitOk);
    // Compared as a whole, so an extra line or a missing newline fails too. TESSEL_VERSION must be
    // a string literal, as it is joined to its neighbours when compiled.
    EXPECT_EQ(version.out, "tessel " TESSEL_VERSION "\n");
}

// The commands of the command `path` names, as its help lists them.
std::vector<std::string> CommandsInHelp(const std::string& help) {
    std::vector<std::string> names;
    // Without the heading, find gives npos, which min turns into the text's length: substr then
    // returns an empty string instead of throwing, and the result is an empty list. That is how a
    // command without subcommands ends the walk in the test below.
    std::istringstream lines(help.substr(std::min(help.find("\nSubcommands:\n"), help.size())));
    std::string line;
    // The text starts at the newline before the heading, so the first getline reads an empty line
    // and the second the heading itself.
    std::getline(lines, line);
    std::getline(lines, line);
    // The list ends at the first line not indented by two spaces, such as a blank one.
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
        // The name runs from column 2 to the next space: in "  list  ..." the space is at 6, which
        // gives four characters. If no space follows, the count is huge and substr takes the rest
        // of the line.
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

// The exit statuses are listed once, on tessel --help; each command's help points there, and
// none shows the parser's own notes on which options go together.
TEST_F(CardFileCommandsTest, EveryCommandsHelpPointsToTheExitStatuses) {
    // A work list that starts with tessel itself, the empty path, and grows as each help text
    // names further commands. New commands are thus covered without being entered here.
    std::vector<std::vector<std::string>> commands = {{}};
    // Goes by index and asks for the size on each round, because the loop appends to `commands`;
    // an iterator or a reference would not survive its growth.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::vector<std::string> args = commands[i];
        // Taken before --help is added, so that a failure message shows the command's path alone.
        const std::string name = ::testing::PrintToString(args);
        args.push_back("--help");
        const Result run = Tessel(args);
        EXPECT_EQ(run.status, cli::kExitOk) << name;
        for (const char* raw : {"Needs:", "Excludes:"}) {
            EXPECT_EQ(run.out.find(raw), std::string::npos) << name << "\n" << run.out;
        }
        // Only tessel's own help carries the full list. For the others, one line of that list
        // serves as the sign that it was not repeated, and the pointer must be the very last line.
        if (i == 0) {
            EXPECT_NE(run.out.find(cli::kExitStatusHelp), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.out.find("  130  interrupted"), std::string::npos) << name;
            EXPECT_TRUE(run.out.ends_with("\nExit status: see tessel --help\n")) << run.out;
        }
        for (const std::string& sub : CommandsInHelp(run.out)) {
            // The child's path is its parent's with one word more: {"vmu"} becomes {"vmu", "ls"}.
            // push_back copies correctly even when its argument is an element of the same vector.
            commands.push_back(commands[i]);
            commands.back().push_back(sub);
        }
    }
    // Also guards the walk itself: if CommandsInHelp no longer recognised the heading, the loop
    // would end after tessel and everything above would still pass.
    EXPECT_GE(commands.size(), 13u);  // tessel, its five commands and vmu's seven
}

TEST_F(CardFileCommandsTest, AMistypedCommandIsNamedWithTheNearestOne) {
    // The wrong word is tried first, after a parent command, before further arguments and after a
    // global option with a value. "erase" is near no command, so the message lists them all
    // instead of suggesting one.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"lisst"}, "unknown command: tessel lisst (did you mean tessel list?)"},
        {{"vmu", "lss"}, "unknown command: tessel vmu lss (did you mean tessel vmu ls?)"},
        {{"vmu", "lss", "card.vmu", "--json"}, "did you mean tessel vmu ls?"},
        {{"--log", "x.htm", "falsh", "fw.hex"}, "did you mean tessel flash?"},
        {{"firmware", "lst"}, "did you mean tessel firmware list?"},
        {{"erase"},
         "unknown command: tessel erase (the commands of tessel: list, fetch, flash, firmware, "
         "vmu)"},
        // No word where a command belongs: it was left out, not mistyped.
        {{"vmu"}, "A subcommand is required"},
        // A word after a whole command is no command.
        {{"list", "lisst"}, "not expected: lisst"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result run = Tessel(c.args);
        EXPECT_EQ(run.status, cli::kExitUsage);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Errors belong on standard error; a script that reads standard output must get nothing.
        EXPECT_EQ(run.out, "");
    }
    // One case asks for a log in x.htm before its mistyped command. The command line is refused
    // before the log is created, so the file must not exist.
    EXPECT_FALSE(fs::exists(dir_ / "x.htm"));
}

// The exact JSON for Card() in flash order, on a single line: the adjacent literals join into one
// string. They are raw, so a backslash seen here is one the program prints. Tests for the other
// byte order swap the value of "order" and expect the rest unchanged.
const std::string kListing =
    R"({"formatted": true, "order": "flash", "free_blocks": 190, )"
    R"("format_time": "2023-11-02T09:30:00", "colour": "#2060C0FF", "card_icon": null, "saves": [)"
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
    // Seven characters are the word flash with its two quotes. Only the first match is replaced,
    // which is the value of "order".
    reversed.replace(reversed.find("\"flash\""), 7, "\"reversed\"");
    const Result dcm =
        Tessel({"vmu", "ls", Write("card.dcm", card.image(true)).string(), "--json"});
    EXPECT_EQ(dcm.status, cli::kExitOk) << dcm.err;
    EXPECT_EQ(dcm.out, reversed);

    // Reads the card.vmu written above, this time as a table for people.
    const Result table = Tessel({"vmu", "ls", (dir_ / "card.vmu").string()});
    EXPECT_EQ(table.status, cli::kExitOk);
    // The columns are name, type, blocks, first block, time and description. The tab comes out as
    // a question mark, so it cannot upset the columns, and the backslash is printed once, without
    // JSON's escaping.
    EXPECT_NE(table.out.find("SONICADV_SYS  data       5    199  2024-03-15T12:34:56  "
                             "ソニック?back\\slash\n"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("190 blocks free, flash order\n"), std::string::npos);
}

// A listing asked for as JSON that cannot be made is a JSON object too, with the words that
// standard error shows.
TEST_F(CardFileCommandsTest, LsJsonFailuresAreJsonObjectsWithTheirKind) {
    const fs::path notes = Write("notes.txt", {1, 2, 3});
    const fs::path missing = dir_ / "missing.vmu";
    // One file exists but has the wrong size, the other cannot be opened. Both count as file
    // errors, and both messages include the full path.
    const struct {
        fs::path file;
        std::string message;
    } cases[] = {
        {notes, notes.string() + " is not a card image: 3 bytes, not 131,072 bytes"},
        {missing, "cannot open " + missing.string() + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Result run = Tessel({"vmu", "ls", c.file.string(), "--json"});
        EXPECT_EQ(run.status, cli::kExitFile);
        // The expected message goes through JsonString as well, because the folder's path may hold
        // characters that JSON escapes.
        EXPECT_EQ(run.out, R"({"error": {"kind": "file", "message": )" +
                               cli::JsonString(c.message) + "}}\n");
        EXPECT_NE(run.err.find("tessel: " + c.message + "\n"), std::string::npos) << run.err;
    }
}

TEST_F(CardFileCommandsTest, CountsOfOneAreSingular) {
    // A one-block save leaves 200 - 1 = 199 blocks free. An icon would not fit: a header of 128
    // bytes and 512 bytes of icon make 640, more than the 512 of a block.
    SavePlan one = DataSave("ONE", 1, 4);
    one.icons = 0;  // a header alone fills the block
    CardBuilder built;
    built.Add(one);
    const fs::path card = Write("one.vmu", built.image());
    const Result check = Tessel({"vmu", "check", card.string()});
    EXPECT_EQ(check.status, cli::kExitOk);
    EXPECT_NE(check.out.find(": 1 save, 199 blocks free,"), std::string::npos) << check.out;
    const Result exported =
        Tessel({"vmu", "export", card.string(), "ONE", (dir_ / "one.dci").string()});
    EXPECT_EQ(exported.status, cli::kExitOk) << exported.err;
    EXPECT_NE(exported.out.find("exported ONE (1 block) to "), std::string::npos) << exported.out;
}

TEST_F(CardFileCommandsTest, ProblemsGiveStatus4AndAreNamed) {
    CardBuilder damaged = Card();
    // The save runs from block 199 down to 195. Pointing its last block back at its first makes a
    // chain without an end, which the reader has to notice instead of following it for ever.
    damaged.SetFat(195, 199);  // SONICADV_SYS loops
    SavePlan noCrc = DataSave("NOCRC", 1, 5);
    noCrc.icons = 0;
    noCrc.wrongCrc = true;
    CardBuilder warned = Card();
    warned.Add(noCrc);
    // The severity decides the status: an error gives kExitProblems, while a warning is listed but
    // leaves kExitOk. Each image therefore has one problem of its own to look for.
    const struct {
        const char* name;
        std::vector<std::uint8_t> image;
        int status;
        const char* problem;  // in the JSON listing
    } cases[] = {
        {"loop.vmu", damaged.image(), cli::kExitProblems,
         R"({"kind": "chain", "severity": "error", "message": "The chain loops back to block )"
         R"(199.", "save": "SONICADV_SYS"})"},
        // A .vmu file holding the converter's order (a .dcm renamed): read in its own order.
        {"misnamed.vmu", Card().image(true), cli::kExitOk,
         R"({"kind": "byte-order", "severity": "warning", "message": "The bytes are in )"
         R"(reversed order, though the file's name calls for flash order (the image is of a )"
         R"(.dcm file)."})"},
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
        // check must agree with ls about the same file: same status, and a verdict in words that
        // matches it.
        const Result check = Tessel({"vmu", "check", file.string()});
        EXPECT_EQ(check.status, c.status);
        EXPECT_NE(check.out.find(c.status == 0 ? "passes its check" : "has problems"),
                  std::string::npos)
            << check.out;
    }
    // A change to the misnamed file writes it back in the order it came in.
    ASSERT_EQ(Tessel({"vmu", "rm", (dir_ / "misnamed.vmu").string(), "LOCKED"}).status,
              cli::kExitOk);
    // Removing LOCKED frees its two blocks, 190 + 2 = 192. The order is still reversed although
    // the name ends in .vmu, so the contents decided how the file was written, not its extension.
    const Result listed = Tessel({"vmu", "ls", (dir_ / "misnamed.vmu").string(), "--json"});
    EXPECT_NE(listed.out.find(R"("order": "reversed", "free_blocks": 192)"), std::string::npos)
        << listed.out;
}

TEST_F(CardFileCommandsTest, ExportImportAndRemoveKeepTheFilesOrder) {
    // Only the order of bytes in the card file differs here. The exported files are compared with
    // what the builder makes, so an export that kept the reversed order would fail.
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
    // Exporting a .VMS also writes its .VMI beside it, with the extension in the same case as the
    // name given.
    EXPECT_EQ(ReadBytes(dir_ / "GAME.VMI").size(), 108u);

    // Into a blank card kept in the converter's order; the file is rewritten in that order.
    const fs::path target = Write("target.dcm", CardBuilder().image(true));
    const Result import = Tessel({"vmu", "import", target.string(), (dir_ / "sonic.dci").string(),
                                  (dir_ / "GAME.VMS").string()});
    ASSERT_EQ(import.status, cli::kExitOk) << import.err;
    // Five blocks and three are taken from 200. Both files are imported by one command, so this
    // also shows that neither replaced the other.
    EXPECT_NE(import.out.find("192 blocks free"), std::string::npos);
    ASSERT_EQ(ReadBytes(target).size(), cardtest::kCard);
    const Result listed = Tessel({"vmu", "ls", target.string(), "--json"});
    EXPECT_EQ(listed.status, cli::kExitOk);
    EXPECT_NE(listed.out.find("\"order\": \"reversed\""), std::string::npos);
    // On the new card the saves get the places they had on the old one: data from block 199
    // downwards, the game from block 0.
    EXPECT_NE(listed.out.find("\"name\": \"SONICADV_SYS\", \"type\": \"data\", \"first_block\": "
                              "199"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("\"name\": \"MINIGAME\", \"type\": \"game\", \"first_block\": 0"),
              std::string::npos);
    // A finished change leaves no temporary file next to the card.
    EXPECT_FALSE(fs::exists(dir_ / "target.dcm.partial"));

    ASSERT_EQ(Tessel({"vmu", "rm", target.string(), "SONICADV_SYS"}).status, cli::kExitOk);
    const Result removed = Tessel({"vmu", "ls", target.string(), "--json"});
    EXPECT_EQ(removed.out.find("SONICADV_SYS"), std::string::npos);
    // The five blocks of SONICADV_SYS come back, 192 + 5 = 197; the game keeps its three.
    EXPECT_NE(removed.out.find("\"free_blocks\": 197"), std::string::npos);
}

TEST_F(CardFileCommandsTest, RefusedChangesLeaveTheFileAsItWas) {
    const CardBuilder built = Card();
    const fs::path file = Write("card.vmu", built.image());
    CardBuilder damagedCard = Card();
    // Block 20 lies outside the blocks of the three saves, so this entry contradicts the
    // directory. LOCKED itself is intact, and removing it is refused all the same: the state of
    // the whole card counts.
    damagedCard.SetFat(20, 0xFFFA);
    const fs::path damaged = Write("damaged.vmu", damagedCard.image());
    const fs::path locked = Write("locked.dci", built.dci("LOCKED"));
    // A second card serves only to produce a game in .dci form. Its name differs from MINIGAME, so
    // the refusal comes from the limit of one game and not from a name already taken.
    CardBuilder other;
    SavePlan game = DataSave("OTHERGAME", 3, 7);
    game.game = true;
    other.Add(game);
    const fs::path otherGame = Write("other.dci", other.dci("OTHERGAME"));
    const fs::path notASave = Write("notes.txt", {1, 2, 3});
    // The statuses tell the causes apart: kExitRefused for a request the card's contents rule out,
    // kExitFile for an unsuitable input file, kExitProblems for a damaged card and kExitUsage for
    // a wrong argument. With two files to import, the message looked for is the one about the
    // first.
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
         "Can't Import: The card already holds a game save"},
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
        // Checked after every case, so the trace names the command that changed the card. Later
        // cases, and the import with --replace at the end, also rely on the card being as it was
        // built.
        EXPECT_EQ(ReadBytes(file), built.image());
    }
    // With --replace, a save of the same name gives way.
    EXPECT_EQ(Tessel({"vmu", "import", file.string(), locked.string(), "--replace"}).status,
              cli::kExitOk);
}

// Cards and files as the console and other tools make them, built here from the public
// descriptions: the card's icon file, a .vmi that gives bytes, a game .vms without .vmi, a card
// with its hidden blocks unlocked.
TEST_F(CardFileCommandsTest, CardsAndFilesAsOtherToolsMakeThem) {
    // The icon file is no save. It must appear under card_icon and raise no problem, and the card
    // must still accept changes, as the rm at the end of this part shows.
    CardBuilder withIcon = Card();
    withIcon.AddIconFile();
    const fs::path card = Write("icon.vmu", withIcon.image());
    const Result ls = Tessel({"vmu", "ls", card.string(), "--json"});
    EXPECT_EQ(ls.status, cli::kExitOk) << ls.err;
    EXPECT_NE(ls.out.find(R"("problems": []})"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find(R"("card_icon": {"description": "MY OWN VMU ICON", "colour": true, )"
                          R"("palette": ["#00000000", "#00FF00FF", "#00000000")"),
              std::string::npos)
        << ls.out;
    // A row has one digit for each of its 32 pixels, an index into the palette: sixteen pixels of
    // colour 1, then sixteen of colour 0.
    EXPECT_NE(ls.out.find(R"("rows": ["11111111111111110000000000000000", )"), std::string::npos);
    EXPECT_EQ(Tessel({"vmu", "rm", card.string(), "LOCKED"}).status, cli::kExitOk);

    // A .vms/.vmi pair whose .vmi gives the save's bytes, not whole blocks.
    const std::vector<std::uint8_t> sonic = withIcon.saveBytes("SONICADV_SYS");
    std::vector<std::uint8_t> vmi = withIcon.vmi("SONICADV_SYS", "SONICADV");
    // The size is the 0x80 bytes of header, three icons of 512 bytes and the data length stored
    // low byte first at 0x48: 128 + 1536 = 1664 plus that length. The shift binds tighter than the
    // OR.
    const unsigned bytes = 0x80 + 3 * 512 + (sonic[0x48] | sonic[0x49] << 8);
    // Two bytes are enough to replace, low byte first: five blocks hold at most 2560 bytes, well
    // below 65536.
    vmi[0x68] = static_cast<std::uint8_t>(bytes);
    vmi[0x69] = static_cast<std::uint8_t>(bytes >> 8);
    Write("SONICADV.VMS", sonic);
    Write("SONICADV.VMI", vmi);
    // A game without its .vmi.
    Write("GAME.VMS", withIcon.saveBytes("MINIGAME"));
    const fs::path blank = Write("blank.vmu", CardBuilder().image());
    // Only the .VMS files are named. The importer has to find SONICADV.VMI by itself and to manage
    // without one for the game.
    const Result import = Tessel({"vmu", "import", blank.string(), (dir_ / "SONICADV.VMS").string(),
                                  (dir_ / "GAME.VMS").string()});
    ASSERT_EQ(import.status, cli::kExitOk) << import.err;
    const Result listed = Tessel({"vmu", "ls", blank.string(), "--json"});
    // Without a .vmi the name on the card comes from the file, so MINIGAME returns as GAME. The
    // type still comes out as game, although no .vmi says so.
    EXPECT_NE(listed.out.find(R"("name": "GAME", "type": "game", "first_block": 0, "blocks": 3)"),
              std::string::npos)
        << listed.out;
    // Here the .vmi supplies the name: the file is called SONICADV, the save SONICADV_SYS.
    EXPECT_NE(listed.out.find(R"("name": "SONICADV_SYS", "type": "data", "first_block": 199)"),
              std::string::npos);

    // The hidden blocks unlocked: listed with a warning; changes refused with the reason.
    CardBuilder unlocked = Card();
    // Block 255 is the root block, and the byte at 0x50 is its count of user blocks, here raised
    // from 200 to 241.
    unlocked.block(255)[0x50] = 241;
    const fs::path big = Write("big.vmu", unlocked.image());
    const Result warned = Tessel({"vmu", "ls", big.string(), "--json"});
    EXPECT_EQ(warned.status, cli::kExitOk);
    EXPECT_NE(warned.out.find(R"({"kind": "layout", "severity": "warning", "message": "The root )"
                              R"(block counts 241 user blocks)"),
              std::string::npos)
        << warned.out;
    // The free count follows the raised number: 241 - 10 = 231.
    EXPECT_NE(warned.out.find(R"("free_blocks": 231)"), std::string::npos);
    const Result rm = Tessel({"vmu", "rm", big.string(), "LOCKED"});
    EXPECT_EQ(rm.status, cli::kExitRefused);
    EXPECT_NE(rm.err.find("its hidden blocks unlocked; it is changed only with the console's 200"),
              std::string::npos)
        << rm.err;
    // The refusal must come before anything is written.
    EXPECT_EQ(ReadBytes(big), unlocked.image());
}

// The .vmi of an exported pair names its .vms by a resource name; a reader that follows the
// public description (the .vmi's checksum, then the resource name + ".VMS", its name on the card
// at 0x58) finds the save, and it imports under the same name. Nothing is overwritten quietly,
// and the two files are written both or neither.
TEST_F(CardFileCommandsTest, ExportedPairsStayPairsAndNothingIsOverwrittenQuietly) {
    const CardBuilder built = Card();
    const fs::path card = Write("card.vmu", built.image());
    const Result exported =
        Tessel({"vmu", "export", card.string(), "SONICADV_SYS", (dir_ / "SONICADV.vms").string()});
    ASSERT_EQ(exported.status, cli::kExitOk) << exported.err;

    const std::vector<std::uint8_t> vmi = ReadBytes(dir_ / "SONICADV.vmi");
    ASSERT_EQ(vmi.size(), 108u);
    const char* sega = "SEGA";
    // Each checksum byte is a letter of the resource name ANDed with the matching letter of SEGA.
    // For SONICADV that gives 0x53, 0x45, 0x46 and 0x41.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vmi[i], vmi[0x50 + i] & sega[i]);
    // The field holds eight characters and has no terminator when it is full, as with SONICADV, so
    // strnlen must stop at 8.
    const std::string resource(reinterpret_cast<const char*>(&vmi[0x50]),
                               strnlen(reinterpret_cast<const char*>(&vmi[0x50]), 8));
    fs::path vms;
    // The file was asked for as .vms, while the rule says .VMS, so names are compared in capitals.
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (const auto& entry : fs::directory_iterator(dir_)) {
        std::string name = entry.path().filename().string();
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name == resource + ".VMS") vms = entry.path();
    }
    ASSERT_FALSE(vms.empty()) << "no .vms named by " << resource;
    const std::vector<std::uint8_t> save = ReadBytes(vms);
    EXPECT_EQ(save, built.saveBytes("SONICADV_SYS"));
    const unsigned size = vmi[0x68] | vmi[0x69] << 8 | vmi[0x6A] << 16;
    // The .vmi may count bytes where the .vms holds whole blocks, so the size is rounded up:
    // anything from 2049 to 2560 makes five blocks.
    EXPECT_EQ((size + 511) / 512, save.size() / 512);
    // The name fills all twelve bytes of its field, so the length is given instead of relying on a
    // terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&vmi[0x58]), 12), "SONICADV_SYS");
    const fs::path blank = Write("blank.vmu", CardBuilder().image());
    ASSERT_EQ(Tessel({"vmu", "import", blank.string(), vms.string()}).status, cli::kExitOk);
    EXPECT_NE(Tessel({"vmu", "ls", blank.string(), "--json"}).out.find("SONICADV_SYS"),
              std::string::npos);

    // A .vms whose name its .vmi could not hold is refused with a name that fits.
    const Result longName = Tessel(
        {"vmu", "export", card.string(), "SONICADV_SYS", (dir_ / "sonic adventure.vms").string()});
    EXPECT_EQ(longName.status, cli::kExitUsage);
    // The name suggested is the first eight characters of the one given, with the space turned
    // into an underscore.
    EXPECT_NE(longName.err.find("e.g. sonic_ad.vms"), std::string::npos) << longName.err;

    // A file already there stays unless --overwrite is given.
    const fs::path dci = Write("locked.dci", {1, 2, 3});
    const Result kept = Tessel({"vmu", "export", card.string(), "LOCKED", dci.string()});
    EXPECT_EQ(kept.status, cli::kExitRefused);
    EXPECT_NE(kept.err.find("locked.dci already exists"), std::string::npos) << kept.err;
    // The three bytes are no valid save, so any write by the export would show.
    EXPECT_EQ(ReadBytes(dci), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(
        Tessel({"vmu", "export", card.string(), "LOCKED", dci.string(), "--overwrite"}).status,
        cli::kExitOk);
    EXPECT_EQ(ReadBytes(dci), built.dci("LOCKED"));
    // Only the .vmi there: the .vms is not written either.
    Write("LOCKED.vmi", {4, 5, 6});
    // The .vms is free and only its companion is taken, so both paths have to be checked before
    // the first file is written.
    EXPECT_EQ(
        Tessel({"vmu", "export", card.string(), "LOCKED", (dir_ / "LOCKED.vms").string()}).status,
        cli::kExitRefused);
    EXPECT_FALSE(fs::exists(dir_ / "LOCKED.vms"));
    // A .vmi that cannot be written: neither is, even with --overwrite.
    fs::create_directory(dir_ / "GAME.vmi");
    // A folder in the place of the .vmi makes writing fail whatever the user's rights are, and
    // --overwrite does not help. This is a file error, not a refusal, and no .vms may be left
    // without its partner.
    const Result folder = Tessel(
        {"vmu", "export", card.string(), "MINIGAME", (dir_ / "GAME.vms").string(), "--overwrite"});
    EXPECT_EQ(folder.status, cli::kExitFile) << folder.err;
    EXPECT_FALSE(fs::exists(dir_ / "GAME.vms"));
}

TEST_F(CardFileCommandsTest, LsWithoutFileReadsTheConvertersCard) {
    if (std::string(TESSEL_SIM).empty()) GTEST_SKIP() << "this build has no virtual converter";
    // A trial run with a command that does nothing: it shows whether devices can be emulated here
    // before any result is judged.
    if (RunProcess({TESSEL_SIM, "--", "/bin/true"}, dir_).status == kSimSkipped) {
        GTEST_SKIP() << "tessel-sim cannot emulate devices here";
    }
    // The virtual converter's card file holds the card as it travels.
    const fs::path card = Write("converter-card", Card().image(true));
    std::string expected = kListing;
    expected.replace(expected.find("\"flash\""), 7, "\"reversed\"");
    // What follows the second "--" is the command run against the virtual converter. The statuses
    // expected below are tessel's own, so the simulator has to pass them on.
    const Result ls = RunProcess({TESSEL_SIM, "--identity", "vmu", "--card", card.string(), "--",
                                  TESSEL_CLI, "vmu", "ls", "--json"},
                                 dir_);
    EXPECT_EQ(ls.status, cli::kExitOk) << ls.err;
    EXPECT_EQ(ls.out, expected);
    // Progress goes to standard error, which is why standard output above can be compared exactly.
    // That stream is captured here and is no terminal, so the progress comes as plain lines.
    EXPECT_NE(ls.err.find("read: 100%"), std::string::npos) << ls.err;

    const Result none =
        RunProcess({TESSEL_SIM, "--identity", "none", "--", TESSEL_CLI, "vmu", "ls"}, dir_);
    EXPECT_EQ(none.status, cli::kExitNoConverter);
    // Spoils the checksum of block 5. This has a status of its own, so a script can tell a bad
    // transfer from a missing converter.
    const Result broken = RunProcess({TESSEL_SIM, "--identity", "vmu", "--card", card.string(),
                                      "--set", "badsum 5", "--", TESSEL_CLI, "vmu", "ls"},
                                     dir_);
    EXPECT_EQ(broken.status, cli::kExitChecksum);

    // With --json, each failure is one object: its kind, and the text standard error shows.
    const Result noneJson = RunProcess(
        {TESSEL_SIM, "--identity", "none", "--", TESSEL_CLI, "vmu", "ls", "--json"}, dir_);
    EXPECT_EQ(noneJson.status, cli::kExitNoConverter);
    EXPECT_EQ(noneJson.out,
              "{\"error\": {\"kind\": \"no-device\", \"message\": \"no converter in its "
              "memory-card mode (0c12:0bf7)\"}}\n");
    const Result brokenJson =
        RunProcess({TESSEL_SIM, "--identity", "vmu", "--card", card.string(), "--set", "badsum 5",
                    "--", TESSEL_CLI, "vmu", "ls", "--json"},
                   dir_);
    EXPECT_EQ(brokenJson.status, cli::kExitChecksum);
    // The block number in the message is the one given to badsum, so the error names the place
    // where reading failed.
    EXPECT_EQ(brokenJson.out,
              "{\"error\": {\"kind\": \"checksum\", \"message\": \"Check Sum Error: reading the "
              "card: block 5: a block sum did not match\"}}\n");
    // The converter disappears at block 5, halfway through the reading. The message must say both
    // what was being read and why it stopped, and the status is the general kExitFailed.
    const Result unplugged = RunProcess({TESSEL_SIM, "--identity", "vmu", "--card", card.string(),
                                         "--set", "vanish 5", "--", TESSEL_CLI, "vmu", "ls"},
                                        dir_);
    EXPECT_EQ(unplugged.status, cli::kExitFailed);
    EXPECT_NE(unplugged.err.find("tessel: VMU Read Error: reading the card: block 5; The "
                                 "converter was disconnected.\n"),
              std::string::npos)
        << unplugged.err;
}

TEST(JsonString, EscapesWhatJsonNeedsAndReplacesBrokenUtf8) {
    // Text with control characters is given with its length: the NUL in "nul\0end" would otherwise
    // end the string after three characters instead of seven. In the broken cases each bad byte
    // becomes one U+FFFD, so the two bytes of a cut character give two and the four of a value
    // beyond Unicode give four. Valid UTF-8 passes through unescaped.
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
