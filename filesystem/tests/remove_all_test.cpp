/*
 * Tests the error-code form of quor::filesystem::remove_all. It checks the count of deleted items,
 * how links, odd names and refused names are handled, entries that vanish during the walk,
 * stopping at the first failure, and permission and mount cases. The unlinkat defined below
 * carries a one-shot hook, nextUnlink, so a test can act just before the next deletion or make it
 * fail. Each test clears the hook itself after its call. Cases that need another user or a mount
 * run their checks in forked children and collect failures in a string.
 */
#include "quor/filesystem/remove_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "scratch.h"

namespace {

// The next unlinkat of the process runs this first (once). It returns an
// errno value to make that unlinkat fail without deleting, or 0 to let it go on.
std::function<int(int dirfd, const char* name)> nextUnlink;

}  // namespace

// Every unlinkat of this test program passes here, the tree removal's included.
extern "C" int unlinkat(int dirfd, const char* name, int flags) noexcept {
    if (nextUnlink) {
        // The hook is taken out before it runs, so it fires once and may itself set nextUnlink for
        // the following call (AFolderThatStaysKeepsItsMode relies on this). An exception from it
        // turns into EIO because this function is noexcept.
        const auto action = std::exchange(nextUnlink, nullptr);
        int error = 0;
        try {
            error = action(dirfd, name);
        } catch (...) {
            error = EIO;
        }
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    // The real deletion goes straight to the system call, because this definition takes the place
    // of the library's unlinkat.
    return static_cast<int>(::syscall(SYS_unlinkat, dirfd, name, flags));
}

namespace {

namespace fs = std::filesystem;
namespace qfs = quor::filesystem;
using qfs::testing::ScratchFolder;
using namespace std::string_literals;

// The largest uint64 value, which the tests expect remove_all to return when it fails.
constexpr std::uint64_t kFailed = static_cast<std::uint64_t>(-1);

// Checked at compile time, so a throwing overload would stop the build.
static_assert(noexcept(qfs::remove_all(std::declval<const qfs::path&>(), std::declval<std::error_code&>())),
              "the error-code form never throws");

std::error_code systemError(int value) {
    return {value, std::system_category()};
}

// symlink_status makes a dangling link count as present. Any error is ignored, so a path that
// cannot be examined reads as absent.
bool present(const fs::path& p) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(p, ignored));
}

// Turns a directory descriptor into its path through /proc/self/fd, so a hook can tell which item
// unlinkat is about to delete.
fs::path folderOf(int dirfd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(dirfd));
}

TEST(RemoveAll, CountsEveryItemDeleted) {
    const struct {
        const char* name;
        std::function<void(const ScratchFolder&)> build;
        // Items remove_all must report, the top included. "top/1/2/3/4/5/f" gives top, five
        // folders and f, which is 7. A link counts 1 because it is deleted, not followed. A
        // missing top gives 0 and no error.
        std::uint64_t count;
    } cases[] = {
        {"missing", [](const ScratchFolder&) {}, 0},
        {"a file", [](const ScratchFolder& s) { s.file("top"); }, 1},
        {"an empty folder", [](const ScratchFolder& s) { s.folder("top"); }, 1},
        {"two files and a subfolder with one file",
         [](const ScratchFolder& s) {
             // Five items: top, a, b, sub and sub/c.
             s.file("top/a");
             s.file("top/b");
             s.file("top/sub/c");
         },
         5},
        {"a deep chain", [](const ScratchFolder& s) { s.file("top/1/2/3/4/5/f"); }, 7},
        {"a link to a file", [](const ScratchFolder& s) { s.file("target"); s.symlink(s.std("target"), "top"); }, 1},
        {"a dangling link", [](const ScratchFolder& s) { s.symlink(s.std("gone"), "top"); }, 1},
    };
    for (const auto& c : cases) {
        ScratchFolder s;
        c.build(s);
        // The code starts out as EIO, so a success must clear it rather than leave it alone.
        std::error_code code = systemError(EIO);
        EXPECT_EQ(qfs::remove_all(s.at("top"), code), c.count) << c.name;
        EXPECT_FALSE(code) << c.name << ": " << code.message();
        EXPECT_FALSE(present(s.std("top"))) << c.name;
    }
}

TEST(RemoveAll, TrailingSeparatorsAndRelativePaths) {
    ScratchFolder s;
    s.file("tree/a");
    std::error_code code;
    // Doubled trailing separators still name "tree"; tree and a make 2.
    EXPECT_EQ(qfs::remove_all(s.at("tree//"), code), 2u);
    EXPECT_FALSE(code);

    s.file("rel/a");
    const fs::path previous = fs::current_path();
    // The relative path resolves against the working directory, which is restored right after so
    // later tests see the old one.
    fs::current_path(s.root());
    EXPECT_EQ(qfs::remove_all(qfs::path("rel"), code), 2u);
    fs::current_path(previous);
    EXPECT_FALSE(code);
    EXPECT_FALSE(present(s.std("rel")));
}

