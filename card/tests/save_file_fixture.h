// What the save-file tests share: a fixture that saves cards into a folder of its own, and the
// word-reversed order of a card.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "card/save_file.h"
#include "card/tests/result_text.h"
#include "testing/work_folder.h"

namespace save_file_test {

namespace fs = std::filesystem;
using namespace card;
using card_test::Why;

inline std::vector<std::uint8_t> Reversed(std::vector<std::uint8_t> bytes) {
    Reorder(FileOrder::WordReversed, bytes);
    return bytes;
}

class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("savelink_file_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Saves `card` as a card read does, one payload at a time.
    void Save(const std::vector<std::uint8_t>& card, const fs::path& chosen) {
        const fs::path target = SaveFilePath(chosen);
        auto file = SaveFile::Create(target);
        ASSERT_TRUE(file) << Why(file);
        for (std::size_t at = 0; at < card.size();) {
            const std::size_t length = (at % kBlockBytes) == 480 ? 32 : 60;
            ASSERT_TRUE((*file)->Append(std::span(card).subspan(at, length)));
            at += length;
        }
        ASSERT_TRUE((*file)->Commit());
    }

    fs::path dir_;
};

}  // namespace save_file_test
