// What a card's check finds: each inconsistency with its kind, in plain words.
#pragma once

#include <optional>
#include <string>

namespace vmufs {

enum class ProblemKind {
    Unformatted,  // no format mark in the root block
    ByteOrder,    // the image's byte order is not the one its file's name calls for
    Layout,       // the root block describes another layout, or the image is not a card's size
    Directory,    // an entry that cannot be right: its type, first block, size or name
    Chain,        // a save's chain of blocks loops, runs off, ends early or runs long
    SharedBlock,  // two saves claim the same block
    Fat,          // the FAT disagrees with what the saves and system files use
    Header,       // a save's header does not fit the save
    Crc,          // a data save's CRC does not match (a warning: some games leave it unset)
    Date,         // a date in a form other tools write but the console does not (a warning)
};

// "unformatted", "byte-order", "layout", "directory", "chain", "shared-block", "fat",
// "header", "crc" or "date".
const char* ProblemKindName(ProblemKind kind);

struct Problem {
    ProblemKind kind;
    std::string message;
    std::optional<std::string> save;  // the save it concerns, by name
    // Something other tools make that is read as far as it is consistent (a warning), though
    // its kind is otherwise a fault.
    bool tolerated = false;

    // A warning leaves the card usable; every other problem fails its check.
    bool IsWarning() const {
        return tolerated || kind == ProblemKind::Crc || kind == ProblemKind::Date;
    }
};

}  // namespace vmufs
