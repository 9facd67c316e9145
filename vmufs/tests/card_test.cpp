// The card file system on images made by the card builder: listing in both byte orders, each
// kind of damage, and the changes (import, export, removal) with their refusals.
#include "vmufs/card.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/card_builder.h"
#include "vmufs/save_formats.h"
#include "vmufs/text.h"

namespace {

using cardtest::CardBuilder;
using cardtest::DataSave;
using cardtest::SavePlan;
using vmufs::ByteOrder;
using vmufs::Card;
using vmufs::ProblemKind;
using vmufs::SaveType;

// "ソニック セーブ" and "ｿﾆｯｸ" in Shift-JIS; 0x5C in "ソ" is a trail byte, not a backslash.
const std::string kSonicSave = "\x83\x5C\x83\x6A\x83\x62\x83\x4E \x83\x5A\x81\x5B\x83\x75";
// Half-width katakana take one byte each, so these four bytes are four characters with no lead
// byte among them. Each becomes three bytes of UTF-8, the most the decoder allows for per input
// byte.
const std::string kSonicHalfWidth = "\xBF\xC6\xAF\xB8";

// Starts from a data save and turns it into a game. No blocks are given, so the builder places it;
// in SeveralSaves that puts it at block 0, where a game must start.
SavePlan Game(std::string name, std::size_t blocks) {
    SavePlan plan = DataSave(std::move(name), blocks, 9);
    plan.game = true;
    plan.description = "A mini-game";
    return plan;
}

// A game, a Shift-JIS save with an animated icon, a copy-protected save and one on scattered
// blocks.
CardBuilder SeveralSaves() {
    // The numbers the tests below count on: the saves take 4 + 10 + 2 + 3 = 19 blocks, which
    // leaves 181 of 200 free. The game lies on blocks 0-3, SONICADV_SYS on 199-190 and LOCKED on
    // 189-188. Changing a size or the order of the Add calls shifts those expectations.
    CardBuilder card;
    card.Add(Game("MINIGAME", 4));
    SavePlan sonic = DataSave("SONICADV_SYS", 10, 2);
    sonic.description = kSonicSave;
    sonic.vmuDescription = kSonicHalfWidth;
    sonic.app = "SONIC";
    sonic.icons = 3;
    sonic.animationSpeed = 12;
    card.Add(sonic);
    SavePlan locked = DataSave("LOCKED", 2, 3);
    locked.copyProtected = true;
    // With no icons the save fits its two blocks easily, and the listing has a save whose icon
    // count must come out as zero.
    locked.icons = 0;
    card.Add(locked);
    SavePlan scattered = DataSave("SCATTERED", 3, 4);
    // The blocks are in chain order, neither rising nor falling nor adjacent. A reader that took
    // the first block and counted on from there would return the wrong bytes.
    scattered.at = {10, 150, 5};
    card.Add(scattered);
    return card;
}

// Declared ahead of its definition among the change tests, because the icon file and hidden block
// tests also import saves through it.
vmufs::SaveData ParsedDci(const std::vector<std::uint8_t>& dci);

// A card of one data save named OTHER, to take single saves from.
CardBuilder DataSaves() {
    // SeveralSaves has no save named OTHER, so when this one is imported there, a refusal cannot
    // come from a name already taken.
    CardBuilder card;
    card.Add(DataSave("OTHER", 2, 8));
    return card;
}

// Writes the low byte first: 241 becomes F1 00. Bits above the sixteenth are dropped, so a 32-bit
// field is written with two calls, low half first.
void Put16(std::uint8_t* at, unsigned value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Keeps the order in which the card reports its problems. A comparison with this list therefore
// checks how many there are, their kinds and their order, and fails on an extra problem.
std::vector<ProblemKind> Kinds(const Card& card) {
    std::vector<ProblemKind> kinds;
    for (const auto& problem : card.problems()) kinds.push_back(problem.kind);
    return kinds;
}

TEST(ByteOrder, GroupsOfFourReversedInPlaceAndIntoACopy) {
    // Lengths around the 64-byte steps and the 8-byte pairs of the reversal, with tails that
    // are no whole group.
    for (const std::size_t length : {0u, 3u, 4u, 12u, 63u, 64u, 68u, 100u, 131072u}) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> bytes(length);
        // 37 is odd, so 256 consecutive bytes are all different and a byte that lands in the wrong
        // place nearby shows up. The first group 5, 42, 79, 116 must come out as 116, 79, 42, 5.
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 5);
        const std::vector<std::uint8_t> expected = cardtest::WordReversed(bytes);

        // The filler shows which bytes the copying form writes. Of 63 bytes it reverses the first
        // 60 and must leave the last three of the target at 0xEE; the form that works in place is
        // compared with the expected bytes over its full length, tail included.
        std::vector<std::uint8_t> copy(length, 0xEE);
        vmufs::ReverseWordGroups(bytes, copy);
        EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + length / 4 * 4, expected.begin()));
        EXPECT_TRUE(std::all_of(copy.begin() + length / 4 * 4, copy.end(),
                                [](std::uint8_t byte) { return byte == 0xEE; }));

        // Has to come after the copying form, which reads the same vector: from here on the source
        // bytes are reversed.
        vmufs::ReverseWordGroups(bytes);
        EXPECT_EQ(bytes, expected);
    }
}

