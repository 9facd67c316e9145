// Every card a player has: emulators' card files known by their names and folders, places named
// one way and found in the emulators' own order, copies of saves planned whole, and a changed card
// file written back with its backup, never under a program that holds it open for writing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "card/emulator_cards.h"
#include "card/emulator_folders.h"
#include "card/place_store.h"
#include "card/places.h"
#include "card/save_copy.h"
#include "testing/card_builder.h"

namespace {

namespace fs = std::filesystem;
using card::CardFolderKind;
using card::Emulator;
using card::EmulatorCard;

// The folder's kind decides whose card a name is, so the same file name can give two answers:
// vmu_save_B2.bin in RetroArchSystem is RetroArch's B2, while vmu_save_A1.bin in a Flycast folder
// is Flycast's A1. The last field is the game of a per-game card and stays empty for a card that
// all games share.
TEST(EmulatorCards, FileNamesReadAsTheEmulatorsWriteThem) {
    const struct {
        const char* name;
        CardFolderKind kind;
        // Empty when the name is not a card of that kind of folder. Otherwise the whole value is
        // compared, so a right slot with a wrong emulator or game fails too.
        std::optional<EmulatorCard> card;
    } cases[] = {
        {"vmu_save_A1.bin", CardFolderKind::Flycast, EmulatorCard{Emulator::Flycast, "A1", {}}},
        {"vmu_save_D2.bin", CardFolderKind::Flycast, EmulatorCard{Emulator::Flycast, "D2", {}}},
        {"vmu_save_E1.bin", CardFolderKind::Flycast, std::nullopt},
        {"vmu_save_A3.bin", CardFolderKind::Flycast, std::nullopt},
        // A game's own card: its game id with spaces and some characters made '_'.
        {"T-8120N_vmu_save_A1.bin", CardFolderKind::Flycast,
         EmulatorCard{Emulator::Flycast, "A1", "T-8120N"}},
        {"SONIC_ADVENTURE_vmu_save_A1.bin", CardFolderKind::Flycast,
         EmulatorCard{Emulator::Flycast, "A1", "SONIC_ADVENTURE"}},
        {"_vmu_save_A1.bin", CardFolderKind::Flycast, std::nullopt},
        {"GAME_vmu_save_B1.bin", CardFolderKind::Flycast, std::nullopt},  // A1 alone, per game
        // The same names in RetroArch's system/dc are the core's.
        {"vmu_save_B2.bin", CardFolderKind::RetroArchSystem,
         EmulatorCard{Emulator::RetroArch, "B2", {}}},
        {"T-8120N.A1.bin", CardFolderKind::RetroArchSaves,
         EmulatorCard{Emulator::RetroArch, "A1", "T-8120N"}},
        {"Crazy Taxi.C2.bin", CardFolderKind::RetroArchSaves,
         EmulatorCard{Emulator::RetroArch, "C2", "Crazy Taxi"}},
        {"game.srm", CardFolderKind::RetroArchSaves, std::nullopt},
        {"vmu3.bin", CardFolderKind::Redream, EmulatorCard{Emulator::Redream, "3", {}}},
        {"vmu4.bin", CardFolderKind::Redream, std::nullopt},
        // nullDC: the maple address in hexadecimal, C1 for D1 among them.
        {"vmu_data_port01.bin", CardFolderKind::NullDc, EmulatorCard{Emulator::NullDc, "A1", {}}},
        {"vmu_data_port42.bin", CardFolderKind::NullDc, EmulatorCard{Emulator::NullDc, "B2", {}}},
        {"vmu_data_portC1.bin", CardFolderKind::NullDc, EmulatorCard{Emulator::NullDc, "D1", {}}},
        {"vmu_data_port03.bin", CardFolderKind::NullDc, std::nullopt},
        // A folder of the player's takes every emulator's names.
        {"VMU_SAVE_A1.BIN", CardFolderKind::Any, EmulatorCard{Emulator::Flycast, "A1", {}}},
        {"vmu1.bin", CardFolderKind::Any, EmulatorCard{Emulator::Redream, "1", {}}},
        {"vmu_data_port81.bin", CardFolderKind::Any, EmulatorCard{Emulator::NullDc, "C1", {}}},
        {"card.vmu", CardFolderKind::Any, std::nullopt},
    };
    // The table mixes near misses with hits: port E and unit 3 for Flycast, 4 for redream, 03 for
    // nullDC. Loosening a pattern in RecognizeCardFile shows up as a value where std::nullopt is
    // expected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(card::RecognizeCardFile(c.name, c.kind), c.card);
    }
}

