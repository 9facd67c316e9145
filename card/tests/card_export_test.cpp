// Exports of several saves: the collision rule that keeps their files apart on file systems that
// ignore case, and the plan of what an export writes, finds in its way and keeps.
#include "card/card_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "card/card_file.h"
#include "card/tests/result_text.h"
#include "testing/card_builder.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace card;
using card_test::Why;

// A file name given as UTF-8 text, in `folder`.
fs::path In(const fs::path& folder, const std::string& name) {
    return folder / fs::path(std::u8string(name.begin(), name.end()));
}

std::string NameOf(const fs::path& file) {
    const std::u8string name = file.filename().u8string();
    return {name.begin(), name.end()};
}

// Names that Windows' and macOS's file systems take for one file, and names they keep apart:
// each row's files must come out distinct there, so that no save of an export replaces another.
// Compared with case, the rows of names that differ in case only would keep both names.
TEST(ExportNamesTest, NamesThatDifferOnlyInCaseGoToDistinctFiles) {
    const struct {
        const char* why;
        std::vector<std::string> chosen;
        std::vector<std::string> files;
    } cases[] = {
        {"two .dci files", {"Save.dci", "SAVE.dci"}, {"Save.dci", "SAVE-2.dci"}},
        {"two .vms/.vmi pairs", {"save.vms", "SAVE.vms"}, {"save.vms", "SAVE-2.vms"}},
        {"the extension's case too", {"Save.VMS", "save.vms"}, {"Save.VMS", "save-2.vms"}},
        {"three at once", {"A.dci", "A.dci", "a.DCI"}, {"A.dci", "A-2.dci", "a-3.DCI"}},
        {"Latin-1 letters", {"ÄRGER.dci", "ärger.dci"}, {"ÄRGER.dci", "ärger-2.dci"}},
        {"Latin Extended-A letters", {"ŁÓDŹ.dci", "łódź.dci"}, {"ŁÓDŹ.dci", "łódź-2.dci"}},
        {"Greek, with a final sigma", {"ΟΔΟΣ.dci", "οδος.dci"}, {"ΟΔΟΣ.dci", "οδος-2.dci"}},
        {"Cyrillic", {"ЁЖИК.dci", "ёжик.dci"}, {"ЁЖИК.dci", "ёжик-2.dci"}},
        {"full-width Latin", {"Ｓａｖｅ.dci", "ＳＡＶＥ.dci"}, {"Ｓａｖｅ.dci", "ＳＡＶＥ-2.dci"}},
        // Kept apart by those file systems too.
        {"a .dci beside a .vms", {"Save.dci", "SAVE.vms"}, {"Save.dci", "SAVE.vms"}},
        {"sharp s and SS", {"Straße.dci", "STRASSE.dci"}, {"Straße.dci", "STRASSE.dci"}},
        {"dotted capital I", {"İ.dci", "i.dci"}, {"İ.dci", "i.dci"}},
    };
    const fs::path folder = "exports";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<fs::path> chosen;
        for (const std::string& name : c.chosen) chosen.push_back(In(folder, name));
        std::vector<std::string> files;
        for (const fs::path& file : DistinctExportFiles(chosen)) files.push_back(NameOf(file));
        EXPECT_EQ(files, c.files);
    }
}