TEST(CardListing, ListsEverySaveInEitherByteOrder) {
    const CardBuilder built = SeveralSaves();
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "flash");
        // No expected order is passed, so the order has to be found from the image itself, and
        // neither run may report a problem about it.
        const Card card = Card::Read(built.image(reversed));
        EXPECT_TRUE(card.formatted());
        EXPECT_EQ(card.order(), reversed ? ByteOrder::Reversed : ByteOrder::Flash);
        // GoogleTest evaluates the streamed message only when the expectation fails, so front() is
        // not reached while the list is empty.
        EXPECT_TRUE(card.problems().empty()) << card.problems().front().message;
        EXPECT_TRUE(card.Passes());
        EXPECT_EQ(card.freeBlocks(), 200u - 4 - 10 - 2 - 3);
        EXPECT_EQ(vmufs::IsoText(*card.formatTime()), "2023-11-02T09:30:00");
        EXPECT_TRUE(card.colour().custom);
        EXPECT_EQ(card.colour().red, 0x20);
        EXPECT_EQ(card.colour().blue, 0xC0);
        // An ASSERT, because the lines after it index the list and dereference what Find returns;
        // going on with a save missing would read invalid memory.
        ASSERT_EQ(card.saves().size(), 4u);

        const vmufs::Save& game = card.saves()[0];
        EXPECT_EQ(game.name, "MINIGAME");
        EXPECT_EQ(game.type, SaveType::Game);
        EXPECT_EQ(game.firstBlock, 0u);
        EXPECT_EQ(game.blocks, 4u);
        EXPECT_EQ(game.header->description, "A mini-game");

        const vmufs::Save& sonic = *card.Find("SONICADV_SYS");
        EXPECT_EQ(sonic.type, SaveType::Data);
        // Data saves fill the card from the top down, so the first of them starts at the last user
        // block, 199, and its ten blocks run down to 190. The game grows from block 0 upwards.
        EXPECT_EQ(sonic.firstBlock, 199u);
        EXPECT_EQ(sonic.blocks, 10u);
        EXPECT_FALSE(sonic.copyProtected);
        EXPECT_EQ(vmufs::IsoText(*sonic.created), "2024-03-15T12:34:56");
        EXPECT_EQ(sonic.header->description, "ソニック セーブ");
        EXPECT_EQ(sonic.header->vmuDescription, "ｿﾆｯｸ");
        EXPECT_EQ(sonic.header->app, "SONIC");
        EXPECT_EQ(sonic.icons, 3u);
        EXPECT_EQ(sonic.header->animationSpeed, 12u);
        // The bytes are compared in the save's own order in both runs: SaveBytes must give the
        // same result whether the image was reversed or not.
        EXPECT_TRUE(card.SaveBytes(sonic) == built.saveBytes("SONICADV_SYS"));

        EXPECT_TRUE(card.Find("LOCKED")->copyProtected);
        EXPECT_EQ(card.Find("LOCKED")->icons, 0u);
        const vmufs::Save& scattered = *card.Find("SCATTERED");
        // The chain is listed in the order the FAT links it, not sorted, and SaveBytes joins the
        // blocks in that order.
        EXPECT_EQ(scattered.chain, (std::vector<unsigned>{10, 150, 5}));
        EXPECT_TRUE(card.SaveBytes(scattered) == built.saveBytes("SCATTERED"));
    }
}

TEST(CardListing, IconsDecodeToRgbaFramesOfTheirPalette) {
    const Card card = Card::Read(SeveralSaves().image());
    const std::vector<vmufs::IconImage> icons = card.Icons(*card.Find("SONICADV_SYS"));
    ASSERT_EQ(icons.size(), 3u);
    auto pixel = [&](unsigned frame, unsigned x, unsigned y) {
        // A frame is 32 pixels wide with four bytes each, row by row, so pixel (16, 16) starts at
        // byte 4 * (16 * 32 + 16) = 2112.
        const auto at = icons[frame].begin() + 4 * (y * 32 + x);
        return std::vector<int>(at, at + 4);
    };
    // The builder's palette for seed 2: colour 1 is red 14, green 10, blue 6 of 15, opaque.
    EXPECT_EQ(pixel(0, 0, 0), (std::vector<int>{0, 0, 0, 0}));
    // The palette's four-bit channels widen to eight bits by repeating the digit, which is
    // multiplying by 17: 14 becomes 0xEE, 10 becomes 0xAA and 6 becomes 0x66.
    EXPECT_EQ(pixel(0, 16, 16), (std::vector<int>{0xEE, 0xAA, 0x66, 0xFF}));
    EXPECT_EQ(pixel(0, 10, 14), (std::vector<int>{0xFF, 0xFF, 0xFF, 0xFF}));  // the spot
    EXPECT_EQ(pixel(1, 10, 14), (std::vector<int>{0xEE, 0xAA, 0x66, 0xFF}));  // it moved on
    EXPECT_EQ(pixel(1, 17, 14), (std::vector<int>{0xFF, 0xFF, 0xFF, 0xFF}));
}

// A card read in the order its own system area shows (a .dcm renamed .bin) is a warning, not a
// fault: listed, changeable, and written back in the order it came in.
TEST(CardListing, ByteOrderAgainstTheFileNameAndUnreadableImages) {
    const CardBuilder built = SeveralSaves();
    // The second argument is the order the file name suggests. The image is reversed, so the two
    // disagree, and what the system area shows wins.
    Card misnamed = Card::Read(built.image(true), ByteOrder::Flash);
    EXPECT_EQ(Kinds(misnamed), std::vector{ProblemKind::ByteOrder});
    EXPECT_TRUE(misnamed.problems().front().IsWarning());
    EXPECT_EQ(misnamed.order(), ByteOrder::Reversed);
    EXPECT_EQ(misnamed.saves().size(), 4u);
    EXPECT_TRUE(misnamed.Passes());
    EXPECT_FALSE(misnamed.ChangeRefusal());
    ASSERT_TRUE(misnamed.RemoveSave("LOCKED").done);
    // The expected card is made by hand: LOCKED's two FAT entries are set to free and its 32-byte
    // directory entry is zeroed. Its data blocks are left as they were, so comparing whole images
    // also checks that a removal does not wipe the save's contents.
    CardBuilder without = SeveralSaves();
    without.SetFat(without.BlocksOf("LOCKED")[0], 0xFFFC);
    without.SetFat(without.BlocksOf("LOCKED")[1], 0xFFFC);
    std::fill_n(without.entry(without.EntryOf("LOCKED")), 32, 0);
    EXPECT_TRUE(misnamed.Image(misnamed.order()) ==
                Card::Read(without.image(true)).Image(ByteOrder::Reversed));
    EXPECT_EQ(Kinds(misnamed), std::vector{ProblemKind::ByteOrder});  // still told after a change
    EXPECT_TRUE(Card::Read(built.image(false), ByteOrder::Flash).problems().empty());

    const Card blank = Card::Read(std::vector<std::uint8_t>(vmufs::kImageBytes, 0));
    EXPECT_FALSE(blank.formatted());
    // An image without a format mark gives this one problem. The zeroed FAT, directory and root
    // block add no further ones.
    EXPECT_EQ(Kinds(blank), std::vector{ProblemKind::Unformatted});

    // An image of the wrong size is reported as a layout problem and fails the check, whatever
    // order was expected.
    const vmufs::CardCheck shortImage =
        vmufs::CheckCardImage(std::vector<std::uint8_t>(1000, 0x55), ByteOrder::Reversed);
    EXPECT_EQ(shortImage.problems.front().kind, ProblemKind::Layout);
    EXPECT_FALSE(shortImage.Passes());
}

