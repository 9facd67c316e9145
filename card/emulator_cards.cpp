/*
 * Maps card file names to an emulator, slot and game, and converts the same three to and from the
 * names used in commands. Recognition picks a matcher by the kind of folder, since one file name
 * can mean different emulators in different places; each matcher checks the length and fixed parts
 * of the name before cutting out the slot. Letter case is ignored in fixed parts and slots, while
 * a game's name keeps its case. Everything works on the text alone, and no file is opened.
 */
#include "card/emulator_cards.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace card {

namespace {

// `EmulatorNamed` searches this list, so an emulator left out of it could not be named in a
// command.
constexpr std::array kEmulators{Emulator::Flycast, Emulator::RetroArch, Emulator::Redream,
                                Emulator::NullDc};

// nullDC numbers a card by its maple address: the port in the top two bits, the slot as bit 0
// or 1 ("vmu_data_port%02X.bin": 01 is A1, 02 A2, 41 B1, ..., C2 D2).
constexpr std::array<std::string_view, 8> kNullDcPorts{"01", "02", "41", "42",
                                                       "81", "82", "C1", "C2"};

// The casts matter: `std::tolower` is undefined for negative values, which a plain `char` above
// 127 can have.
bool SameText(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool StartsWith(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && SameText(text.substr(0, start.size()), start);
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && SameText(text.substr(text.size() - end.size()), end);
}

// "A1" to "D2", in either case; given back in capitals.
std::optional<std::string> PortSlot(std::string_view text) {
    if (text.size() != 2) return std::nullopt;
    const char port = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (port < 'A' || port > 'D' || (text[1] != '1' && text[1] != '2')) return std::nullopt;
    return std::string{port, text[1]};
}

std::optional<std::string> RedreamSlot(std::string_view text) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '3') return std::nullopt;
    return std::string(text);
}

// Redream's slots are one digit and the other emulators' are a port letter and a number, so a slot
// can only be checked once the emulator is known.
std::optional<std::string> SlotOf(Emulator emulator, std::string_view text) {
    return emulator == Emulator::Redream ? RedreamSlot(text) : PortSlot(text);
}

// "vmu_save_A1.bin", the shared cards of Flycast and of Flycast in RetroArch's system folder.
std::optional<std::string> SharedFlycastSlot(std::string_view name) {
    constexpr std::string_view kStart = "vmu_save_";
    if (!StartsWith(name, kStart) || !EndsWith(name, ".bin")) return std::nullopt;
    // "vmu_save_A1.bin" has 15 characters; less 9 in front and 4 behind, the 2 of "A1" remain. The
    // two fixed parts cannot overlap, so the subtraction does not wrap; "vmu_save_.bin" leaves an
    // empty text, which `PortSlot` turns down.
    return PortSlot(name.substr(kStart.size(), name.size() - kStart.size() - 4));
}

// "<game>_vmu_save_A1.bin": Flycast keeps a card per game for A1 alone.
std::optional<EmulatorCard> FlycastGameCard(std::string_view name) {
    constexpr std::string_view kEnd = "_vmu_save_A1.bin";
    // The name must be longer than the ending, so a file with no game in front is not taken for a
    // game's card. The 16 below is the length of `kEnd` and has to change with it.
    if (name.size() <= kEnd.size() || !EndsWith(name, kEnd)) return std::nullopt;
    return EmulatorCard{Emulator::Flycast, "A1", std::string(name.substr(0, name.size() - 16))};
}

// "<game>.A1.bin" in RetroArch's saves folder.
std::optional<EmulatorCard> RetroArchGameCard(std::string_view name) {
    // The ending ".A1.bin" takes 7 characters, and at least one must come before it. In
    // "Sonic.A1.bin" (12 characters) the dot is at 5, the slot at 6 and 7, and the game is the
    // first 5.
    if (name.size() <= 7 || !EndsWith(name, ".bin") || name[name.size() - 7] != '.') {
        return std::nullopt;
    }
    const std::optional<std::string> slot = PortSlot(name.substr(name.size() - 6, 2));
    if (!slot) return std::nullopt;
    return EmulatorCard{Emulator::RetroArch, *slot, std::string(name.substr(0, name.size() - 7))};
}

std::optional<EmulatorCard> RedreamCard(std::string_view name) {
    // The exact length leaves room for one character between "vmu" and ".bin", as in "vmu0.bin",
    // and that character must be a digit from 0 to 3.
    if (name.size() != 8 || !StartsWith(name, "vmu") || !EndsWith(name, ".bin")) {
        return std::nullopt;
    }
    const std::optional<std::string> slot = RedreamSlot(name.substr(3, 1));
    if (!slot) return std::nullopt;
    return EmulatorCard{Emulator::Redream, *slot, {}};
}

