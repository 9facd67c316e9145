// The firmware store on a real folder: what it keeps of a download, the newest five versions,
// names that never leave the store, entries it cannot trust, a store folder that must not be
// used, and two writers at once.
#include "firmware/download/firmware_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/hex_builder.h"
#include "testing/test_platform.h"
#include "testing/work_folder.h"

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

using namespace firmware;

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Whole seconds from a fixed start, so that a date read back can be compared for equality: Day(3)
// is 259,200 seconds after Day(0).
system_clock::time_point Day(int day) {
    return system_clock::time_point(std::chrono::seconds(1'700'000'000LL + day * 86'400LL));
}

// Keeps the order of the listing, so comparing with a vector checks the sorting as well as the
// contents.
std::vector<std::string> Versions(const StoreListing& listing) {
    std::vector<std::string> versions;
    for (const StoredFirmware& stored : listing.entries) {
        versions.push_back(stored.firmware.info.version);
    }
    return versions;
}

// Folders a writer left behind (their names start with '.').
int WriterFolders(const fs::path& store) {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(store)) {
        if (entry.path().filename().string().starts_with('.')) ++count;
    }
    return count;
}

class FirmwareStoreTest : public ::testing::Test {
protected:
    // The members below are initialised before this body runs, so hex_ already has its path.
    FirmwareStoreTest() { WriteText(hex_, HexFileOf(PatternImage(1000))); }
    // A download of `version` as the server sent it.
    std::optional<std::string> Add(const std::string& version, int day) const {
        return store_.Add(version + ",0x1234,fw.hex\r\n", hex_, Day(day));
    }

    // Declared first because hex_ and root_ are built from its path. Only the path of root_ is set
    // here; the folders come into being with the first Add.
    WorkFolder folder_;
    const fs::path hex_ = folder_.path() / "tmp.hex";
    const fs::path root_ = folder_.path() / "cache" / "tessel" / "firmware";
    const FirmwareStore store_{root_};
};

TEST_F(FirmwareStoreTest, KeepsTheLineAndTheFirmwareAsFetchedWithTheDate) {
    ASSERT_FALSE(store_.List().problem) << "a store not made yet is empty";
    ASSERT_EQ(Add("V1.05", 3), std::nullopt);

    const StoreListing listing = store_.List();
    ASSERT_FALSE(listing.problem) << *listing.problem;
    ASSERT_EQ(listing.entries.size(), 1u);
    const StoredFirmware& stored = listing.entries[0];
    EXPECT_EQ(stored.entry, root_ / "V1.05");
    EXPECT_EQ(stored.downloaded, Day(3));
    EXPECT_EQ(stored.firmware.info.version, "V1.05");
    EXPECT_EQ(stored.firmware.info.checksum, 0x1234u);
    EXPECT_EQ(ReadText(stored.entry / "info.txt"), "V1.05,0x1234,fw.hex\r\n");
    EXPECT_EQ(ReadText(stored.firmware.hexFile), ReadText(hex_));
    EXPECT_TRUE(listing.skipped.empty());
    EXPECT_EQ(WriterFolders(root_), 0);
}

TEST_F(FirmwareStoreTest, TheNewestFiveVersionsStayAndALaterDownloadReplacesItsVersion) {
    if (const std::optional<std::string> why = NoSymbolicLinksOrFolderTimes()) GTEST_SKIP() << *why;
    // Seven versions on seven days: V1.01 and V1.02, the oldest, drop out, and the rest are listed
    // newest first.
    for (int day = 1; day <= 7; ++day)
        ASSERT_EQ(Add("V1.0" + std::to_string(day), day), std::nullopt);
    EXPECT_EQ(Versions(store_.List()),
              (std::vector<std::string>{"V1.07", "V1.06", "V1.05", "V1.04", "V1.03"}));
    // V1.04 is still held from day 4. Storing it again moves it to the front with day 8 and pushes
    // nothing out, since the count stays five.
    ASSERT_EQ(Add("V1.04", 8), std::nullopt);
    const StoreListing listing = store_.List();
    EXPECT_EQ(Versions(listing),
              (std::vector<std::string>{"V1.04", "V1.07", "V1.06", "V1.05", "V1.03"}));
    EXPECT_EQ(listing.entries[0].downloaded, Day(8));

    // What a writer that was cut off left behind goes once it is old; a writer's fresh folder
    // stays.
    fs::create_directory(root_ / ".partial-old");
    fs::create_directory(root_ / ".partial-new");
    // Two hours back is past the age at which Prune clears a leftover; .partial-new keeps the time
    // at which it was just made.
    fs::last_write_time(root_ / ".partial-old",
                        fs::file_time_type::clock::now() - std::chrono::hours(2));
    store_.Prune();
    EXPECT_FALSE(fs::exists(root_ / ".partial-old"));
    EXPECT_TRUE(fs::exists(root_ / ".partial-new"));
}