// One row of the damage table: a single change to the builder's card and the problem it must lead
// to. An empty save name means that the problem belongs to the card as a whole.
struct Damage {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing; what
    // they change comes in as the argument.
    void (*apply)(CardBuilder&);
    ProblemKind kind;
    const char* save;  // the save the problem names, if any
};

// Two data saves, A on blocks 199-197 and B on 196-195.
CardBuilder TwoSaves() {
    // A has directory entry 0 and B entry 1. The FAT links 199 to 198 to 197 for A and 196 to 195
    // for B. The damage table addresses these entries and blocks by number, so the order and sizes
    // here must stay.
    CardBuilder card;
    card.Add(DataSave("A", 3, 1));
    card.Add(DataSave("B", 2, 2));
    return card;
}

// Changes the block count in the directory entry and leaves the FAT alone, so that the two
// disagree. It writes the low byte, which is enough for counts up to 255.
void SetSize(CardBuilder& card, std::size_t entry, unsigned blocks) {
    card.entry(entry)[0x18] = static_cast<std::uint8_t>(blocks);
}

// Each row breaks one link of the card from TwoSaves. Sending 197 back to 199 closes A's chain
// into a loop; 0x0123 is 291, past the last block 255; sizes 4 and 2 contradict A's chain of
// three. Linking 195 to 197 leads B into A's last block. Block 20 is marked as a chain's end
// though no save reaches it. B holds 1024 bytes, so nine icons of 512 bytes cannot fit, and a 1 in
// the third byte of its data length asks for at least 65536.
const Damage kDamages[] = {
    {"unformatted", [](CardBuilder& c) { c.block(255)[3] = 0; }, ProblemKind::Unformatted, ""},
    {"chain loops", [](CardBuilder& c) { c.SetFat(197, 199); }, ProblemKind::Chain, "A"},
    {"chain runs off the card", [](CardBuilder& c) { c.SetFat(198, 0x0123); }, ProblemKind::Chain,
     "A"},
    {"chain runs into a system block", [](CardBuilder& c) { c.SetFat(198, 250); },
     ProblemKind::Chain, "A"},
    {"chain ends early", [](CardBuilder& c) { SetSize(c, 0, 4); }, ProblemKind::Chain, "A"},
    {"chain longer than its entry", [](CardBuilder& c) { SetSize(c, 0, 2); }, ProblemKind::Chain,
     "A"},
    {"two chains share a block", [](CardBuilder& c) { c.SetFat(195, 197); },
     ProblemKind::SharedBlock, "B"},
    {"block used but free in the FAT", [](CardBuilder& c) { c.SetFat(198, 0xFFFC); },
     ProblemKind::Fat, "A"},
    {"block used in the FAT by no save", [](CardBuilder& c) { c.SetFat(20, 0xFFFA); },
     ProblemKind::Fat, ""},
    {"directory FAT chain broken", [](CardBuilder& c) { c.SetFat(247, 0xFFFC); }, ProblemKind::Fat,
     ""},
    {"entry points at a system block", [](CardBuilder& c) { c.entry(1)[2] = 240; },
     ProblemKind::Directory, "B"},
    {"entry of an unknown type", [](CardBuilder& c) { c.entry(5)[0] = 0x44; },
     ProblemKind::Directory, ""},
    {"two saves of one name", [](CardBuilder& c) { c.entry(1)[4] = 'A'; }, ProblemKind::Directory,
     "A"},
    {"root block of another layout", [](CardBuilder& c) { c.block(255)[0x4C] = 12; },
     ProblemKind::Layout, ""},
    {"header names more icons than the save holds", [](CardBuilder& c) { c.block(196)[0x40] = 9; },
     ProblemKind::Header, "B"},
    {"header gives more data than the save holds", [](CardBuilder& c) { c.block(196)[0x4A] = 1; },
     ProblemKind::Header, "B"},
};

// Each row runs in both byte orders. The list is searched for the expected kind rather than
// compared whole, since one change can break more than one rule: B led into A's block is also
// longer than its entry says.
TEST(CardCheck, EachKindOfDamageIsReportedAndBlocksChanges) {
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        CardBuilder built = TwoSaves();
        damage.apply(built);
        for (const bool reversed : {false, true}) {
            Card card = Card::Read(built.image(reversed));
            ASSERT_FALSE(card.problems().empty());
            const auto found =
                std::ranges::find(card.problems(), damage.kind, &vmufs::Problem::kind);
            ASSERT_NE(found, card.problems().end()) << card.problems().front().message;
            EXPECT_EQ(found->save.value_or(""), damage.save) << found->message;
            EXPECT_FALSE(card.Passes());
            // Removing A is refused even when the damage names B or no save at all: one fault
            // blocks changes to the whole card.
            const vmufs::ChangeResult removed = card.RemoveSave("A");
            EXPECT_FALSE(removed.done);
            EXPECT_EQ(removed.refusal, "The card has problems; it is not changed.");
        }
    }
}