TEST(RemoveAll, LinksAreDeletedAndNeverFollowed) {
    ScratchFolder s;
    s.file("outside/keep.txt", "keep");
    s.file("outside/sub/deep.txt", "deep");
    s.file("tree/own.txt");
    s.symlink(s.std("outside"), "tree/link_to_folder");
    s.symlink(s.std("outside/keep.txt"), "tree/link_to_file");
    s.symlink(s.std("outside"), "link");
    s.symlink(s.std("outside"), "link2");

    std::error_code code;
    // tree, own.txt and the two links make 4; nothing under outside is counted or touched.
    EXPECT_EQ(qfs::remove_all(s.at("tree"), code), 4u);
    EXPECT_FALSE(code);
    EXPECT_EQ(qfs::remove_all(s.at("link"), code), 1u);
    EXPECT_FALSE(code);
    // With a trailing separator the system would resolve the link.
    EXPECT_EQ(qfs::remove_all(s.at("link2/"), code), 1u);
    EXPECT_FALSE(code);

    EXPECT_FALSE(present(s.std("tree")));
    EXPECT_FALSE(present(s.std("link")));
    EXPECT_FALSE(present(s.std("link2")));
    EXPECT_TRUE(fs::exists(s.std("outside/keep.txt")));
    EXPECT_TRUE(fs::exists(s.std("outside/sub/deep.txt")));
}

TEST(RemoveAll, NamesThatAreNotUtf8AreDeleted) {
    ScratchFolder s;
    s.file("tree/bad\xFF");
    s.file("tree/dir\xFE/inner\xFD");
    std::error_code code;
    // Four items: tree, both files and the folder between them.
    EXPECT_EQ(qfs::remove_all(s.at("tree"), code), 4u);
    EXPECT_FALSE(code);
    EXPECT_FALSE(present(s.std("tree")));
}

TEST(RemoveAll, NamesThatAreNoEntryOfAFolderAreRefused) {
    ScratchFolder s;
    s.file("sub/keep");
    // Each name ends in "." or "..", with or without a separator. remove_all must refuse it with
    // EINVAL and leave sub and its file alone.
    for (const char* name : {"sub/.", "sub/..", "sub/./"}) {
        std::error_code code;
        EXPECT_EQ(qfs::remove_all(s.at(name), code), kFailed) << name;
        EXPECT_EQ(code, systemError(EINVAL)) << name;
    }
    EXPECT_TRUE(fs::exists(s.std("sub/keep")));
}

TEST(RemoveAll, VanishedEntriesAreSkippedAndNotCounted) {
    ScratchFolder s;
    s.file("tree/f1");
    s.file("tree/f2");
    s.file("tree/sub/inner");
    s.file("tree/f3");
    const fs::path tree = s.std("tree");
    // Someone else deletes everything of the tree that is not on the way to
    // the first item the removal deletes, after the removal listed it.
    std::uint64_t deletedByOthers = 0;
    // Runs at the first unlinkat, after the removal has listed tree. It deletes every child of
    // tree except the one on the way to the item about to go, so those entries vanish between
    // listing and deletion.
    nextUnlink = [&](int dirfd, const char* name) {
        const fs::path item = folderOf(dirfd) / name;
        for (const char* other : {"f1", "f2", "sub", "f3"}) {
            const fs::path p = tree / other;
            // Skips the child that is the item or holds it; rfind(prefix, 0) == 0 is a prefix
            // test, and the added "/" keeps "f1" from matching "f10".
            if (item == p || item.string().rfind(p.string() + "/", 0) == 0) continue;
            deletedByOthers += static_cast<std::uint64_t>(fs::remove_all(p));
        }
        return 0;
    };
    std::error_code code;
    const std::uint64_t count = qfs::remove_all(s.at("tree"), code);
    nextUnlink = nullptr;
    EXPECT_FALSE(code) << code.message();
    // At least one entry must really have vanished, or skipping was never exercised.
    EXPECT_GT(deletedByOthers, 0u);
    // For example, if the first deletion is sub/inner, the hook removes f1, f2 and f3 (3), and
    // remove_all must count only tree, sub and sub/inner: 6 - 3 = 3.
    EXPECT_EQ(count, 6u - deletedByOthers);  // tree, f1, f2, sub, sub/inner, f3
    EXPECT_FALSE(present(tree));
}

