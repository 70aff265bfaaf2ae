// The atomic file: a regular file replaced whole with its permissions, a
// link kept and its file replaced, a device or a pipe written directly and
// never renamed over, and the leftovers of dead writers told from live ones.
#include "bpnet/atomic_file.h"
#include "support/scratch_directory.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bpnet {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchDirectory;
using testing::writeFile;

// The AtomicFile is destroyed on return, so callers see the folder after both the commit and the
// destructor have run.
void writeWhole(const std::string& target, const std::string& text) {
    AtomicFile file(target);
    file.write(text);
    file.commit();
}

// Sorted, because a directory iterator gives its entries in no particular order. Names that begin
// with a dot are listed too, so a temporary file left behind makes a comparison with the expected
// names fail.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// With `followLinks` false the status is that of a link itself. A failed call is reported through
// EXPECT, since ASSERT cannot be used in a function that returns a value, and the caller then gets
// an all-zero status.
struct stat statusOf(const std::string& path, bool followLinks = true) {
    struct stat status = {};
    EXPECT_EQ(followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status), 0)
        << path;
    return status;
}

// A device node like /dev/null or /dev/full in the working folder (made only
// where the process may make devices, as root may), so that a fault here
// cannot replace the machine's own.
bool madeDevice(const char* name, unsigned minor) {
    // On Linux the memory devices have major number 1, with minor 3 for the null device and 7 for
    // the full one. Without the privilege mknod fails, and the caller skips its test.
    return ::mknod(name, S_IFCHR | 0666, makedev(1, minor)) == 0;
}