TEST(CardCheck, GameSavesMustStartAtBlockZeroInOnePiece) {
    CardBuilder built;
    SavePlan game = Game("GAME", 3);
    // Starts at block 0 and uses blocks 0 to 2, but links them as 0, 2, 1. That is already a chain
    // problem, for a game must lie in rising order.
    game.at = {0, 2, 1};
    built.Add(game);
    const Card card = Card::Read(built.image());
    EXPECT_EQ(Kinds(card), std::vector{ProblemKind::Chain});

    CardBuilder two;
    two.Add(Game("ONE", 3));
    SavePlan second = Game("TWO", 3);
    // This game is in one piece but starts at block 3, and it is the second game on the card. The
    // card reports two problems, the chain before the directory.
    second.at = {3, 4, 5};
    two.Add(second);
    EXPECT_EQ(Kinds(Card::Read(two.image())),
              (std::vector{ProblemKind::Chain, ProblemKind::Directory}));
}

TEST(CardCheck, WrongCrcIsAWarningOnly) {
    CardBuilder built;
    SavePlan plan = DataSave("NOCRC", 2);
    // A stored checksum that does not match the contents is told to the user and no more: unlike
    // the faults in the damage table, it leaves the card passing and changeable.
    plan.wrongCrc = true;
    built.Add(plan);
    Card card = Card::Read(built.image());
    ASSERT_EQ(Kinds(card), std::vector{ProblemKind::Crc});
    EXPECT_EQ(card.problems().front().save, "NOCRC");
    EXPECT_TRUE(card.Passes());
    EXPECT_TRUE(card.RemoveSave("NOCRC").done);
}

// The console's file manager writes the card's icon as ICONDATA_VMS, a hidden data file with a
// header of its own. Such a card passes its check, shows the icon, and can be changed.
TEST(CardIconFile, IsCheckedByItsOwnLayoutAndGivesTheCardItsIcon) {
    CardBuilder built = SeveralSaves();
    built.AddIconFile();
    Card card = Card::Read(built.image(true));
    EXPECT_TRUE(card.problems().empty()) << card.problems().front().message;
    EXPECT_TRUE(card.Passes());
    const vmufs::Save* file = card.Find("ICONDATA_VMS");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->iconFile);
    // LOCKED has no icons either, so an icon count of zero is not what marks a save as the card's
    // icon file.
    EXPECT_FALSE(card.Find("LOCKED")->iconFile);
    EXPECT_EQ(file->header->vmuDescription, "MY OWN VMU ICON");
    EXPECT_EQ(file->icons, 0u);
    ASSERT_TRUE(card.icon());
    EXPECT_EQ(card.icon()->description, "MY OWN VMU ICON");
    EXPECT_TRUE(card.icon()->colour);
    const vmufs::IconImage colour = card.icon()->Image();
    auto pixel = [](const vmufs::IconImage& image, std::size_t x, std::size_t y) {
        const std::size_t at = 4 * (y * 32 + x);
        return std::array<std::uint8_t, 4>{image[at], image[at + 1], image[at + 2], image[at + 3]};
    };
    // Columns 0 and 15 are opaque green, and column 16 is transparent. For the transparent pixel
    // just the alpha byte is checked, so its colour does not matter.
    EXPECT_EQ(pixel(colour, 0, 0), (std::array<std::uint8_t, 4>{0x00, 0xFF, 0x00, 0xFF}));
    EXPECT_EQ(pixel(colour, 15, 31), (std::array<std::uint8_t, 4>{0x00, 0xFF, 0x00, 0xFF}));
    EXPECT_EQ(pixel(colour, 16, 0)[3], 0);

    // Exported as a pair, its .vmi describes it by its own description.
    const auto vmi = vmufs::MakeVmi(card, *file, "ICONDATA");
    // The text has 15 characters and is followed by the space that fills its 16-byte field. The
    // byte after those 16 must be zero, which shows that the rest of the .vmi's description is not
    // filled with spaces.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&vmi[0x04]), 16), "MY OWN VMU ICON ");
    EXPECT_EQ(vmi[0x04 + 16], 0);

    // It can be changed: a save removed, another imported.
    ASSERT_TRUE(card.RemoveSave("LOCKED").done);
    // The save comes from a freshly built card, because this one no longer holds LOCKED. The icon
    // must still be there afterwards, so neither change disturbs the icon file.
    ASSERT_TRUE(card.ImportSave(ParsedDci(SeveralSaves().dci("LOCKED")), false).done);
    EXPECT_TRUE(card.icon());

    // Without a colour icon the monochrome one shows, black on transparent.
    CardBuilder monochrome;
    // A colour offset of 0 means that the file has no colour icon.
    monochrome.AddIconFile({.colourAt = 0, .blocks = 1});
    const Card plain = Card::Read(monochrome.image());
    EXPECT_TRUE(plain.problems().empty());
    ASSERT_TRUE(plain.icon());
    EXPECT_FALSE(plain.icon()->colour);
    const vmufs::IconImage mono = plain.icon()->Image();
    EXPECT_EQ(pixel(mono, 5, 5), (std::array<std::uint8_t, 4>{0, 0, 0, 0xFF}));
    EXPECT_EQ(pixel(mono, 6, 5)[3], 0);
    EXPECT_EQ(pixel(mono, 31, 31), (std::array<std::uint8_t, 4>{0, 0, 0, 0xFF}));

    // An offset outside the file is a fault of the file, named.
    CardBuilder outside;
    // Offset 0x1F0 is 496, still inside the 512-byte file, but the 16 bytes left cannot hold a 32
    // by 32 image. The check must look at where the icon ends, not just where it starts.
    outside.AddIconFile({.colourAt = 0x1F0, .blocks = 1});
    const Card broken = Card::Read(outside.image());
    ASSERT_EQ(Kinds(broken), std::vector{ProblemKind::Header});
    EXPECT_EQ(broken.problems().front().message,
              "The card's icon file gives its colour icon at byte 496; it holds 512 bytes.");
    // The monochrome icon does not step in here: with a faulty colour offset the card shows no
    // icon at all.
    EXPECT_FALSE(broken.icon());
}