// On the disk: two saves exported to names that differ in case only are two files, each with
// its own save, here and on a file system that ignores case.
TEST(ExportNamesTest, SavesExportedToNamesOfOneCaseAreTwoFiles) {
    const WorkFolder folder;
    cardtest::CardBuilder built;
    built.Add(cardtest::DataSave("FIRST", 2, 1)).Add(cardtest::DataSave("SECOND", 3, 2));
    const vmufs::Card card = vmufs::Card::Read(built.image(), vmufs::ByteOrder::Flash);
    ASSERT_EQ(card.saves().size(), 2u);
    for (const char* extension : {".dci", ".vms"}) {
        SCOPED_TRACE(extension);
        const ExportPlan plan({folder.path() / (std::string("Save") + extension),
                               folder.path() / (std::string("SAVE") + extension)});
        ASSERT_TRUE(plan.InTheWay().empty());
        for (std::size_t i = 0; i < 2; ++i) {
            const job::Result<job::Done> exported = ExportSaveFile(
                card, card.saves()[i], plan.targets()[i].file, plan.targets()[i].existing);
            ASSERT_TRUE(exported) << Why(exported);
        }
        for (std::size_t i = 0; i < 2; ++i) {
            const fs::path file = plan.targets()[i].file;
            const std::string name = card.saves()[i].name;
            EXPECT_EQ(ReadBytes(file),
                      extension == std::string(".dci") ? built.dci(name) : built.saveBytes(name))
                << file;
        }
    }
}

// What an export plans for the files already in its way, and what it says it did.
TEST(ExportPlanTest, FilesInTheWayAreReplacedOnlyWhenThePlayerSaysSo) {
    const WorkFolder work;
    const fs::path& folder = work.path();
    WriteBytes(folder / "A_B.dci", {1});
    WriteBytes(folder / "PSO.vms", {2});
    WriteBytes(folder / "PSO.vmi", {3});
    WriteBytes(folder / "RACE.vmi", {4});
    const std::string in = " in " + folder.string() + ".";
    const struct {
        const char* why;
        std::vector<std::string> chosen;
        std::vector<std::vector<std::string>> inTheWay;  // by target
        std::vector<bool> replace;                       // the answers, for those in the way
        std::string questions;                           // asked for those in the way
        std::string said;                                // once the export is done
    } cases[] = {
        {"nothing in the way",
         {"NEW.dci", "OTHER.vms"},
         {{}, {}},
         {},
         "",
         "Exported 2 saves to " + folder.string() + "."},
        {"a .dci and a pair in the way, one replaced",
         {"A_B.dci", "PSO.vms", "NEW.dci"},
         {{"A_B.dci"}, {"PSO.vms", "PSO.vmi"}, {}},
         {true, false},
         "A_B.dci already exists" + in + " Replace it?|PSO.vms and PSO.vmi already exist" + in +
             " Replace them?",
         "Exported 2 saves to " + folder.string() + ". 1 not exported: the files there are kept."},
        {"only the .vmi of a pair in the way",
         {"RACE.vms"},
         {{"RACE.vmi"}},
         {true},
         "RACE.vmi already exists" + in + " Replace it?",
         "Exported 1 save to " + folder.string() + " as RACE.vms and RACE.vmi."},
        {"every file kept",
         {"A_B.dci"},
         {{"A_B.dci"}},
         {false},
         "A_B.dci already exists" + in + " Replace it?",
         "Nothing was exported; the files there are kept."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<fs::path> chosen;
        for (const std::string& name : c.chosen) chosen.push_back(folder / name);
        ExportPlan plan(chosen);
        ASSERT_EQ(plan.targets().size(), c.inTheWay.size());
        for (std::size_t i = 0; i < c.inTheWay.size(); ++i) {
            std::vector<std::string> names;
            for (const fs::path& file : plan.targets()[i].inTheWay) names.push_back(NameOf(file));
            EXPECT_EQ(names, c.inTheWay[i]) << i;
        }
        ASSERT_EQ(plan.InTheWay().size(), c.replace.size());
        std::string questions;
        for (std::size_t k = 0; k < c.replace.size(); ++k) {
            const std::size_t index = plan.InTheWay()[k];
            questions += (k == 0 ? "" : "|") + ReplaceQuestion(plan.targets()[index]);
            plan.Decide(index, c.replace[k]);
            EXPECT_EQ(plan.targets()[index].existing,
                      c.replace[k] ? ExistingFiles::Replace : ExistingFiles::Keep);
            EXPECT_EQ(plan.targets()[index].skipped, !c.replace[k]);
        }
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(ExportedText(plan), c.said);
    }
}

}  // namespace