TEST_F(FirmwareStoreTest, EntryNamesNeverLeaveTheStore) {
    // "V1/" and "V1%2F" belong together: if the slash became %2F while a percent sign stayed as it
    // is, both would get the same name.
    const std::string versions[] = {"V1/../../x", "V..", "V1.", "V1\\..\\x", "V1%2F", "V1/"};
    std::set<std::string> names;
    for (const std::string& version : versions) {
        const std::string name = StoreEntryName(version);
        SCOPED_TRACE(version + " -> " + name);
        EXPECT_EQ(name.find_first_of("/\\"), std::string::npos);
        EXPECT_FALSE(name.ends_with('.'));
        // insert reports false for a name already in the set, which is how a collision shows.
        EXPECT_TRUE(names.insert(name).second) << "two versions share a folder";
    }
    // The leading dot is escaped because names that begin with one mark writers' folders, which
    // Prune clears away once they are old.
    EXPECT_EQ(StoreEntryName(".hidden"), "%2Ehidden");

    ASSERT_EQ(Add("V1/../../x", 1), std::nullopt);
    const StoreListing listing = store_.List();
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].entry.parent_path(), root_);
    // The version comes from the stored line, so it reads as written although the folder's name is
    // escaped.
    EXPECT_EQ(listing.entries[0].firmware.info.version, "V1/../../x");
    EXPECT_FALSE(fs::exists(folder_.path() / "cache" / "x"));
}