TEST(AtomicFile, ANewOrEarlierRegularFileIsReplacedWholeWithItsPermissions) {
    ScratchDirectory directory;
    const struct {
        const char* name;
        const char* earlier; // null: no earlier file
        fs::perms mode;
    } cases[] = {
        {"ANewFile", nullptr, fs::perms::none},
        {"APrivateFile", "earlier", fs::perms::owner_read | fs::perms::owner_write},
        {"AGroupReadableFile", "earlier",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
        {"AnExecutableFile", "earlier", fs::perms::owner_all | fs::perms::others_exec},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("out.txt");
        // Stays 0 where there is no earlier file; the inode check below runs only for cases that
        // have one.
        ino_t earlierInode = 0;
        if (c.earlier) {
            writeFile("out.txt", c.earlier);
            fs::permissions("out.txt", c.mode);
            earlierInode = statusOf("out.txt").st_ino;
        }
        AtomicFile file("out.txt");
        EXPECT_TRUE(file.replacesWhole());
        file.write("new text");
        // The new text has been written but must not show under the target's name yet: a reader
        // still finds the earlier text, or no file at all in the first case.
        EXPECT_EQ(fs::exists("out.txt") ? readFile("out.txt") : "none",
                  c.earlier ? c.earlier : "none")
            << "before the commit";
        file.commit();
        EXPECT_EQ(readFile("out.txt"), "new text");
        EXPECT_EQ(namesIn("."), std::vector<std::string>{"out.txt"});
        if (c.earlier) {
            // The earlier file still exists while the new one is created, so the two cannot share
            // an inode number. An equal number would mean that the old file was opened and
            // overwritten in place.
            EXPECT_NE(statusOf("out.txt").st_ino, earlierInode) << "replaced, not rewritten";
            EXPECT_EQ(fs::status("out.txt").permissions(), c.mode);
        }
    }
}

TEST(AtomicFile, ALinkStaysALinkAndTheFileItNamesIsReplaced) {
    ScratchDirectory directory;
    fs::create_directory("real");
    writeFile("real/model.txt", "earlier");
    fs::permissions("real/model.txt", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("real/model.txt", "link.txt");
    fs::create_symlink("real/missing.txt", "dangling.txt");
    const struct {
        const char* link;
        const char* file;
    } cases[] = {{"link.txt", "real/model.txt"}, {"dangling.txt", "real/missing.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        writeWhole(c.link, std::string("through ") + c.link);
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(readFile(c.file), std::string("through ") + c.link);
    }
    EXPECT_EQ(fs::status("real/model.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // The temporary files of both writes are gone from the folder of the real files, not just from
    // the folder of the links.
    EXPECT_EQ(namesIn("real"), (std::vector<std::string>{"missing.txt", "model.txt"}));
}

TEST(AtomicFile, APipeIsWrittenDirectlyAndStaysAPipe) {
    ScratchDirectory directory;
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    std::string received;
    // Opening a pipe for reading waits until a writer opens it, and the other way round, so the
    // reader needs a thread of its own. It reads until the writing end is closed, which the end of
    // the block below ensures before the join.
    std::thread reader([&] { received = readFile("pipe"); });
    {
        AtomicFile file("pipe");
        EXPECT_FALSE(file.replacesWhole());
        // An empty path says that there is no temporary file, as nothing will be renamed over the
        // pipe.
        EXPECT_EQ(file.temporaryPath(), "");
        file.write("through the pipe");
        file.commit();
    }
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(fs::is_fifo("pipe"));
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"pipe"});
}

TEST(AtomicFile, ADeviceIsWrittenDirectlyAndItsFailureNamed) {
    ScratchDirectory directory;
    // Both devices are needed, so failing to make either one skips the test.
    if (!madeDevice("null", 3) || !madeDevice("full", 7)) {
        GTEST_SKIP() << "this process may not make device nodes";
    }
    writeWhole("null", "discarded");
    EXPECT_TRUE(fs::is_character_file("null"));
    try {
        writeWhole("full", "no room");
        ADD_FAILURE() << "wrote to a full device";
    } catch (const FileError& error) {
        // A write to the full device fails with ENOSPC, whose system text ends the message. The
        // error has to get out of write or commit, since a destructor could not report it to this
        // handler.
        EXPECT_STREQ(error.what(), "full: cannot be written: No space left on device");
    }
    EXPECT_TRUE(fs::is_character_file("full"));
    EXPECT_EQ(namesIn("."), (std::vector<std::string>{"full", "null"}));
}

TEST(AtomicFile, AFolderOrAMissingFolderIsRefusedAndAnUncommittedFileLeavesNothing) {
    ScratchDirectory directory;
    fs::create_directory("folder");
    const struct {
        const char* target;
        const char* message;
    } cases[] = {
        {"folder", "folder: is a folder"},
        {"missing/out.txt", "missing/out.txt: cannot be written: No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            // The constructor itself must throw for both targets, before anything is written.
            AtomicFile file(c.target);
            ADD_FAILURE() << "opened " << c.target;
        } catch (const FileError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    writeFile("out.txt", "earlier");
    {
        // Leaves the block without a commit, so the destructor has to remove the temporary file
        // and leave the target alone.
        AtomicFile file("out.txt");
        file.write("never committed");
    }
    EXPECT_EQ(readFile("out.txt"), "earlier");
    EXPECT_EQ(namesIn("."), (std::vector<std::string>{"folder", "out.txt"}));
}

// A writer killed before it could remove its temporary file leaves it; the
// next writer of the same file, or removeLeftovers, removes it.
TEST(AtomicFile, AKilledWritersFileIsRemovedByALaterOne) {
    ScratchDirectory directory;
    // The writer runs in a child process because SIGKILL ends it at once, without destructors,
    // which is the one way here to leave a temporary file behind.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile file("model.txt");
        file.write("partial");
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Makes sure that the child died by a signal; a child that ended in another way might have
    // cleaned up, and the checks below would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> names = namesIn(".");
    ASSERT_EQ(names.size(), 1u);
    const std::string left = names[0];
    // The name is a dot, the target's name, ".tmp-", the writer's process number, a dash and a
    // further part. Searching backwards from position 0 makes rfind a test of the prefix.
    EXPECT_EQ(left.rfind(".model.txt.tmp-" + std::to_string(child) + "-", 0), 0u) << left;
    // Creating the next writer is enough to clear the leftover; the check comes before its write
    // and commit.
    AtomicFile next("model.txt");
    EXPECT_FALSE(fs::exists(left));
    next.write("whole");
    next.commit();
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"model.txt"});
}

TEST(AtomicFile, OnlyTheUnlockedTemporaryFilesOfThisUserAndTarget) {
    ScratchDirectory directory;
    fs::create_directory("models");
    const struct {
        const char* name;
        std::string file;
        bool removed;
    } cases[] = {
        {"Dead", ".m.bpnet.tmp-999999-0", true},
        {"AnotherDead", ".m.bpnet.tmp-12-7", true},
        {"Locked", ".m.bpnet.tmp-123-4", false},
        {"NotATemporaryName", ".m.bpnet.tmp-notes", false},
        {"AnotherTarget", ".other.bpnet.tmp-1-2", false},
        {"NoNumberAfterTheDash", ".m.bpnet.tmp-1-", false},
    };
    for (const auto& c : cases) {
        writeFile("models/" + c.file, c.name);
    }
    // The first three names have the same form, so the lock alone sets this file apart from the
    // two that are removed. A flock lock belongs to the open file, not to the process, so it also
    // holds against another open of the file in this same process.
    const int held = ::open("models/.m.bpnet.tmp-123-4", O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::vector<std::string> removed = removeLeftovers("models/m.bpnet");
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"models/.m.bpnet.tmp-12-7",
                                                 "models/.m.bpnet.tmp-999999-0"}));
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists("models/" + c.file), !c.removed) << c.name;
    }
    AtomicFile live("models/m.bpnet");
    // The live writer's file has a temporary name as well, yet it must be neither removed nor
    // reported.
    EXPECT_EQ(removeLeftovers("models/m.bpnet"), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(live.temporaryPath())) << "a live writer's file stays";
    live.write("whole");
    live.commit();
    EXPECT_EQ(readFile("models/m.bpnet"), "whole");
    ::close(held);
    // Once its lock is released the file counts as a leftover. That it is still there shows that
    // neither creating nor committing the live writer removed it while it was locked.
    EXPECT_EQ(removeLeftovers("models/m.bpnet"),
              std::vector<std::string>{"models/.m.bpnet.tmp-123-4"});
}

// The folder's owner may write anywhere, so another user's file is made by
// changing its owner where the tests run as root.
TEST(AtomicFile, AnotherUsersTemporaryFileIsLeftAlone) {
    ScratchDirectory directory;
    writeFile(".m.bpnet.tmp-1-2", "theirs");
    if (::chown(".m.bpnet.tmp-1-2", 65534, 65534) != 0) {
        GTEST_SKIP() << "only root may give a file away";
    }
    // The file is unlocked and its name fits the target, so only its owner keeps it from being
    // removed.
    EXPECT_EQ(removeLeftovers("m.bpnet"), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(".m.bpnet.tmp-1-2"));
}

} // namespace
} // namespace bpnet