// Parsing and printing must be each other's inverse, because a printed name is what a user types
// back to reach the same card.
TEST(EmulatorCards, SlotNamesReadBack) {
    for (const char* name : {"flycast:A1", "flycast:T-8120N:A1", "retroarch:D2",
                             "retroarch:Crazy Taxi:C2", "redream:0", "nulldc:B2"}) {
        SCOPED_TRACE(name);
        const auto parsed = card::ParseSlotName(name);
        // Two layers are checked here. The outer optional says whether the text is a slot name at
        // all, the inner result whether it names a slot that emulator has. Both must hold before
        // value() is taken below, hence ASSERT.
        ASSERT_TRUE(parsed && *parsed);
        EXPECT_EQ(card::SlotName(parsed->value()), name);
    }
    // Letter case is forgiven on the way in and made uniform on the way out, so one slot has one
    // spelling.
    EXPECT_EQ(card::SlotName(card::ParseSlotName("FlyCast:a1")->value()), "flycast:A1");
    // Not a slot name: a path.
    for (const char* path : {"card.vmu", "C:\\cards\\a.bin", "./flycast:A1", "emu:A1"}) {
        // An empty optional leaves the caller free to take the text as a path. A colon alone is
        // not enough: "C" and "emu" are no emulators, and "./flycast:A1" is how a file of that
        // very name can still be reached.
        EXPECT_FALSE(card::ParseSlotName(path)) << path;
    }
    for (const char* wrong : {"flycast:E1", "redream:A1", "nulldc:GAME:A1", "flycast::A1"}) {
        SCOPED_TRACE(wrong);
        const auto parsed = card::ParseSlotName(wrong);
        // A known emulator before the colon settles that a slot was meant. A wrong remainder (port
        // E, a letter slot for redream, a game for nullDC, an empty game) is then an error inside
        // the result and not an empty optional, or a typing mistake would quietly become a file
        // path.
        ASSERT_TRUE(parsed);
        ASSERT_FALSE(*parsed);
        EXPECT_EQ(parsed->error().kind(), job::ErrorKind::Refused);
    }
}