std::optional<EmulatorCard> NullDcCard(std::string_view name) {
    constexpr std::string_view kStart = "vmu_data_port";
    // The 6 is two characters of address and four of ".bin".
    if (name.size() != kStart.size() + 6 || !StartsWith(name, kStart) || !EndsWith(name, ".bin")) {
        return std::nullopt;
    }
    const std::string_view port = name.substr(kStart.size(), 2);
    for (std::size_t i = 0; i < kNullDcPorts.size(); ++i) {
        if (SameText(port, kNullDcPorts[i])) {
            // The order of `kNullDcPorts` carries the meaning: two entries per port, slot 1 before
            // slot 2. "41" is at index 2, so 2 / 2 = 1 gives 'B' and 2 % 2 = 0 gives '1'; "C2" at
            // index 7 gives 'D' and '2'.
            return EmulatorCard{
                Emulator::NullDc,
                std::string{static_cast<char>('A' + i / 2), static_cast<char>('1' + i % 2)},
                {}};
        }
    }
    return std::nullopt;
}

// Standalone Flycast and the RetroArch core name their shared cards alike, so the caller says
// which emulator the folder belongs to.
std::optional<EmulatorCard> FlycastCard(std::string_view name, Emulator emulator) {
    if (const std::optional<std::string> slot = SharedFlycastSlot(name)) {
        return EmulatorCard{emulator, *slot, {}};
    }
    return std::nullopt;
}

}  // namespace

const char* EmulatorName(Emulator emulator) {
    switch (emulator) {
        case Emulator::Flycast:
            return "flycast";
        case Emulator::RetroArch:
            return "retroarch";
        case Emulator::Redream:
            return "redream";
        case Emulator::NullDc:
            return "nulldc";
    }
    return "";
}

const char* EmulatorTitle(Emulator emulator) {
    switch (emulator) {
        case Emulator::Flycast:
            return "Flycast";
        case Emulator::RetroArch:
            return "Flycast in RetroArch";
        case Emulator::Redream:
            return "Redream";
        case Emulator::NullDc:
            return "nullDC";
    }
    return "";
}

std::optional<Emulator> EmulatorNamed(std::string_view name) {
    for (const Emulator emulator : kEmulators) {
        if (SameText(name, EmulatorName(emulator))) return emulator;
    }
    return std::nullopt;
}

// For `Any`, the switch falls out to the loop, which calls this function again with definite
// kinds; as `Any` is not among them, the recursion goes one level deep. `RetroArchSystem` is not
// tried because its names are the ones Flycast's kind already matches.
std::optional<EmulatorCard> RecognizeCardFile(std::string_view name, CardFolderKind kind) {
    switch (kind) {
        case CardFolderKind::Flycast:
            if (auto shared = FlycastCard(name, Emulator::Flycast)) return shared;
            return FlycastGameCard(name);
        case CardFolderKind::RetroArchSystem:
            return FlycastCard(name, Emulator::RetroArch);
        case CardFolderKind::RetroArchSaves:
            return RetroArchGameCard(name);
        case CardFolderKind::Redream:
            return RedreamCard(name);
        case CardFolderKind::NullDc:
            return NullDcCard(name);
        case CardFolderKind::Any:
            break;
    }
    // A folder of the player's: "vmu_save_A1.bin" is taken for standalone Flycast's.
    for (const CardFolderKind each : {CardFolderKind::Flycast, CardFolderKind::Redream,
                                      CardFolderKind::NullDc, CardFolderKind::RetroArchSaves}) {
        if (auto card = RecognizeCardFile(name, each)) return card;
    }
    return std::nullopt;
}

// Gives "flycast:GAME:A1" with a game and "flycast:A1" without, the forms `ParseSlotName` reads
// back.
std::string SlotName(const EmulatorCard& card) {
    std::string name = EmulatorName(card.emulator);
    if (!card.game.empty()) name += ":" + card.game;
    return name + ":" + card.slot;
}

// The two kinds of failure differ: an empty optional means the text is not a slot name at all, as
// with "C:/cards" where "C" is no emulator, while an error inside the result means the emulator
// was recognized but the rest was wrong.
std::optional<job::Result<EmulatorCard>> ParseSlotName(std::string_view name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::optional<Emulator> emulator = EmulatorNamed(name.substr(0, colon));
    if (!emulator) return std::nullopt;
    const std::string_view rest = name.substr(colon + 1);
    // The split is at the last colon, so a game may contain colons itself: "flycast:a:b:A1" gives
    // the game "a:b" and the slot "A1".
    const std::size_t last = rest.rfind(':');
    EmulatorCard card{*emulator, {}, {}};
    if (last != std::string_view::npos) card.game = rest.substr(0, last);
    const std::optional<std::string> slot =
        SlotOf(*emulator, last == std::string_view::npos ? rest : rest.substr(last + 1));
    const bool perGame = *emulator == Emulator::Flycast || *emulator == Emulator::RetroArch;
    // A second colon promises a game, so it is refused for emulators without cards per game
    // ("redream:x:0") and when the game is empty ("flycast::A1").
    if (!slot || (last != std::string_view::npos && (!perGame || card.game.empty()))) {
        return job::Result<EmulatorCard>(
            job::Error(job::ErrorKind::Refused,
                       std::string(name) + " names no card of " + EmulatorTitle(*emulator) + ": " +
                           (*emulator == Emulator::Redream ? "its cards are redream:0 to redream:3"
                            : perGame ? std::string("its cards are ") + EmulatorName(*emulator) +
                                            ":A1 to :D2, and :GAME:A1 for a game's own"
                                      : "its cards are nulldc:A1 to nulldc:D2")));
    }
    card.slot = *slot;
    return job::Result<EmulatorCard>(std::move(card));
}

}  // namespace card