// Other tools unlock the 41 hidden blocks and write dates with the century byte 0x1A. Such a
// card is read as far as it is consistent, with warnings; changes to it stay refused when its
// hidden blocks are in use.
TEST(CardCheck, CardsOtherToolsMakeAreWarnedAboutNotRefused) {
    CardBuilder built = SeveralSaves();
    // The root block's count of user blocks. Setting it to 241 opens blocks 200 to 240 to saves.
    Put16(built.block(255) + 0x50, 241);
    SavePlan high = DataSave("HIGH", 3, 6);
    // All three blocks lie above 199, so this save is intact only if its chain is checked against
    // the card's own count and not against the usual 200.
    high.at = {240, 220, 201};
    built.Add(high);
    // The century is the first byte of the entry's date. The low digit of 0x1A is ten, which BCD
    // does not have, so the save is listed without a creation time.
    built.entry(built.EntryOf("LOCKED"))[0x10] = 0x1A;
    Card card = Card::Read(built.image());
    EXPECT_EQ(Kinds(card), (std::vector{ProblemKind::Layout, ProblemKind::Date}));
    EXPECT_EQ(card.problems()[0].message,
              "The root block counts 241 user blocks, more than the console's 200: its hidden "
              "blocks were unlocked by another tool.");
    EXPECT_EQ(card.problems()[1].message,
              "Its date carries the century byte 0x1A, which is no BCD number; it is not shown.");
    EXPECT_EQ(card.problems()[1].save, "LOCKED");
    EXPECT_TRUE(std::ranges::all_of(card.problems(), &vmufs::Problem::IsWarning));
    EXPECT_TRUE(card.Passes());
    EXPECT_EQ(card.userBlocks(), 241u);
    // The free count starts from the card's own 241: less 19 for the usual saves and 3 for HIGH,
    // that is 219.
    EXPECT_EQ(card.freeBlocks(), 241u - 19 - 3);
    ASSERT_NE(card.Find("HIGH"), nullptr);
    EXPECT_TRUE(card.Find("HIGH")->intact);
    EXPECT_TRUE(card.SaveBytes(*card.Find("HIGH")) == built.saveBytes("HIGH"));
    EXPECT_FALSE(card.Find("LOCKED")->created);
    EXPECT_TRUE(vmufs::CheckCardImage(built.image()).Passes());  // a load is not refused
    // Kept to show that the two refused changes below leave each byte of the card as it was.
    const auto before = card.Image(ByteOrder::Flash);
    const char* refusal =
        "The card counts 241 user blocks, its hidden blocks unlocked; it is changed only with "
        "the console's 200.";
    EXPECT_EQ(card.RemoveSave("LOCKED").refusal, refusal);
    EXPECT_EQ(card.ImportSave(ParsedDci(DataSaves().dci("OTHER")), false).refusal, refusal);
    EXPECT_TRUE(card.Image(ByteOrder::Flash) == before);

    // The date alone does not stop a change; a count past the directory is damage.
    CardBuilder dated = SeveralSaves();
    // The first byte of the format date in the root block. It gives the same kind of warning as a
    // save's date, here for the card itself, and leaves formatTime empty.
    dated.block(255)[0x30] = 0x1A;
    Card datedCard = Card::Read(dated.image());
    EXPECT_EQ(Kinds(datedCard), std::vector{ProblemKind::Date});
    EXPECT_FALSE(datedCard.formatTime());
    EXPECT_TRUE(datedCard.RemoveSave("LOCKED").done);
    CardBuilder tooMany;
    // With 242 user blocks the last would be block 241, which belongs to the directory. One more
    // than the largest accepted count turns the warning into a fault.
    Put16(tooMany.block(255) + 0x50, 242);
    const Card damaged = Card::Read(tooMany.image());
    EXPECT_FALSE(damaged.Passes());
    EXPECT_EQ(damaged.problems().front().message,
              "The root block gives number of user blocks 242 instead of 200.");
}

// --- changes -------------------------------------------------------------------------------

vmufs::SaveData ParsedDci(const std::vector<std::uint8_t>& dci) {
    vmufs::ParsedSave parsed = vmufs::ParseDci(dci);
    // An EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. When parsing fails the caller gets an empty save instead of a
    // read from an empty optional, and the test is already marked as failed.
    EXPECT_TRUE(parsed.save) << parsed.error;
    return parsed.save.value_or(vmufs::SaveData{});
}

// `save` of `source` imported into `card`: the same bytes, type, protection and time.
void ExpectImported(const Card& card, const Card& source, const vmufs::Save& save) {
    const vmufs::Save* imported = card.Find(save.name);
    // This ends the helper and not the test that called it, which carries on with its next step.
    // The blocks are not compared: SCATTERED, for one, lands on other blocks than it came from.
    ASSERT_NE(imported, nullptr);
    EXPECT_TRUE(card.SaveBytes(*imported) == source.SaveBytes(save));
    EXPECT_EQ(imported->type, save.type);
    EXPECT_EQ(imported->copyProtected, save.copyProtected);
    EXPECT_EQ(imported->created, save.created);
}