// Gives a test an empty folder of its own and helpers to fill it. Paths handed to Write and
// WriteText are relative to that folder, and the full path comes back for comparison.
class PlacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folders.
        // Tests within one process share the name and rely on the clearing before and after.
        dir_ = fs::temp_directory_path() / ("card_places_test_" + std::to_string(getpid()));
        // What a broken-off run left behind would be found by the searches below and change their
        // lists, so the folder is emptied before it is made.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const fs::path& file, const std::vector<std::uint8_t>& bytes) const {
        fs::create_directories((dir_ / file).parent_path());
        // The stream is a temporary and closes at the end of this statement. The bytes are
        // therefore on file when the path is returned, and the file is not still held open for
        // writing, which StorePlace would refuse.
        std::ofstream(dir_ / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // Separators are brought to the platform's own form, since some tests compare the path as
        // a string with a place's name.
        return (dir_ / file).make_preferred();
    }
    fs::path WriteText(const fs::path& file, const std::string& text) const {
        return Write(file, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // A file that cannot be opened reads as an empty vector, so a missing file fails the
    // comparison that follows and throws nothing.
    static std::vector<std::uint8_t> Read(const fs::path& file) {
        std::ifstream stream(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }
    // A card image with one save on it. Callers pass different save names so that the images
    // differ from each other in content.
    static std::vector<std::uint8_t> Card(const char* save, std::size_t blocks = 2) {
        cardtest::CardBuilder card;
        card.Add(cardtest::DataSave(save, blocks, 3));
        return card.image();
    }

    fs::path dir_;
};

// Flycast's own VMU folder (its emu.cfg) comes before its data folder, as Flycast looks; a
// retroarch.cfg moves the saves folder; folders that are not there are left out.
TEST_F(PlacesTest, EmulatorFoldersFollowTheEmulatorsOwnSettings) {
    // Folders are made before the lookup because those that do not exist are dropped from its
    // result.
    fs::create_directories(dir_ / "vmus");
    // The same key stands first under [input] with another value. A reader that ignores sections
    // would take "elsewhere" and lose the vmus folder from the list.
    WriteText("config/flycast/emu.cfg",
              "[input]\nDreamcast.VMUPath = elsewhere\n[config]\n"
              "Dreamcast.VMUPath = " +
                  (dir_ / "vmus").string() + "\nPerGameVmu = yes\n");
    fs::create_directories(dir_ / "data/flycast");
    // Two forms of value are covered: "default" leaves the system folder below RetroArch's own
    // configuration, and "~/my saves" needs its quotes removed, its space kept and its tilde
    // replaced by the home folder, which is dir_ here.
    WriteText("config/retroarch/retroarch.cfg",
              "system_directory = \"default\"\nsavefile_directory = \"~/my saves\"\n");
    fs::create_directories(dir_ / "config/retroarch/system/dc");
    fs::create_directories(dir_ / "my saves");
    // The redream folder is never created, so no entry of that kind may appear in the result.
    const card::EmulatorBases bases{dir_ / "data/flycast", dir_ / "config/flycast",
                                    dir_ / "config/retroarch", dir_ / "no-redream", dir_};
    // The order is part of what is compared. It decides later which of two cards for the same slot
    // gets the slot's name.
    EXPECT_EQ(card::EmulatorFoldersBelow(bases),
              (std::vector<card::CardFolder>{
                  {dir_ / "vmus", CardFolderKind::Flycast},
                  {dir_ / "data/flycast", CardFolderKind::Flycast},
                  {dir_ / "config/retroarch/system/dc", CardFolderKind::RetroArchSystem},
                  {dir_ / "my saves", CardFolderKind::RetroArchSaves},
              }));
    EXPECT_EQ(card::ReadSetting(dir_ / "config/flycast/emu.cfg", "config", "PerGameVmu"), "yes");
    // A key that is absent gives an empty optional, which a caller can tell from a key that is set
    // to nothing.
    EXPECT_EQ(card::ReadSetting(dir_ / "config/flycast/emu.cfg", "config", "Other"), std::nullopt);
}

// The first card of a slot takes the slot's name, a later one is named by its path; a folder
// added takes card files of any name; backups come last, newest first.
TEST_F(PlacesTest, PlacesAreFoundInOrderAndNamedOnce) {
    // Two files called vmu_save_A1.bin lie in two Flycast folders. The search lists vmus first, so
    // this one becomes flycast:A1 and the other is left with its path.
    const fs::path first = Write("vmus/vmu_save_A1.bin", Card("FIRST"));
    const fs::path second = Write("data/vmu_save_A1.bin", Card("SECOND"));
    const fs::path game = Write("data/T-8120N_vmu_save_A1.bin", Card("GAME"));
    Write("data/vmu_save_B1.bin", {1, 2, 3});  // not a card's size
    const fs::path loose = Write("mine/loose.dcm", cardtest::WordReversed(Card("LOOSE")));
    const fs::path nulldc = Write("mine/vmu_data_port02.bin", Card("NULLDC"));
    // Backup names are a time stamp, then optionally a number for a further backup of the same
    // second, then optionally the slot it was taken from.
    const fs::path old = Write("backups/2024-01-02_03-04-05.vmu", Card("OLD"));
    const fs::path newer = Write("backups/2024-01-02_03-04-05_2.vmu", Card("NEWER"));
    const fs::path file = Write("backups/2024-05-06_07-08-09_flycast-A1.bin", Card("FILE"));
    Write("backups/notes.txt", {});
    // The number after the stamp is too large for a 64-bit integer. The file must be passed over
    // without an exception or a wrapped value, and it is missing from the expected names below.
    Write("backups/2020-01-01_00-00-00_99999999999999999999999.vmu", Card("ODD"));
    const card::PlaceSearch search{
        {{dir_ / "vmus", CardFolderKind::Flycast}, {dir_ / "data", CardFolderKind::Flycast}},
        {dir_ / "mine"},
        dir_ / "backups"};

    std::vector<std::string> names;
    for (const card::Place& place : card::FindPlaces(search)) names.push_back(place.name);
    // Traced: vmus gives flycast:A1; data gives the game's card, then its own A1 by path because
    // the name is taken; mine gives loose.dcm by path and port02 as nulldc:A2. Then come the
    // backups, May before January, and within the same second _2 before the one without a number.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "flycast:A1", "flycast:T-8120N:A1", second.string(), loose.string(),
                         "nulldc:A2", "backup:2024-05-06_07-08-09_flycast-A1",
                         "backup:2024-01-02_03-04-05_2", "backup:2024-01-02_03-04-05"}));

    EXPECT_EQ(card::ResolvePlace("flycast:A1", search)->path, first);
    EXPECT_EQ(card::ResolvePlace("flycast:T-8120N:A1", search)->path, game);
    // The name carries no extension, yet the file behind it ends in .bin. Resolving has to go
    // through the backups found and cannot just append a fixed ending.
    const job::Result<card::Place> backup =
        card::ResolvePlace("backup:2024-05-06_07-08-09_flycast-A1", search);
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->path, file);
    // The slot is written with '-' in place of ':' in a backup's file name, and it is handed on in
    // that form.
    EXPECT_EQ(backup->backupOf, "flycast-A1");
    EXPECT_EQ(backup->taken, "2024-05-06 07:08:09");
    // With nothing after the stamp, the backup counts as one of the converter's card.
    EXPECT_EQ(card::ResolvePlace("backup:2024-01-02_03-04-05", search)->backupOf, "converter");
    EXPECT_EQ(card::ResolvePlace("converter", search)->kind, card::PlaceKind::Converter);
    // Text that is neither a slot, a backup nor the converter is a path. The file need not exist,
    // which allows a card file still to be made to be named.
    const job::Result<card::Place> path = card::ResolvePlace("new card.bin", search);
    EXPECT_EQ(path->kind, card::PlaceKind::CardFile);
    EXPECT_EQ(path->path, fs::path("new card.bin"));
    // These have the form of a slot or a backup, so they are refused when nothing is found and do
    // not fall back to a path. A file for flycast:B1 does lie in data, but its three bytes are not
    // a card and it is no place.
    for (const char* missing : {"flycast:B1", "redream:0", "backup:1999-01-01_00-00-00"}) {
        const job::Result<card::Place> none = card::ResolvePlace(missing, search);
        ASSERT_FALSE(none) << missing;
        EXPECT_EQ(none.error().kind(), job::ErrorKind::Refused);
    }
}

