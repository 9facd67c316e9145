/*
 * Ends a staged file that was not put in place: Keep moves written data to a free name, and the
 * destructor deletes what nobody kept.
 */
#include "card/staged_file.h"

namespace fs = std::filesystem;

namespace card {

StagedFile::~StagedFile() {
    CloseFile();
    if (!staged_.empty()) RemoveFile();
}

fs::path StagedFile::Keep(const std::function<fs::path(unsigned)>& name) {
    CloseFile();
    if (staged_.empty()) return {};
    if (written_ == 0) {
        RemoveFile();
        staged_.clear();
        return {};
    }
    // Remains the answer when all names are taken or a move fails.
    fs::path kept = staged_;
    for (unsigned n = 1; n <= kMaxTries; ++n) {
        const Move move = MoveUnlessTaken(name(n));
        if (move == Move::Done) {
            kept = name(n);
            break;
        }
        if (move == Move::Failed) break;  // the data stays under its own name
    }
    // Emptied so that the destructor spares the kept file.
    staged_.clear();
    return kept;
}

}  // namespace card