TEST(CardChanges, ExportThenImportIntoABlankCardGivesTheSameSave) {
    // The source is in reversed order and the blank cards are in flash order, so each save also
    // crosses from one byte order to the other.
    const Card source = Card::Read(SeveralSaves().image(true));
    const vmufs::DateTime now{2025, 1, 2, 3, 4, 5};
    for (const vmufs::Save& save : source.saves()) {
        SCOPED_TRACE(save.name);
        // As .dci.
        Card blank = Card::Read(CardBuilder().image());
        const vmufs::ChangeResult viaDci =
            blank.ImportSave(ParsedDci(vmufs::MakeDci(source, save)), false);
        ASSERT_TRUE(viaDci.done) << viaDci.refusal;
        ExpectImported(blank, source, save);
        EXPECT_EQ(blank.freeBlocks(), 200 - save.blocks);

        // As .vms with its .vmi.
        Card other = Card::Read(CardBuilder().image());
        const auto vmi = vmufs::MakeVmi(source, save, "SAVE0001");
        // The name "ignored" and the time `now` are fallbacks for a .vms without its .vmi. Here
        // the .vmi is given, so the name and date must come from it; had the fallbacks been used,
        // ExpectImported would not find the save.
        const vmufs::ParsedSave parsed =
            vmufs::ParseVms(source.SaveBytes(save), std::span(vmi), "ignored", now);
        ASSERT_TRUE(parsed.save) << parsed.error;
        ASSERT_TRUE(other.ImportSave(*parsed.save, false).done);
        ExpectImported(other, source, save);
    }
}