// A copy goes whole or not at all, decided on the target in memory.
TEST(CopyPlan, EverySaveGoesOrNone) {
    cardtest::CardBuilder from;
    from.Add(cardtest::DataSave("ONE", 3, 1)).Add(cardtest::DataSave("TWO", 2, 2));
    from.AddIconFile();
    // Copied before the damage is done, so that `from` stays whole and both can serve as sources.
    cardtest::CardBuilder damaged = from;
    // Breaks the chain of TWO at its second block and leaves ONE intact, so one card holds both a
    // save that can be copied and one that cannot.
    damaged.SetFat(damaged.BlocksOf("TWO")[1], 0xFFFC);
    cardtest::CardBuilder to;
    to.Add(cardtest::DataSave("TWO", 2, 9));
    cardtest::CardBuilder full;
    // Leaves 2 blocks free, one fewer than the 3 that ONE needs.
    full.Add(cardtest::DataSave("BIG", 198, 4));
    const vmufs::Card source = vmufs::Card::Read(from.image());
    const vmufs::Card broken = vmufs::Card::Read(damaged.image());
    const vmufs::Card target = vmufs::Card::Read(to.image());
    const vmufs::Card crowded = vmufs::Card::Read(full.image());

    // The names choose the saves and the last argument allows replacing. Here TWO on both cards
    // does not matter, because it is not among the names.
    const job::Result<card::CopyPlan> one = card::PlanCopy(source, target, {"ONE"}, false);
    ASSERT_TRUE(one) << one.error().Describe();
    ASSERT_EQ(one->saves.size(), 1u);
    EXPECT_EQ(one->saves[0].blocks, 3u);
    EXPECT_FALSE(one->saves[0].replaces);
    ASSERT_NE(one->result.Find("ONE"), nullptr);
    // The plan holds the finished target as a card in memory, so the copied save can be compared
    // byte for byte before anything is stored.
    EXPECT_EQ(one->result.SaveBytes(*one->result.Find("ONE")), from.saveBytes("ONE"));

    // All of them: the card's own icon file stays behind, as does a damaged save.
    EXPECT_EQ(card::TakenNames(source, target, {}), std::vector<std::string>{"TWO"});
    // An empty list of names stands for all saves. With replacing allowed, ONE is added and TWO
    // takes the place of the one already there.
    const job::Result<card::CopyPlan> all = card::PlanCopy(source, target, {}, true);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->saves.size(), 2u);
    EXPECT_TRUE(all->saves[1].replaces);
    EXPECT_EQ(all->result.Find("ICONDATA_VMS"), nullptr);
    // Damage elsewhere on the source does not stop a sound save that is asked for by name. Damage
    // on the target does, as the last row of the table shows.
    const job::Result<card::CopyPlan> rescued = card::PlanCopy(broken, target, {"ONE"}, false);
    EXPECT_TRUE(rescued);
    const job::Result<card::CopyPlan> skipping = card::PlanCopy(broken, crowded, {}, false);
    EXPECT_FALSE(skipping);  // ONE does not fit either

    const struct {
        const char* what;
        // References to the cards built above, which outlive the table.
        const vmufs::Card& from;
        const vmufs::Card& to;
        std::vector<std::string> names;
        job::ErrorKind kind;
        const char* message;
    } refused[] = {
        {"taken", source, target, {"TWO"}, job::ErrorKind::Refused, "TWO is on the card already"},
        {"missing", source, target, {"NONE"}, job::ErrorKind::Refused, "no save named NONE"},
        {"damaged", broken, target, {"TWO"}, job::ErrorKind::Problems, "TWO is damaged"},
        {"no room",
         source,
         crowded,
         {"ONE"},
         job::ErrorKind::Refused,
         "ONE: The save needs 3 blocks; the card has 2 free. Nothing was copied."},
        {"damaged target", source, broken, {"ONE"}, job::ErrorKind::Problems, "has problems"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const job::Result<card::CopyPlan> plan = card::PlanCopy(c.from, c.to, c.names, false);
        ASSERT_FALSE(plan);
        // The kind separates a request that cannot be met (Refused) from a card that is itself
        // damaged (Problems), and callers choose their words by it.
        EXPECT_EQ(plan.error().kind(), c.kind);
        EXPECT_NE(plan.error().what().find(c.message), std::string::npos) << plan.error().what();
    }
}