TEST(RemoveAll, StopsAtTheFirstFailure) {
    ScratchFolder s;
    for (const char* name : {"f1", "f2", "f3"}) s.file("tree/"s + name);
    // Only the first unlinkat fails, since the hook fires once. All three files still being there
    // shows that no later deletion was attempted.
    nextUnlink = [](int, const char*) { return EIO; };
    std::error_code code;
    EXPECT_EQ(qfs::remove_all(s.at("tree"), code), kFailed);
    // Cleared here as well, in case remove_all never called unlinkat, so the hook cannot reach a
    // later test.
    nextUnlink = nullptr;
    EXPECT_EQ(code, systemError(EIO));
    // Nothing was tried after the failure.
    for (const char* name : {"f1", "f2", "f3"}) EXPECT_TRUE(present(s.std("tree/"s + name))) << name;
}

TEST(RemoveAll, ReadOnlyItemsAreDeleted) {
    ScratchFolder s;
    s.folder("area");
    // area belongs to the unprivileged user, so the child running as that user can build the tree
    // inside it.
    qfs::testing::giveToNobody(s.std("area"));
    const fs::path area = s.std("area");
    QUOR_EXPECT_CHILD(qfs::testing::runAsNobody([&] {
        std::string failures;
        std::ofstream(area / "ro_file") << "x";
        fs::create_directories(area / "tree/ro_folder");
        std::ofstream(area / "tree/ro_folder/f") << "x";
        std::ofstream(area / "tree/g") << "x";
        for (const char* p : {"ro_file", "tree/ro_folder/f", "tree/g"}) {
            // Files read-only to their owner. Deleting an entry depends on write permission to its
            // folder, not on the entry's own mode.
            fs::permissions(area / p, fs::perms::owner_read, fs::perm_options::replace);
        }
        // ro_folder is r-x, so f can go only after remove_all adds write permission to it.
        fs::permissions(area / "tree/ro_folder", fs::perms::owner_read | fs::perms::owner_exec,
                        fs::perm_options::replace);
        std::error_code code;
        QUOR_CHILD_CHECK(failures, qfs::remove_all(qfs::path((area / "ro_file").string()), code) == 1);
        QUOR_CHILD_CHECK(failures, !code);
        // tree, ro_folder, f and g make 4.
        QUOR_CHILD_CHECK(failures, qfs::remove_all(qfs::path((area / "tree").string()), code) == 4);
        QUOR_CHILD_CHECK(failures, !code);
        QUOR_CHILD_CHECK(failures, !fs::exists(area / "tree"));
        return failures;
    }));
}

TEST(RemoveAll, PermissionFailures) {
    if (::geteuid() != 0) GTEST_SKIP() << "items of another user need root";
    ScratchFolder s;
    const fs::path area = s.std("area");
    // Trees of uid 65534 that hold items of root.
    s.file("area/t1/locked/f");  // may be listed, its entries not deleted
    s.file("area/t2/unlistable/f");
    s.folder("area/t3/unlistable_empty");
    s.file("area/t4/ro/locked/f");  // a read-only folder of the caller above a failure
    // The whole area goes to 65534 first; the loop below hands the listed items back to root. That
    // leaves folders the child owns that hold items it may not delete.
    qfs::testing::giveToNobody(area);
    for (const char* p : {"t1/locked", "t1/locked/f", "t2/unlistable", "t2/unlistable/f", "t3/unlistable_empty",
                          "t4/ro/locked", "t4/ro/locked/f"}) {
        ASSERT_EQ(::lchown((area / p).c_str(), 0, 0), 0) << p;
    }
    // Only root may list or enter these two folders.
    for (const char* p : {"t2/unlistable", "t3/unlistable_empty"}) {
        fs::permissions(area / p, fs::perms::owner_all, fs::perm_options::replace);
    }
    // t4/ro is the child's own folder but r-x, so remove_all may open it up, yet deleting root's
    // locked/f below it still fails.
    fs::permissions(area / "t4/ro", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);

    QUOR_EXPECT_CHILD(qfs::testing::runAsNobody([&] {
        std::string failures;
        const auto removeAll = [&](const char* name, std::error_code& code) {
            return qfs::remove_all(qfs::path((area / name).string()), code);
        };
        std::error_code code;
        // Stops at the refused deletion itself, not at the folders above it.
        QUOR_CHILD_CHECK(failures, removeAll("t1", code) == kFailed);
        QUOR_CHILD_CHECK(failures, code == systemError(EACCES));
        // A folder that may not be listed counts as empty.
        QUOR_CHILD_CHECK(failures, removeAll("t2", code) == kFailed);
        QUOR_CHILD_CHECK(failures, code == systemError(ENOTEMPTY));
        // t3 and its empty folder make 2: deleting a folder that cannot be listed needs only write
        // permission on t3, which the child owns.
        QUOR_CHILD_CHECK(failures, removeAll("t3", code) == 2);
        QUOR_CHILD_CHECK(failures, !code);
        QUOR_CHILD_CHECK(failures, removeAll("t4", code) == kFailed);
        QUOR_CHILD_CHECK(failures, code == systemError(EACCES));
        return failures;
    }));
    // Checked in the parent, as root, after the child has ended.
    EXPECT_TRUE(fs::exists(area / "t1/locked/f"));
    EXPECT_TRUE(fs::exists(area / "t2/unlistable/f"));
    EXPECT_FALSE(fs::exists(area / "t3"));
    EXPECT_TRUE(fs::exists(area / "t4/ro/locked/f"));
    // The read-only folder opened up for the removal is read-only again.
    if (!HasFatalFailure() && !IsSkipped()) {
        EXPECT_EQ(fs::status(area / "t4/ro").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_exec);
    }
}

