// Save files where POSIX decides: symbolic links, modes and owners, sticky folders, a file size
// limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "card/tests/save_file_fixture.h"
#include "testing/file_size_limit_linux.h"

namespace {

using namespace save_file_test;

// Links named like the files a save works with are never followed: what they point to keeps
// its bytes, and the links stay links.
TEST_F(SaveFileTest, LinksNamedLikeItsWorkingFilesAreNotFollowed) {
    const fs::path victim = dir_ / "victim";
    WriteBytes(victim, {4, 5, 6});
    const fs::path target = dir_ / "card.dcm";
    for (const char* link : {"card.dcm.partial", "card.partial.dcm"}) {
        fs::create_symlink(victim, dir_ / link);
    }
    auto failed = SaveFile::Create(target);
    ASSERT_TRUE(failed) << Why(failed);
    ASSERT_TRUE((*failed)->Append(std::vector<std::uint8_t>(60, 8)));
    (*failed)->Close();
    EXPECT_EQ(ReadBytes((*failed)->partialPath()), std::vector<std::uint8_t>(60, 8));

    Save(std::vector<std::uint8_t>(kCardBytes, 9), target);
    EXPECT_EQ(ReadBytes(target), std::vector<std::uint8_t>(kCardBytes, 9));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(ReadBytes(victim), (std::vector<std::uint8_t>{4, 5, 6}));
    for (const char* link : {"card.dcm.partial", "card.partial.dcm"}) {
        EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
    }
}

// The replaced file's mode (and owner, where this user may give it) stays; a chosen name that
// is a symbolic link gets its new contents in the file it points to.
TEST_F(SaveFileTest, ReplacedFileKeepsItsModeOwnerAndLink) {
    const fs::path target = dir_ / "private.vmu";
    WriteBytes(target, {1});
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    }
    Save(std::vector<std::uint8_t>(kCardBytes, 3), target);
    struct stat saved {};
    ASSERT_EQ(stat(target.c_str(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 0777, 0600u);
    if (root) {
        EXPECT_EQ(saved.st_uid, 65534u);
    }

    fs::create_directory(dir_ / "real");
    const fs::path real = dir_ / "real" / "card.vmu";
    WriteBytes(real, {2});
    fs::create_symlink(fs::path("real") / "card.vmu", dir_ / "link.vmu");
    Save(std::vector<std::uint8_t>(kCardBytes, 4), dir_ / "link.vmu");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.vmu"));
    EXPECT_EQ(ReadBytes(real), std::vector<std::uint8_t>(kCardBytes, 4));
}

// Another user's file in a sticky folder (as /tmp is): the rename would be refused. Checked by
// a child process that takes another user's identity, so it needs the superuser.
TEST_F(SaveFileTest, AnotherUsersFileInAStickyFolderIsRefusedAtOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to act as another user";
    const fs::path sticky = dir_ / "shared";
    fs::create_directory(sticky);
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    const fs::path theirs = sticky / "theirs.vmu";
    WriteBytes(theirs, {7});
    fs::permissions(theirs, fs::perms::all);  // writable by anyone, but not theirs to replace
    fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(SaveFile::Create(theirs) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the file was taken as replaceable";
    EXPECT_EQ(ReadBytes(theirs), (std::vector<std::uint8_t>{7}));
}

TEST_F(SaveFileTest, FullDiskFailsTheAppendThatDidNotFit) {
    auto file = SaveFile::Create(dir_ / "card.vmu");
    ASSERT_TRUE(file) << Why(file);
    // A file size limit stands in for a full disk: the write that crosses it fails.
    std::optional<job::Result<job::Done>> first;
    std::optional<job::Result<job::Done>> second;
    {
        const FileSizeLimit limit(100);
        ASSERT_TRUE(limit.set());
        first = (*file)->Append(std::vector<std::uint8_t>(60, 1));
        second = (*file)->Append(std::vector<std::uint8_t>(60, 2));
    }
    EXPECT_TRUE(*first);
    ASSERT_FALSE(*second);
    EXPECT_EQ(second->error().kind(), job::ErrorKind::File);
    EXPECT_EQ(second->error().what(), "File too large");
}

}  // namespace