// A changed card file is backed up as it was and replaced in the order it came in; not while a
// program has it open for writing, not when it changed since it was read, never a backup.
TEST_F(PlacesTest, ACardFileIsBackedUpAndReplacedUnlessItIsHeldOpenForWriting) {
    // Flash order by its name, but the card holds the converter's order: written back so.
    const std::vector<std::uint8_t> reversed = cardtest::WordReversed(Card("ONE"));
    const fs::path file = Write("vmu_save_A1.bin", reversed);
    // Built by hand and not found by a search, so the slot's name and the file are fixed whatever
    // FindPlaces does.
    const card::Place place{card::PlaceKind::EmulatorCard,
                            "flycast:A1",
                            file,
                            EmulatorCard{Emulator::Flycast, "A1", {}},
                            {},
                            {}};
    const card::PlaceAccess access{{}, dir_ / "backups"};
    const job::Result<vmufs::Card> before = card::ReadPlace(place, access, {});
    ASSERT_TRUE(before);
    // `before` stays as it was read. StorePlace needs both: the old card to see whether the file
    // is still the same, the new one to write.
    vmufs::Card changed = *before;
    ASSERT_TRUE(changed.RemoveSave("ONE").done);

    {
        // Opened for reading and writing together because that keeps the content; out alone would
        // empty the file. This process's own stream counts as a program holding the file.
        std::fstream writer(file, std::ios::binary | std::ios::in | std::ios::out);
        ASSERT_TRUE(writer);
        const job::Result<card::Stored> held =
            card::StorePlace(place, *before, changed, access, {});
        ASSERT_FALSE(held);
        EXPECT_EQ(held.error().kind(), job::ErrorKind::Refused);
        EXPECT_NE(held.error().what().find("open for writing"), std::string::npos);
    }
    EXPECT_EQ(Read(file), reversed);
    // The refusal has to come before the first step that leaves a trace, so not even the backups
    // folder exists yet.
    EXPECT_FALSE(fs::exists(dir_ / "backups"));
    {
        std::ifstream reader(file, std::ios::binary);  // a reader is no danger
        EXPECT_TRUE(card::CheckWritable(place));
    }
    // The same call succeeds now that the writer's scope has ended and closed its stream.
    const job::Result<card::Stored> stored = card::StorePlace(place, *before, changed, access, {});
    ASSERT_TRUE(stored) << stored.error().Describe();
    EXPECT_EQ(stored->backup.parent_path(), dir_ / "backups");
    // The ending has the form the search reads back: '-' for the colon, and the card file's own
    // extension.
    EXPECT_TRUE(stored->backup.filename().string().ends_with("_flycast-A1.bin"));
    // The backup is the file's bytes as they were, in their reversed order, and not an image made
    // anew from the parsed card.
    EXPECT_EQ(Read(stored->backup), reversed);
    const vmufs::CardBytes written = changed.Image(vmufs::ByteOrder::Reversed);
    EXPECT_TRUE(std::ranges::equal(Read(file), written));

    // The file as read is gone: refused. A backup is never written.
    const job::Result<card::Stored> stale = card::StorePlace(place, *before, changed, access, {});
    // The call before this one replaced the file, so `before` no longer matches what is there.
    // Storing on top of it would lose whatever came in between.
    ASSERT_FALSE(stale);
    EXPECT_NE(stale.error().what().find("changed since it was read"), std::string::npos);
    card::Place backup = place;
    // Path and slot stay the same as in the place that passed the check above, so the kind alone
    // is what refuses it.
    backup.kind = card::PlaceKind::Backup;
    EXPECT_FALSE(card::CheckWritable(backup));
}

}  // namespace
