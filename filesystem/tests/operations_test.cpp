/*
 * Tests the quor::filesystem operations on a POSIX system: item-kind queries, create_directories,
 * temp_directory_path, weakly_canonical, remove, copy_file and the whole-file helpers read_file,
 * write_file and open_file. Each test builds items inside a ScratchFolder, hands the code under
 * test the qfs::path form (s.at) and checks the outcome through std::filesystem using the standard
 * form (s.std). Failures are checked in both forms: the std::error_code overloads, and the
 * throwing overloads that raise qfs::filesystem_error with the system code, the operation name in
 * what() and the path. Tests that need fewer privileges, a private mount or a resource limit run
 * their body through a child helper. That body returns failure text, empty when every check
 * passed. The TempDirectory fixture saves TMPDIR before each of its tests and restores it
 * afterwards.
 */
#include "quor/filesystem/operations.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "quor/filesystem/filesystem_error.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
namespace qfs = quor::filesystem;
using qfs::testing::ScratchFolder;
using namespace std::string_literals;

// std::error_code equality compares category as well as value, so expected codes are built in the
// system category to match what qfs reports; the same number in the generic category would compare
// unequal.
std::error_code systemError(int value) {
    return {value, std::system_category()};
}

// A file that cannot be opened inserts nothing, so the result is an empty string; the CopyFile
// test relies on that for a destination that was never made.
std::string contentOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces every permission bit rather than adding to them, so only the owner keeps the given
// rights and the unprivileged child used later is refused.
void makeRootOnly(const fs::path& p, fs::perms perms) {
    fs::permissions(p, perms, fs::perm_options::replace);
}

// --- queries ----------------------------------------------------------

TEST(Queries, KindsOfItems) {
    ScratchFolder s;
    s.file("file");
    s.folder("dir");
    s.symlink(s.std("dir"), "link_to_dir");
    s.symlink(s.std("file"), "link_to_file");
    s.symlink(s.std("gone"), "dangling");
    // Links answer exists, is_directory and is_regular_file for their target, yet are also
    // symlinks and reparse points; a dangling link is a symlink that does not exist.
    const struct {
        const char* name;
        bool exists, directory, regular, symlink, reparse;
    } cases[] = {
        {"file", true, false, true, false, false},
        {"dir", true, true, false, false, false},
        {"link_to_dir", true, true, false, true, true},
        {"link_to_file", true, false, true, true, true},
        {"dangling", false, false, false, true, true},
        {"missing", false, false, false, false, false},
        {"file/below", false, false, false, false, false},  // a file in the way is "not found"
    };
    for (const auto& c : cases) {
        const qfs::path p = s.at(c.name);
        // Streaming the name marks which row failed, since all rows share one loop.
        EXPECT_EQ(qfs::exists(p), c.exists) << c.name;
        EXPECT_EQ(qfs::is_directory(p), c.directory) << c.name;
        EXPECT_EQ(qfs::is_regular_file(p), c.regular) << c.name;
        EXPECT_EQ(qfs::is_symlink(p), c.symlink) << c.name;
        EXPECT_EQ(qfs::is_reparse_point(p), c.reparse) << c.name;
    }
}

TEST(Queries, NamesThatCannotExistHereAreNotFound) {
    ScratchFolder s;
    s.file("file");
    // A zero inside the text would make the system read only "…/file".
    const qfs::path embeddedZero(s.std("file").string() + "\0/x"s);
    // An unpaired high surrogate has no UTF-8 form, so this path has no byte form to hand to the
    // system.
    const qfs::path loneSurrogate(s.at("file").u16string() + u"\xD800");
    // The empty path joins the two, and every query must answer false for all three without
    // raising.
    for (const qfs::path& p : {embeddedZero, loneSurrogate, qfs::path()}) {
        EXPECT_FALSE(qfs::exists(p));
        EXPECT_FALSE(qfs::is_directory(p));
        EXPECT_FALSE(qfs::is_regular_file(p));
        EXPECT_FALSE(qfs::is_symlink(p));
        EXPECT_FALSE(qfs::is_reparse_point(p));
    }
}

