#include "card/staged_file.h"

namespace fs = std::filesystem;

StagedFile::~StagedFile() {
    closeFile();
    if (!staged_.empty()) removeFile();
}

fs::path StagedFile::keep(const std::function<fs::path(unsigned)>& name) {
    closeFile();
    if (staged_.empty()) return {};
    if (written_ == 0) {
        removeFile();
        staged_.clear();
        return {};
    }
    fs::path kept = staged_;
    for (unsigned n = 1; n <= kMaxTries; ++n) {
        const Move move = moveUnlessTaken(name(n));
        if (move == Move::Done) {
            kept = name(n);
            break;
        }
        if (move == Move::Failed) break;  // the data stays under its own name
    }
    staged_.clear();
    return kept;
}