TEST(CardChanges, ImportThenExportGivesTheFileBack) {
    const CardBuilder files = SeveralSaves();
    Card card = Card::Read(CardBuilder().image(true));
    // The order matters: SONICADV_SYS takes 199-190 and then LOCKED 189-188, just as the builder
    // placed them, so even the first block in each entry matches. SCATTERED is left out because an
    // import would not put it back at block 10.
    for (const char* name : {"SONICADV_SYS", "LOCKED", "MINIGAME"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> dci = files.dci(name);
        ASSERT_TRUE(card.ImportSave(ParsedDci(dci), false).done);
        const vmufs::Save& save = *card.Find(name);
        // The builder placed these saves where the console would, as the import does.
        EXPECT_TRUE(vmufs::MakeDci(card, save) == dci);
        const std::vector<std::uint8_t> vmi = files.vmi(name, "RES");
        const auto made = vmufs::MakeVmi(card, save, "RES");
        // All but the copyright text, which the card does not keep.
        for (std::size_t i = 0; i < vmi.size(); ++i) {
            if (i < 0x24 || i >= 0x44) {
                EXPECT_EQ(made[i], vmi[i]) << "offset " << i;
            }
        }
        EXPECT_TRUE(card.SaveBytes(save) == files.saveBytes(name));
    }
    EXPECT_EQ(card.order(), vmufs::ByteOrder::Reversed);
    EXPECT_TRUE(card.Passes());
}

TEST(CardChanges, ImportsThatAreRefused) {
    const CardBuilder files = SeveralSaves();
    Card card = Card::Read(SeveralSaves().image());
    const auto before = card.Image(ByteOrder::Flash);
    struct Case {
        const char* what;
        vmufs::SaveData save;
        const char* refusal;
    };
    // Renamed so that the name check cannot refuse it first, then enlarged to 200 blocks against
    // the 181 that are free.
    vmufs::SaveData big = ParsedDci(files.dci("SONICADV_SYS"));
    big.name = {'B', 'I', 'G'};
    big.bytes.resize(200 * 512);
    // Under a new name and with just four blocks, this one passes the checks on name and room and
    // is refused for being a second game.
    vmufs::SaveData secondGame = ParsedDci(files.dci("MINIGAME"));
    secondGame.name = {'O', 'T', 'H', 'E', 'R'};
    const Case cases[] = {
        {"name taken", ParsedDci(files.dci("LOCKED")),
         "A save named LOCKED is already on the card."},
        {"no room", big, "The save needs 200 blocks; the card has 181 free."},
        {"second game", secondGame,
         "The card already holds a game save, MINIGAME; it can hold only one."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vmufs::ChangeResult result = card.ImportSave(c.save, false);
        EXPECT_FALSE(result.done);
        EXPECT_EQ(result.refusal, c.refusal);
        // A refused import must leave the whole image untouched, FAT and directory included, and
        // not merely the list of saves.
        EXPECT_TRUE(card.Image(ByteOrder::Flash) == before);
        EXPECT_EQ(card.saves().size(), 4u);
    }

    // Replacing is asked for: the old save goes, the new one takes its name.
    vmufs::SaveData newer = ParsedDci(files.dci("LOCKED"));
    // One flipped byte sets the new contents apart from the old, so the comparison below fails if
    // the replaced save's data were kept.
    newer.bytes[300] ^= 0xFF;
    newer.copyProtected = false;
    ASSERT_TRUE(card.ImportSave(newer, true).done);
    EXPECT_EQ(card.saves().size(), 4u);
    EXPECT_FALSE(card.Find("LOCKED")->copyProtected);
    EXPECT_TRUE(card.SaveBytes(*card.Find("LOCKED")) == newer.bytes);
    // And a game replaced by a new version of itself.
    EXPECT_TRUE(card.ImportSave(ParsedDci(files.dci("MINIGAME")), true).done);

    // A game needs blocks 0 onwards.
    CardBuilder lowBlocks;
    SavePlan low = DataSave("LOW", 1);
    // One block cannot hold an icon: the header's 128 bytes and an icon's 512 make 640, more than
    // 512.
    low.icons = 0;
    low.at = {1};
    lowBlocks.Add(low);
    Card blocked = Card::Read(lowBlocks.image());
    // 199 blocks are free, so room is not what is lacking. A game cannot move elsewhere, and one
    // used block in its range is enough to refuse it; the message names that block.
    EXPECT_EQ(blocked.ImportSave(ParsedDci(files.dci("MINIGAME")), false).refusal,
              "A game save needs blocks 0 to 3 free; block 1 is in use.");
}

TEST(CardChanges, AFullCardTakesNothingMore) {
    CardBuilder built;
    // The game takes blocks 0-99 and the twenty data saves of five blocks take the other 100, so
    // the two regions meet without a gap. A full card is a valid one and passes.
    built.Add(Game("GAME", 100));
    for (int i = 0; i < 20; ++i) {
        built.Add(DataSave("DATA" + std::to_string(i), 5, static_cast<std::uint8_t>(i)));
    }
    Card card = Card::Read(built.image());
    EXPECT_TRUE(card.Passes());
    EXPECT_EQ(card.freeBlocks(), 0u);
    EXPECT_EQ(card.saves().size(), 21u);
    EXPECT_EQ(card.ImportSave(ParsedDci(SeveralSaves().dci("LOCKED")), false).refusal,
              "The save needs 2 blocks; the card has 0 free.");
}

TEST(CardChanges, RemovalFreesTheChainAndTheEntry) {
    Card card = Card::Read(SeveralSaves().image(true), ByteOrder::Reversed);
    ASSERT_TRUE(card.RemoveSave("SCATTERED").done);
    EXPECT_EQ(card.Find("SCATTERED"), nullptr);
    EXPECT_EQ(card.freeBlocks(), 200u - 4 - 10 - 2);
    EXPECT_TRUE(card.Passes());
    EXPECT_EQ(card.order(), ByteOrder::Reversed);
    // Its blocks are free for the next save, which goes where the console puts it.
    ASSERT_TRUE(card.ImportSave(ParsedDci(SeveralSaves().dci("SCATTERED")), false).done);
    // Blocks 199 to 188 are taken by the two other data saves, so the three highest free ones
    // follow, downwards. The old blocks 10, 150 and 5 are not sought out again.
    EXPECT_EQ(card.Find("SCATTERED")->chain, (std::vector<unsigned>{187, 186, 185}));

    EXPECT_EQ(card.RemoveSave("NOSUCH").refusal, "The card holds no save named NOSUCH.");
}

TEST(SaveFiles, FilesThatAreNotSaves) {
    const CardBuilder files = SeveralSaves();
    std::vector<std::uint8_t> truncated = files.dci("LOCKED");
    // The file was the 32-byte entry and two blocks of 512 bytes. One byte less leaves 1023 after
    // the entry, which no longer agrees with the entry's block count.
    truncated.pop_back();
    std::vector<std::uint8_t> notAnEntry = files.dci("LOCKED");
    notAnEntry[0] = 0x00;
    const vmufs::DateTime now{2025, 1, 2, 3, 4, 5};
    EXPECT_EQ(vmufs::ParseDci(truncated).error,
              "Its entry gives 2 blocks, but 1023 bytes follow it.");
    EXPECT_EQ(vmufs::ParseDci(notAnEntry).error,
              "The file does not begin with the directory entry of a save.");
    EXPECT_EQ(vmufs::ParseDci(std::vector<std::uint8_t>(31)).error,
              "The file is shorter than a directory entry.");
    const std::vector<std::uint8_t> vms = files.saveBytes("LOCKED");
    std::vector<std::uint8_t> vmi = files.vmi("LOCKED", "LOCKED");
    // The size is a little-endian number at 0x68, so a 6 in its second byte stands for 6 * 256 =
    // 1536.
    vmi[0x69] = 6;  // 1536 bytes
    EXPECT_EQ(vmufs::ParseVms(vms, std::span(vmi), "x", now).error,
              "The .vmi file gives 1536 bytes (3 blocks), but the .vms file holds 1024 (2 "
              "blocks).");
    // Neither header place holds a header.
    std::vector<std::uint8_t> noHeader = vms;
    // One control byte is put into the text of each place where a header may stand, at the start
    // and at byte 512. That is enough for neither to be taken as a header, and the type of the
    // save can then not be told.
    noHeader[0x10] = 0x01;
    noHeader[512 + 3] = 0x07;
    EXPECT_EQ(vmufs::ParseVms(noHeader, std::nullopt, "x", now).error,
              "Without its .vmi, the .vms file must hold a save header at its start (data) or at "
              "byte 512 (a game); it holds neither.");
    EXPECT_EQ(vmufs::ParseVms({}, std::nullopt, "x", now).error, "The .vms file is empty.");

    // Without a .vmi: a data save named after its file, dated now, padded to whole blocks.
    const vmufs::ParsedSave plain =
        vmufs::ParseVms(std::span(vms).first(700), std::nullopt, "my save.vms-long", now);
    ASSERT_TRUE(plain.save);
    // A directory name holds 12 characters: the space becomes an underscore and the rest of the
    // file name is cut off.
    EXPECT_EQ(std::string(plain.save->name.begin(), plain.save->name.end()), "my_save.vms-");
    EXPECT_EQ(plain.save->type, SaveType::Data);
    // 700 bytes need two blocks, so the save is filled up to 1024.
    EXPECT_EQ(plain.save->bytes.size(), 1024u);
    EXPECT_EQ(vmufs::DecodeBcdTime(plain.save->created), now);
}

// Public tools give a .vmi's size as the save's bytes (header, icons, eye-catch, data), not
// whole blocks; a .vms without .vmi is a game when its header is in its second block.
TEST(SaveFiles, VmsFilesAsOtherToolsWriteThem) {
    const CardBuilder files = SeveralSaves();
    const vmufs::DateTime now{2025, 1, 2, 3, 4, 5};
    Card card = Card::Read(CardBuilder().image());

    // SONICADV_SYS: its header gives 3 icons, no eye-catch and the data bytes after them.
    const std::vector<std::uint8_t> sonic = files.saveBytes("SONICADV_SYS");
    std::vector<std::uint8_t> vmi = files.vmi("SONICADV_SYS", "SONICADV");
    // The header's data length, low byte first, read from three of its bytes.
    const std::uint32_t dataBytes = sonic[0x48] | sonic[0x49] << 8 | sonic[0x4A] << 16;
    const std::uint32_t bytes = 0x80 + 3 * 512 + dataBytes;
    // Guards the test itself: if the save's bytes happened to fill whole blocks, this .vmi would
    // give the same size as the usual kind and the test would show nothing.
    ASSERT_NE(bytes % 512, 0u);
    Put16(vmi.data() + 0x68, bytes & 0xFFFF);
    Put16(vmi.data() + 0x6A, bytes >> 16);
    for (const std::size_t length : {sonic.size(), std::size_t{bytes}}) {
        SCOPED_TRACE(length);  // the .vms whole, or cut to the save's bytes
        const vmufs::ParsedSave parsed =
            vmufs::ParseVms(std::span(sonic).first(length), std::span(vmi), "ignored", now);
        ASSERT_TRUE(parsed.save) << parsed.error;
        // Both lengths must give the same ten blocks, so the shorter file is padded back to its
        // full size of 5120 bytes.
        EXPECT_TRUE(parsed.save->bytes == sonic);
        EXPECT_EQ(vmufs::DecodeText(parsed.save->name), "SONICADV_SYS");
    }

    // A game without its .vmi goes in as a game, at block 0.
    const vmufs::ParsedSave game =
        vmufs::ParseVms(files.saveBytes("MINIGAME"), std::nullopt, "MINIGAME", now);
    ASSERT_TRUE(game.save) << game.error;
    EXPECT_EQ(game.save->type, SaveType::Game);
    ASSERT_TRUE(card.ImportSave(*game.save, false).done);
    EXPECT_EQ(card.Find("MINIGAME")->type, SaveType::Game);
    EXPECT_EQ(card.Find("MINIGAME")->firstBlock, 0u);
    EXPECT_TRUE(card.Passes());
    // Data without its .vmi goes in as data; so does the card's icon file, which has no save
    // header.
    const vmufs::ParsedSave data =
        vmufs::ParseVms(files.saveBytes("LOCKED"), std::nullopt, "LOCKED", now);
    ASSERT_TRUE(data.save);
    EXPECT_EQ(data.save->type, SaveType::Data);
    CardBuilder icon;
    icon.AddIconFile();
    const vmufs::ParsedSave iconFile =
        vmufs::ParseVms(icon.saveBytes("ICONDATA_VMS"), std::nullopt, "ICONDATA_VMS", now);
    ASSERT_TRUE(iconFile.save) << iconFile.error;
    // The card already holds the game imported above, so this also shows that the icon file goes
    // in beside another save.
    ASSERT_TRUE(card.ImportSave(*iconFile.save, false).done);
    EXPECT_TRUE(card.icon());
}

TEST(SaveFiles, ResourceNamesOfExportedPairs) {
    EXPECT_TRUE(vmufs::IsResourceName("SONICADV"));
    EXPECT_TRUE(vmufs::IsResourceName("a-b_9"));
    // Nine characters, one more than a resource name may have.
    EXPECT_FALSE(vmufs::IsResourceName("SONICADV1"));
    EXPECT_FALSE(vmufs::IsResourceName(""));
    EXPECT_FALSE(vmufs::IsResourceName("A.B"));
    // A save's name is made to fit the rule above: cut to eight characters, with a character that
    // is not allowed replaced by an underscore, and SAVE when there is nothing to start from.
    EXPECT_EQ(vmufs::ResourceNameFor("SONICADV_SYS"), "SONICADV");
    EXPECT_EQ(vmufs::ResourceNameFor("A.B"), "A_B");
    EXPECT_EQ(vmufs::ResourceNameFor(""), "SAVE");
}

TEST(Text, ShiftJisWithReplacementsAndDates) {
    const std::string invalid = "AB\xA0\x83";  // 0xA0 is not Shift-JIS; 0x83 is cut off
    const std::vector<std::uint8_t> field(invalid.begin(), invalid.end());
    // Each of the two bytes gives its own U+FFFD, and the letters before them are kept. The lone
    // lead byte at the end must not make the decoder read past the field.
    EXPECT_EQ(vmufs::DecodeText(field), "AB\xEF\xBF\xBD\xEF\xBF\xBD");
    // The backslash and the tilde must stay ASCII. The spaces at the end are padding and are
    // dropped, while the one between the characters stays.
    const std::string padded = "C:\\ ~  ";
    EXPECT_EQ(vmufs::DecodeText(std::vector<std::uint8_t>(padded.begin(), padded.end())), "C:\\ ~");

    // Here the month byte is 0x1A, whose low digit is no decimal digit. The date after it is all
    // valid BCD but names 29 February 2023, and 2023 is not a leap year.
    const std::uint8_t notBcd[8] = {0x20, 0x24, 0x1A, 0x01, 0, 0, 0, 0};
    const std::uint8_t noSuchDay[8] = {0x20, 0x23, 0x02, 0x29, 0, 0, 0, 0};
    EXPECT_FALSE(vmufs::DecodeBcdTime(notBcd));
    EXPECT_FALSE(vmufs::DecodeBcdTime(noSuchDay));
    // The last byte is worked out from the date: the day of the week counted from Monday as 0, so
    // Friday 15 March 2024 gives 4.
    EXPECT_EQ(vmufs::EncodeBcdTime({2024, 3, 15, 12, 34, 56}),
              (vmufs::BcdTime{0x20, 0x24, 0x03, 0x15, 0x12, 0x34, 0x56, 0x04}));
}

}  // namespace