TEST(Queries, RefusedAccessRaisesNamingTheOperation) {
    ScratchFolder s;
    s.file("locked/f");
    // With rights for the owner only, the child cannot search "locked", so each query of the file
    // inside fails with EACCES rather than "not found".
    makeRootOnly(s.std("locked"), fs::perms::owner_all);
    const qfs::path target = s.at("locked/f");
    QUOR_EXPECT_CHILD(qfs::testing::runAsNobody([&] {
        std::string failures;
        // The operation is the text expected in what(): is_directory and is_regular_file report
        // "status", is_symlink reports "symlink_status".
        const struct {
            const char* operation;
            std::function<bool(const qfs::path&)> query;
        } queries[] = {
            {"exists", [](const qfs::path& p) { return qfs::exists(p); }},
            {"status", [](const qfs::path& p) { return qfs::is_directory(p); }},
            {"status", [](const qfs::path& p) { return qfs::is_regular_file(p); }},
            {"symlink_status", [](const qfs::path& p) { return qfs::is_symlink(p); }},
        };
        for (const auto& q : queries) {
            try {
                q.query(target);
                // Reached only when the query returned normally instead of raising.
                failures += std::string(q.operation) + ": nothing raised\n";
            } catch (const qfs::filesystem_error& error) {
                QUOR_CHILD_CHECK(failures, error.code() == systemError(EACCES));
                QUOR_CHILD_CHECK(failures, std::string(error.what()).find(q.operation) != std::string::npos);
                QUOR_CHILD_CHECK(failures, error.path1() == target);
            }
        }
        QUOR_CHILD_CHECK(failures, !qfs::is_reparse_point(target));  // never raises
        return failures;
    }));
}

TEST(Queries, MountPointIsAReparsePointButNoLink) {
    ScratchFolder s;
    s.folder("mnt");
    s.folder("plain");
    // The tmpfs mount is made inside a separate mount namespace, so it is not visible to the test
    // process.
    QUOR_EXPECT_CHILD(qfs::testing::runInMountNamespace([&] {
        std::string failures;
        // Without the mount the later checks would say nothing, so the child stops with its own
        // message.
        if (::mount("none", s.std("mnt").c_str(), "tmpfs", 0, nullptr) != 0) return "mount failed"s;
        QUOR_CHILD_CHECK(failures, qfs::is_reparse_point(s.at("mnt")));
        QUOR_CHILD_CHECK(failures, !qfs::is_symlink(s.at("mnt")));
        QUOR_CHILD_CHECK(failures, qfs::is_directory(s.at("mnt")));
        QUOR_CHILD_CHECK(failures, !qfs::is_reparse_point(s.at("plain")));
        return failures;
    }));
}

// --- create_directories -------------------------------------------------

TEST(CreateDirectories, CreatesEveryMissingFolder) {
    ScratchFolder s;
    s.folder("real");
    s.symlink(s.std("real"), "link");
    const struct {
        const char* path;
        // Row "m/../n" yields "n": the ".." cancels "m", and "p//q" shows a doubled separator
        // counts as one.
        const char* created;  // the folder that must exist afterwards
    } cases[] = {
        {"a/b/c", "a/b/c"},
        {"d/e/", "d/e"},
        {"link/x/y", "real/x/y"},  // a link on the way is followed
        {"m/../n", "n"},
        {"p//q", "p/q"},
    };
    for (const auto& c : cases) {
        // The code starts as EIO so the test proves success clears it instead of leaving it
        // untouched.
        std::error_code code = systemError(EIO);
        EXPECT_TRUE(qfs::create_directories(s.at(c.path), code)) << c.path;
        EXPECT_FALSE(code) << c.path;
        EXPECT_TRUE(fs::is_directory(s.std(c.created))) << c.path;
        // Already there: no error, nothing created.
        EXPECT_FALSE(qfs::create_directories(s.at(c.path), code)) << c.path;
        EXPECT_FALSE(code) << c.path;
        EXPECT_FALSE(qfs::create_directories(s.at(c.path))) << c.path;
    }
}