// A read-only folder is opened up so that its entries can be deleted; when the
// folder itself then stays, for whatever reason, it is read-only again.
TEST(RemoveAll, AFolderThatStaysKeepsItsMode) {
    ScratchFolder s;
    s.file("top/ro/f");
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec;
    // top is read-only too, so remove_all has to open both levels.
    for (const char* p : {"top/ro", "top"}) fs::permissions(s.std(p), readOnly, fs::perm_options::replace);
    // The entries of "ro" go; deleting "ro" itself fails, which stops the
    // removal of "top" too.
    nextUnlink = [](int, const char*) {
        // The first unlinkat, of f, goes ahead and sets a second hook that makes the next one, the
        // deletion of ro, fail with EIO.
        nextUnlink = [](int, const char*) { return EIO; };
        return 0;
    };
    std::error_code code;
    EXPECT_EQ(qfs::remove_all(s.at("top"), code), kFailed);
    nextUnlink = nullptr;
    EXPECT_EQ(code, systemError(EIO));
    EXPECT_FALSE(present(s.std("top/ro/f")));
    for (const char* p : {"top/ro", "top"}) {
        // Both folders are back to r-x after the failure.
        EXPECT_EQ(fs::symlink_status(s.std(p)).permissions() & fs::perms::all, readOnly) << p;
    }
}

TEST(RemoveAll, AReadOnlyFolderInAFolderThatMayNotBeWrittenKeepsItsMode) {
    ScratchFolder s;
    s.folder("area");
    qfs::testing::giveToNobody(s.std("area"));
    const fs::path area = s.std("area");
    QUOR_EXPECT_CHILD(qfs::testing::runAsNobody([&] {
        std::string failures;
        fs::create_directories(area / "locked/ro");
        std::ofstream(area / "locked/ro/f") << "x";
        const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec;
        for (const char* p : {"locked/ro", "locked"}) {
            fs::permissions(area / p, readOnly, fs::perm_options::replace);
        }
        // The content of "ro" may be deleted once it is opened up, but "ro"
        // itself may not leave the read-only "locked".
        std::error_code code;
        QUOR_CHILD_CHECK(failures, qfs::remove_all(qfs::path((area / "locked/ro").string()), code) == kFailed);
        QUOR_CHILD_CHECK(failures, code == systemError(EACCES));
        QUOR_CHILD_CHECK(failures, !fs::exists(area / "locked/ro/f"));
        // The failed deletion leaves ro at its earlier r-x mode.
        QUOR_CHILD_CHECK(failures, (fs::status(area / "locked/ro").permissions() & fs::perms::all) == readOnly);
        return failures;
    }));
}

TEST(RemoveAll, MountPointIsNotEntered) {
    ScratchFolder s;
    s.folder("tree/mnt");
    QUOR_EXPECT_CHILD(qfs::testing::runInMountNamespace([&] {
        // tmpfs is mounted on tree/mnt inside the child's private mount namespace, so the mount
        // goes away with the child.
        if (::mount("none", s.std("tree/mnt").c_str(), "tmpfs", 0, nullptr) != 0) return "mount failed"s;
        std::ofstream(s.std("tree/mnt/inner")) << "x";
        std::string failures;
        std::error_code code;
        // remove_all must fail with EBUSY at the mount point and leave inner on the tmpfs.
        QUOR_CHILD_CHECK(failures, qfs::remove_all(s.at("tree"), code) == kFailed);
        QUOR_CHILD_CHECK(failures, code == systemError(EBUSY));
        QUOR_CHILD_CHECK(failures, fs::exists(s.std("tree/mnt/inner")));
        return failures;
    }));
}

}  // namespace
