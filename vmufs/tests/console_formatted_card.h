// The system area (blocks 241 to 255: directory, FAT, root block) of a console-formatted card, in
// flash order: Flycast's built-in blank card, the zlib stream vmu_default in
// core/hw/maple/maple_devs.cpp of https://github.com/flyinghead/flycast (commit 7fcd6976f).
// Every run of 32 bytes that is not all zero, as BLOCK OFFSET(hex) BYTES(hex); every byte not
// listed is 0. The card was formatted 1998-11-27 00:00:59, a Friday (root block 0x30 to 0x37).
// Made by python3, in a folder holding that maple_devs.cpp:
//   import re, zlib
//   text = open("maple_devs.cpp").read()
//   array = text[text.index("u8 vmu_default[]"):]
//   array = array[array.index("{") + 1:array.index("};")]
//   card = zlib.decompress(bytes(int(x, 16) for x in re.findall(r"0x([0-9a-fA-F]{2})", array)))
//   for block in range(241, 256):
//       for offset in range(0, 512, 32):
//           run = card[block * 512 + offset:][:32]
//           if any(run): print(block, "%03X" % offset, run.hex().upper())
#pragma once

#include <array>
#include <cstdint>
#include <sstream>
#include <string>

// One line per run: block, offset and bytes in hexadecimal.
inline constexpr char kConsoleFormattedSystemArea[] = R"(
254 000 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 020 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 040 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 060 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 080 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 0A0 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 0C0 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 0E0 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 100 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 120 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 140 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 160 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 180 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 1A0 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 1C0 FCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFFFCFF
254 1E0 FCFFFAFFF100F200F300F400F500F600F700F800F900FA00FB00FC00FAFFFAFF
255 000 5555555555555555555555555555555501FFFFFF640000000000000000000000
255 020 0000000000000000000000000000000019981127000059040000000000000000
255 040 FF000000FF00FE000100FD000D000500C8001F00000080000000000000000000
)";

// The whole card of the fixture: its system area, every other byte 0.
inline std::array<std::uint8_t, 131072> ConsoleFormattedCard() {
    std::array<std::uint8_t, 131072> card{};
    std::istringstream lines(kConsoleFormattedSystemArea);
    unsigned block = 0;
    std::string offset;
    std::string bytes;
    while (lines >> block >> offset >> bytes) {
        std::size_t at = block * 512 + std::stoul(offset, nullptr, 16);
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            card[at++] = static_cast<std::uint8_t>(std::stoul(bytes.substr(i, 2), nullptr, 16));
        }
    }
    return card;
}