TEST(CreateDirectories, FailuresAreReportedByBothForms) {
    ScratchFolder s;
    s.file("f");
    const struct {
        const char* name;
        qfs::path path;
        int error;
    } cases[] = {
        {"empty path", qfs::path(), ENOENT},
        {"a file as the last folder", s.at("f"), EEXIST},
        {"a file on the way", s.at("f/x/y"), EEXIST},
        {"no byte form", qfs::path(s.at("x").u16string() + u"\xDC00"), EINVAL},
    };
    for (const auto& c : cases) {
        std::error_code code;
        EXPECT_FALSE(qfs::create_directories(c.path, code)) << c.name;
        EXPECT_EQ(code, systemError(c.error)) << c.name << ": " << code.message();
        try {
            qfs::create_directories(c.path);
            ADD_FAILURE() << c.name << ": nothing raised";
        } catch (const qfs::filesystem_error& error) {
            EXPECT_EQ(error.code(), systemError(c.error)) << c.name;
            EXPECT_NE(std::string(error.what()).find("create_directories"), std::string::npos) << error.what();
        }
    }
    // Neither failing call may have made anything below the file.
    EXPECT_FALSE(fs::exists(s.std("f/x")));
}

// --- temp_directory_path ------------------------------------------------

class TempDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* value = std::getenv("TMPDIR")) saved_ = value;
    }
    // Restores the saved value, or unsets the variable when none was set, so later tests see the
    // original environment.
    void TearDown() override {
        if (saved_) {
            ::setenv("TMPDIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    // Overwrites TMPDIR for the rest of the test; TearDown undoes it.
    static void use(const fs::path& folder) { ::setenv("TMPDIR", folder.c_str(), 1); }

    ScratchFolder scratch_;  // made before TMPDIR changes

private:
    std::optional<std::string> saved_;
};

TEST_F(TempDirectory, ExistingFolderComesBackResolved) {
    scratch_.folder("real");
    scratch_.symlink(scratch_.std("real"), "link");
    // The link, "." and trailing separator are all resolved: the result equals the canonical path
    // of "real".
    use(scratch_.std("link/./"));
    EXPECT_EQ(qfs::temp_directory_path().string(), fs::canonical(scratch_.std("real")).string());
}

TEST_F(TempDirectory, MissingFolderIsRecreatedAndReturnedAsGiven) {
    scratch_.folder("real");
    scratch_.symlink(scratch_.std("real"), "link");
    const fs::path given = scratch_.std("link/new/deeper");
    use(given);
    // The folder is created through the link, so it lands under "real", yet the returned text is
    // the TMPDIR value unchanged.
    EXPECT_EQ(qfs::temp_directory_path().string(), given.string());
    EXPECT_TRUE(fs::is_directory(scratch_.std("real/new/deeper")));
}

TEST_F(TempDirectory, FailsWhenSomethingElseStandsThere) {
    scratch_.file("file");
    use(scratch_.std("file"));
    try {
        qfs::temp_directory_path();
        FAIL() << "nothing raised";
    } catch (const qfs::filesystem_error& error) {
        // A file standing there is not a system failure, so the error carries an empty code and
        // only the fixed message and the path.
        EXPECT_STREQ(error.what(), "Unable to resolve or create temp directory");
        EXPECT_FALSE(error.code());
        EXPECT_EQ(error.path1().string(), scratch_.std("file").string());
    }
}

// The child cannot create "tmp" inside "root_only"; the test expects that refusal to surface as
// EACCES in the raised error.
TEST_F(TempDirectory, FailsWithTheReasonWhenTheFolderCannotBeMade) {
    scratch_.folder("root_only");
    const fs::path given = scratch_.std("root_only/tmp");
    QUOR_EXPECT_CHILD(qfs::testing::runAsNobody([&] {
        std::string failures;
        use(given);
        try {
            qfs::temp_directory_path();
            failures += "nothing raised\n";
        } catch (const qfs::filesystem_error& error) {
            QUOR_CHILD_CHECK(failures, std::string(error.what()) == "Unable to resolve or create temp directory");
            QUOR_CHILD_CHECK(failures, error.code() == systemError(EACCES));
            QUOR_CHILD_CHECK(failures, error.path1().string() == given.string());
        }
        return failures;
    }));
}

TEST(WeaklyCanonical, ResolvesWhatExistsAndNormalisesTheRest) {
    ScratchFolder s;
    s.folder("real");
    s.symlink(s.std("real"), "link");
    // Trace: "link" resolves to "real", "." drops, "missing/.." cancels even though "missing" does
    // not exist, leaving canonical(real)/x.
    EXPECT_EQ(qfs::weakly_canonical(s.at("link/./missing/../x")).string(),
              (fs::canonical(s.std("real")) / "x").string());
}

// --- remove -------------------------------------------------------------

TEST(Remove, DeletesOneItemAndNeverALinksTarget) {
    ScratchFolder s;
    s.file("target/content");
    s.file("file");
    s.file("read_only");
    // Removing a file needs write rights on its folder, not on the file, so a read-only file is
    // still removed.
    makeRootOnly(s.std("read_only"), fs::perms::owner_read);
    s.folder("empty");
    s.file("full/x");
    s.symlink(s.std("target"), "link");
    s.symlink(s.std("gone"), "dangling");
    const struct {
        const char* name;
        bool removed;
        int error;
        bool gone;
    } cases[] = {
        {"file", true, 0, true},
        {"read_only", true, 0, true},
        {"empty", true, 0, true},
        {"link", true, 0, true},
        {"dangling", true, 0, true},
        {"missing", false, 0, true},
        {"file/below", false, 0, true},
        {"full", false, ENOTEMPTY, false},
    };
    for (const auto& c : cases) {
        // Seeded with EIO so each row shows the call setting or clearing the code itself.
        std::error_code code = systemError(EIO);
        EXPECT_EQ(qfs::remove(s.at(c.name), code), c.removed) << c.name;
        EXPECT_EQ(code, c.error == 0 ? std::error_code() : systemError(c.error)) << c.name;
        std::error_code ignored;
        // symlink_status does not follow links, so a link left behind would still count; the
        // error-code form keeps "file/below" from raising.
        EXPECT_EQ(!fs::exists(fs::symlink_status(s.std(c.name), ignored)), c.gone) << c.name;
    }
    // Removing "link" must not touch the folder it pointed to or the file inside it.
    EXPECT_EQ(contentOf(s.std("target/content")), "x");
}

// --- copy_file ----------------------------------------------------------

TEST(CopyFile, ExistingDestinationFollowsTheOptions) {
    using qfs::copy_options;
    enum class Destination { absent, older, newer };
    const struct {
        const char* name;
        copy_options options;
        Destination destination;
        bool copied;
        int error;
    } cases[] = {
        {"none, absent", copy_options::none, Destination::absent, true, 0},
        {"none, existing", copy_options::none, Destination::older, false, EEXIST},
        {"overwrite", copy_options::overwrite_existing, Destination::newer, true, 0},
        {"skip", copy_options::skip_existing, Destination::older, false, 0},
        {"update, older destination", copy_options::update_existing, Destination::older, true, 0},
        {"update, newer destination", copy_options::update_existing, Destination::newer, false, 0},
    };
    for (const auto& c : cases) {
        ScratchFolder s;
        s.file("from", "new content");
        const auto now = fs::last_write_time(s.std("from"));
        if (c.destination != Destination::absent) {
            s.file("to", "old");
            // Times are set relative to the source's own write time, an hour either side, so
            // update_existing copies only over the older destination.
            fs::last_write_time(s.std("to"), c.destination == Destination::older ? now - std::chrono::hours(1)
                                                                                  : now + std::chrono::hours(1));
        }
        std::error_code code = systemError(EIO);
        EXPECT_EQ(qfs::copy_file(s.at("from"), s.at("to"), c.options, code), c.copied) << c.name;
        EXPECT_EQ(code, c.error == 0 ? std::error_code() : systemError(c.error)) << c.name;
        // Trace for "none, existing": EEXIST, nothing copied, so "to" keeps "old"; for an absent
        // destination that was not copied, contentOf gives "".
        EXPECT_EQ(contentOf(s.std("to")), c.copied ? "new content" : c.destination == Destination::absent ? "" : "old")
            << c.name;
    }
}

TEST(CopyFile, FailsOntoItselfAndFromAMissingFile) {
    ScratchFolder s;
    s.file("from", "content");
    std::error_code code;
    // Only the category is checked, not the value; the source content must survive unchanged.
    EXPECT_FALSE(qfs::copy_file(s.at("from"), s.at("from"), qfs::copy_options::overwrite_existing, code));
    EXPECT_TRUE(code);
    EXPECT_EQ(code.category(), std::system_category());
    EXPECT_EQ(contentOf(s.std("from")), "content");

    // A missing source reports ENOENT and must not leave an empty destination behind.
    EXPECT_FALSE(qfs::copy_file(s.at("missing"), s.at("to"), qfs::copy_options::none, code));
    EXPECT_EQ(code, systemError(ENOENT));
    EXPECT_FALSE(fs::exists(s.std("to")));
}

// --- whole files --------------------------------------------------------

TEST(ReadFile, WholeContentOrNoValue) {
    ScratchFolder s;
    s.file("empty", "");
    std::string binary(100 * 1024 + 7, '\0');
    // Byte i holds i*31 truncated to char, so zeros and every byte value occur across an odd size
    // of 102407 bytes.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 31);
    s.file("binary", binary);
    s.folder("folder");

    const auto empty = qfs::read_file(s.at("empty"));
    ASSERT_TRUE(empty.has_value());
    // An empty file yields an empty value, kept apart from the nullopt returned for a missing file
    // or a folder.
    EXPECT_EQ(*empty, "");
    EXPECT_EQ(qfs::read_file(s.at("binary")), binary);
    EXPECT_EQ(qfs::read_file(s.at("missing")), std::nullopt);
    EXPECT_EQ(qfs::read_file(s.at("folder")), std::nullopt);
}

TEST(ReadFile, AFileThatCannotBeMeasuredIsNotReadAsEmpty) {
    ScratchFolder s;
    const fs::path fifo = s.std("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that holds bytes in it, so that opening for reading returns at once.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "data", 4), 4);
    // Four bytes are waiting, yet the result must be no value rather than a partial or empty
    // string.
    EXPECT_EQ(qfs::read_file(s.at("fifo")), std::nullopt);
    ::close(writer);
}

// AddressSanitizer (GCC's macro, clang's feature test).
#if defined(__SANITIZE_ADDRESS__)
#define QUOR_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

TEST(ReadFile, SizeBeyond32BitsIsNotTruncated) {
#ifdef QUOR_UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "under AddressSanitizer: its shadow memory takes terabytes of address space, so the child "
                    "cannot live under an address-space limit, and a failed allocation ends the process instead "
                    "of throwing std::bad_alloc; a 4 GiB read cannot fail safely here (the normal build runs this)";
#endif
    ScratchFolder s;
    const fs::path big = s.std("big");
    // 2^32 + 3 = 4294967299 bytes; a size cut to 32 bits would read as 3.
    const off_t size = (off_t{1} << 32) + 3;
    {
        // The three real bytes make a 32-bit cut look like a plausible 3-byte file.
        std::ofstream(big) << "abc";
    }
    // Extends the file sparsely to the full size without writing the zeros.
    if (::truncate(big.c_str(), size) != 0) GTEST_SKIP() << "no sparse file of 4 GiB here";
    // With little address space, reading the whole file must fail to
    // allocate; a size cut to 32 bits would read 3 bytes and call it a file.
    QUOR_EXPECT_CHILD(qfs::testing::runInChild(
        [](std::string& why) {
            // 512u << 20 is 536870912 bytes, far below the 4 GiB a full read must allocate.
            const rlimit limit{512u << 20, 512u << 20};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                why = "cannot limit the address space";
                return false;
            }
            return true;
        },
        [&] {
            try {
                const auto content = qfs::read_file(qfs::path(big.string()));
                // Any value and any nullopt count as failure: read_file must let std::bad_alloc
                // escape, and only that returns empty text.
                return content ? "read " + std::to_string(content->size()) + " bytes"s : "no value"s;
            } catch (const std::bad_alloc&) {
                return ""s;
            }
        }));
}

TEST(WriteFile, CreatesFoldersAndReplacesContent) {
    ScratchFolder s;
    EXPECT_TRUE(qfs::write_file(s.at("a/b/state.json"), "{\"elapsedTime\": 1}"));
    EXPECT_EQ(contentOf(s.std("a/b/state.json")), "{\"elapsedTime\": 1}");
    // The shorter second content must replace the first entirely, with no tail of the longer text
    // left.
    EXPECT_TRUE(qfs::write_file(s.at("a/b/state.json"), "{}"));
    EXPECT_EQ(contentOf(s.std("a/b/state.json")), "{}");
    EXPECT_TRUE(qfs::write_file(s.at("a/empty"), ""));
    EXPECT_TRUE(fs::exists(s.std("a/empty")));
    // Empty content still creates the file, with size zero.
    EXPECT_EQ(fs::file_size(s.std("a/empty")), 0u);
}

TEST(WriteFile, Failures) {
    ScratchFolder s;
    s.folder("folder");
    s.file("file");
    EXPECT_FALSE(qfs::write_file(s.at("folder"), "x"));
    // A file where a folder is needed makes the write fail.
    EXPECT_FALSE(qfs::write_file(s.at("file/x"), "x"));

    // No folder part: refused, and nothing is created in the working folder.
    const fs::path previous = fs::current_path();
    // Moves into the scratch root so a file wrongly made from the bare name would be found there;
    // the EXPECTs do not abort, so the working folder is always restored.
    fs::current_path(s.root());
    EXPECT_FALSE(qfs::write_file(qfs::path("state.json"), "x"));
    EXPECT_FALSE(fs::exists(s.std("state.json")));
    fs::current_path(previous);
}

TEST(WriteFile, FailureToFlushIsAFailure) {
    // Writes to /dev/full fail with no space left, which needs the device to be writable here.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // The write lands in the stream's buffer; the device refuses it only when
    // the stream is flushed on closing.
    EXPECT_FALSE(qfs::write_file(qfs::path("/dev/full"), "lost bytes"));
}

TEST(OpenFile, OpensFilesButNoFolders) {
    ScratchFolder s;
    s.file("file", "abc");
    s.folder("folder");

    std::FILE* file = qfs::open_file(s.at("file"), "rb");
    ASSERT_NE(file, nullptr);
    // Launched processes must not inherit it.
    EXPECT_NE(::fcntl(::fileno(file), F_GETFD) & FD_CLOEXEC, 0);
    std::fclose(file);

    // errno is cleared first so EISDIR can only come from this call.
    errno = 0;
    EXPECT_EQ(qfs::open_file(s.at("folder"), "rb"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(qfs::open_file(s.at("missing"), "rb"), nullptr);
    // The empty path must also give null rather than opening anything.
    EXPECT_EQ(qfs::open_file(qfs::path(), "rb"), nullptr);
}

// --- without privileges ---------------------------------------------

TEST(Operations, RefusedAccessIsReportedWithoutRaising) {
    ScratchFolder s;
    s.file("root_only/secret", "secret");
    makeRootOnly(s.std("root_only/secret"), fs::perms::owner_read | fs::perms::owner_write);
    s.file("source", "content");
    QUOR_EXPECT_CHILD(qfs::testing::runAsNobody([&] {
        std::string failures;
        std::error_code code;
        // The first refusal on the way decides, not the "not found" below it.
        QUOR_CHILD_CHECK(failures, !qfs::create_directories(s.at("root_only/a/b"), code));
        QUOR_CHILD_CHECK(failures, code == systemError(EACCES));
        try {
            qfs::create_directories(s.at("root_only/a/b"));
            failures += "create_directories raised nothing\n";
        } catch (const qfs::filesystem_error& error) {
            QUOR_CHILD_CHECK(failures, error.code() == systemError(EACCES));
        }
        // Removing the file needs write rights on "root_only", which the child lacks.
        QUOR_CHILD_CHECK(failures, !qfs::remove(s.at("root_only/secret"), code));
        QUOR_CHILD_CHECK(failures, code == systemError(EACCES));
        QUOR_CHILD_CHECK(failures, !qfs::copy_file(s.at("source"), s.at("root_only/copy"), qfs::copy_options::none, code));
        QUOR_CHILD_CHECK(failures, code == systemError(EACCES));
        // read_file and write_file report refusal only through no value or false.
        QUOR_CHILD_CHECK(failures, !qfs::read_file(s.at("root_only/secret")).has_value());
        QUOR_CHILD_CHECK(failures, !qfs::write_file(s.at("root_only/secret"), "x"));
        QUOR_CHILD_CHECK(failures, !qfs::write_file(s.at("root_only/new/file"), "x"));
        return failures;
    }));
    // Back in the test process: the file kept its content and no folder was created by the refused
    // calls.
    EXPECT_EQ(contentOf(s.std("root_only/secret")), "secret");
    EXPECT_FALSE(fs::exists(s.std("root_only/a")));
}

}  // namespace
