// Exit statuses of tessel: one for each kind of failure, so that scripts can tell them apart.
#pragma once

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;       // the converter refused or broke off a transfer
inline constexpr int kExitUsage = 2;        // the command line is wrong
inline constexpr int kExitNoConverter = 3;  // the converter (in the mode needed) did not appear
inline constexpr int kExitChecksum = 4;     // whole-image checksum of a flash, or a card block sum
inline constexpr int kExitProblems = 4;     // a card's file system has problems (vmu ls, check)
inline constexpr int kExitFile = 5;         // a file could not be read, created or written
inline constexpr int kExitNetwork = 6;      // the firmware server or its files could not be had
inline constexpr int kExitRefused = 7;      // a card file, or an export's target, refuses it
inline constexpr int kExitInterrupted = 130;  // Ctrl-C (or SIGTERM) stopped a transfer

// The list as `tessel --help` shows it.
inline constexpr char kExitStatusHelp[] =
    "Exit status:\n"
    "  0  success (flash: the converter's whole-image checksum matched)\n"
    "  1  the converter refused or broke off a transfer; vmu load: the card read back differs\n"
    "     from the file or could not be read back\n"
    "  2  the command line is wrong\n"
    "  3  no converter in the mode needed appeared within --wait\n"
    "  4  checksum mismatch: the whole image after flash, or a block sum of vmu save or ls (or\n"
    "     of vmu load's backup);\n"
    "     vmu ls, check, export, import, rm, copy: the card (or the save) has problems\n"
    "  5  file problem: a file cannot be read, created or written, or is unusable; vmu load:\n"
    "     the file fails its check (without --force) or the backup cannot be stored; flash\n"
    "     --cached, firmware list: the firmware store cannot be read or lacks the version\n"
    "  6  network problem: the firmware server cannot be reached or lacks its files\n"
    "  7  refused: no such save, no room or no free directory entry on the card, a save of\n"
    "     that name there (without --replace), a second game save, a card whose hidden\n"
    "     blocks are unlocked (import, rm), or a file already there (export, without\n"
    "     --overwrite); a card file that another program holds open for writing or that\n"
    "     changed since it was read, a card that holds saves (format, without --force)\n"
    "  130  interrupted (Ctrl-C, or SIGTERM): vmu save and ls stop at once (what was read\n"
    "     is kept in the partial file; the target is untouched); vmu load stops before the\n"
    "     write, or finishes a write already under way and ends before the read back; flash\n"
    "     sends nothing while it waits for the boot loader, and during the programming stops\n"
    "     between two packets, leaving the converter in its boot loader\n";

}  // namespace cli