TEST_F(FirmwareStoreTest, EntriesThatCannotBeTrustedArePassedOverAndLeftAlone) {
    if (const std::optional<std::string> why = NoSymbolicLinksOrFolderTimes()) GTEST_SKIP() << *why;
    ASSERT_EQ(Add("V1.00", 1), std::nullopt);
    // Each a copy of the good entry, then spoilt.
    struct Spoilt {
        // The entry's folder under the store. `spoil` is given that folder's path, and `reason` is
        // a fragment that the listing's explanation must contain.
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* reason;
    };
    const fs::path outside = folder_.path() / "outside.hex";
    // A valid image, so the entry that links to it can be refused only for being a link, not for
    // its content.
    WriteText(outside, HexFileOf(PatternImage(16)));
    const Spoilt spoilt[] = {
        {"V2.00", [](const fs::path& e) { WriteText(e / "firmware.hex", ":02000000AZ1100\n"); },
         "line 1"},
        {"V3.00", [](const fs::path& e) { fs::resize_file(e / "firmware.hex", 9 << 20); },
         "larger than 8 MiB"},
        {"V4.00",
         [&outside](const fs::path& e) {
             // create_symlink fails on a name that is taken, so the copied file has to go first.
             fs::remove(e / "firmware.hex");
             fs::create_symlink(outside, e / "firmware.hex");
         },
         "not a plain file"},
        {"V5.00", [](const fs::path& e) { WriteText(e / "info.txt", "V5.00,0x1234,fw\x1b.hex\n"); },
         "control characters"},
        {"V6.00", [](const fs::path& e) { WriteText(e / "info.txt", "V6.00,fw.hex\n"); },
         "no checksum"},
        {"V7.00", [](const fs::path&) {}, "another version"},  // holds V1.00's line
        {"V8.00", [](const fs::path& e) { fs::remove(e / "downloaded"); }, "download date"},
        {"V9.00", [](const fs::path& e) { WriteText(e / "downloaded", "soon\n"); },
         "download date"},
    };
    for (const Spoilt& s : spoilt) {
        const fs::path entry = root_ / s.name;
        fs::copy(root_ / "V1.00", entry, fs::copy_options::recursive);
        // The copy still carries V1.00's line. Every other entry gets a line that matches its
        // folder, so that the fault under test is the only one; V7.00 keeps the wrong line because
        // that is its fault.
        if (std::string(s.name) != "V7.00") {
            WriteText(entry / "info.txt", std::string(s.name) + ",0x1234,fw.hex\n");
        }
        // Comes after the line is written, since V5.00 and V6.00 spoil info.txt itself.
        s.spoil(entry);
    }
    // The link leads to a good entry, so only its being a link can get it skipped.
    fs::create_directory_symlink(root_ / "V1.00", root_ / "V1.01");
    WriteText(root_ / "notes.txt", "not an entry");

    const StoreListing listing = store_.List();
    EXPECT_EQ(Versions(listing), std::vector<std::string>{"V1.00"});
    std::map<std::string, std::string> skipped;
    // Looked up by name below; a name that was not skipped gives an empty string there, in which
    // no reason is found, so the expectation fails.
    for (const auto& s : listing.skipped) skipped[s.name] = s.reason;
    for (const Spoilt& s : spoilt) {
        EXPECT_NE(skipped[s.name].find(s.reason), std::string::npos)
            << s.name << ": " << skipped[s.name];
    }
    EXPECT_EQ(skipped["V1.01"], "a symbolic link");
    EXPECT_EQ(skipped["notes.txt"], "not a folder");

    // Pruning to one version removes none of what it does not trust.
    store_.Prune(1);
    for (const Spoilt& s : spoilt) EXPECT_TRUE(fs::exists(root_ / s.name)) << s.name;
    // Removing through V4.00's link would have taken this file, which lies outside the store.
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(FirmwareStoreTest, DownloadsThatCannotBeTrustedAreNotStored) {
    // The first record is valid and the second is not (Z is no hex digit), so an image that starts
    // well must still be refused as a whole.
    WriteText(folder_.path() / "broken.hex", ":0100000001FE\n:02000000AZ1100\n");
    EXPECT_NE(store_.Add("V1,0x1234,fw.hex\n", folder_.path() / "broken.hex", Day(1)),
              std::nullopt);
    EXPECT_NE(store_.Add("V1,0x1234,fw.hex\n", folder_.path() / "absent.hex", Day(1)),
              std::nullopt);
    // CheckInfoLine accepts a line without a version and leaves it empty; the store is stricter,
    // because its entries are named after the version.
    EXPECT_NE(store_.Add("0x1234,fw.hex\n", hex_, Day(1)), std::nullopt) << "no version";
    EXPECT_NE(store_.Add("V1,fw.hex\n", hex_, Day(1)), std::nullopt) << "no checksum";
    EXPECT_TRUE(store_.List().entries.empty());
    // The iteration throws when the folder does not exist, so this also expects the store folder
    // to have been made.
    EXPECT_EQ(WriterFolders(root_), 0);
}

TEST_F(FirmwareStoreTest, AStoreFolderThatIsALinkOrAFileIsNotUsed) {
    if (const std::optional<std::string> why = NoSymbolicLinksOrFolderTimes()) GTEST_SKIP() << *why;
    const fs::path elsewhere = folder_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // Only the parent is made, since root_ itself is to be the link.
    fs::create_directories(root_.parent_path());
    fs::create_directory_symlink(elsewhere, root_);
    EXPECT_NE(Add("V1.05", 1), std::nullopt);
    ASSERT_TRUE(store_.List().problem);
    EXPECT_NE(store_.List().problem->find("symbolic link"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing written through the link";

    // Removes the link, not the folder it leads to, and so frees the name for a plain file.
    fs::remove(root_);
    WriteText(root_, "a file");
    EXPECT_NE(Add("V1.05", 1), std::nullopt);
    ASSERT_TRUE(store_.List().problem);
    EXPECT_NE(store_.List().problem->find("not a folder"), std::string::npos);
}

TEST_F(FirmwareStoreTest, AStoreFolderThatCannotBeReadIsToldAndNotWritten) {
    ASSERT_EQ(Add("V1.05", 1), std::nullopt);
    fs::permissions(root_, fs::perms::none);
    std::error_code denied;
    // Permissions do not hold back every user (root, for one), so a trial read decides whether the
    // test means anything here.
    fs::directory_iterator probe(root_, denied);
    if (!denied) {
        // Given back before skipping, so that the work folder can be cleaned up.
        fs::permissions(root_, fs::perms::owner_all);
        GTEST_SKIP() << "this user reads folders whatever their permissions";
    }
    const StoreListing listing = store_.List();
    EXPECT_TRUE(listing.entries.empty());
    ASSERT_TRUE(listing.problem);
    EXPECT_NE(listing.problem->find("cannot be read"), std::string::npos) << *listing.problem;
    const std::optional<std::string> added = Add("V1.06", 2);
    ASSERT_TRUE(added);
    EXPECT_NE(added->find("Cannot write in the firmware store"), std::string::npos) << *added;
    // The store must be readable again before it can be listed; the refused Add must have left the
    // first entry as it was.
    fs::permissions(root_, fs::perms::owner_all);
    EXPECT_EQ(Versions(store_.List()), std::vector<std::string>{"V1.05"});
}

// Two programs storing at the same time, and a third reading: a reader never meets a
// half-written entry, and nothing of the writers is left behind.
TEST_F(FirmwareStoreTest, TwoWritersAtOnceNeverLeaveAHalfWrittenEntry) {
    // Each writer stores two versions a round. Together they use 15 names (V1.0 to V1.6, V2.0 to
    // V2.6 and the shared V9.99), more than are kept, so entries are also being removed while the
    // reader lists them.
    constexpr int kRounds = 40;
    std::atomic<bool> writing{true};
    std::mutex mutex;
    std::vector<std::string> failures;
    auto writer = [&](int id) {
        for (int round = 0; round < kRounds; ++round) {
            // The same version from both, and versions of their own.
            for (const std::string& version :
                 {std::string("V9.99"),
                  "V" + std::to_string(id) + "." + std::to_string(round % 7)}) {
                if (std::optional<std::string> problem = Add(version, round)) {
                    // Both writers append to this list. The reader's own results need no lock: the
                    // main thread looks at them only after joining it.
                    const std::lock_guard lock(mutex);
                    failures.push_back(version + ": " + *problem);
                }
            }
        }
    };
    std::thread first(writer, 1);
    std::thread second(writer, 2);
    int reads = 0;
    std::vector<std::string> halfWritten;
    std::thread reader([&] {
        while (writing) {
            const StoreListing listing = store_.List();
            for (const auto& s : listing.skipped) halfWritten.push_back(s.name + ": " + s.reason);
            ++reads;
        }
    });
    first.join();
    second.join();
    // Set only after both writers are done, so the reader lists throughout their work and then
    // leaves its loop.
    writing = false;
    reader.join();

    // front() on an empty vector is not reached: the message is evaluated only when the
    // expectation fails.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_TRUE(halfWritten.empty()) << halfWritten.front();
    // Without a single listing, the empty halfWritten above would prove nothing.
    EXPECT_GT(reads, 0);
    const StoreListing listing = store_.List();
    EXPECT_EQ(listing.entries.size(), kFirmwareVersionsKept);
    EXPECT_TRUE(listing.skipped.empty());
    // Where the reader's open files keep a removed entry's folder, it goes with a later prune
    // once abandoned.
    if (!OpenFilesStayUntilClosed()) {
        EXPECT_EQ(WriterFolders(root_), 0);
    }
}

}  // namespace
