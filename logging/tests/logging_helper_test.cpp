/*
 * Tests LoggingHelper's ArchiveLogs, RemoveFSItem, CopyFilesTo and CopyFileTo against real files
 * built in a ScratchTemp folder. The archive tests check results by running the unzip tool, and
 * skip when it is not installed. zipNames turns unzip's listing into a sorted name list. Logged
 * output is read through LogCapture, whose lines take the form "level|message".
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "quor/logging/logging_helper.h"
#include "support.h"

namespace quor::logging {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::ScratchTemp;

// Names listed by `unzip -Z1`, sorted.
std::vector<std::string> zipNames(const fs::path& archive) {
    // Output is one name per line, and stderr is dropped, so a failed listing yields no names
    // rather than error text.
    const auto listing = testing::runCommand("unzip -Z1 " + archive.string() + " 2>/dev/null");
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < listing.output.size()) {
        // With no trailing newline, find returns npos, so substr takes the rest and the loop
        // breaks; "a\nb\n" gives "a","b" with no empty last entry.
        const std::size_t end = listing.output.find('\n', at);
        names.push_back(listing.output.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ArchiveLogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps every archive test body from running without unzip.
        if (!testing::haveUnzip()) GTEST_SKIP() << "unzip is not installed";
    }
    std::string at(const std::string& relative) const { return scratch.at(relative).string(); }

    ScratchTemp scratch;
};

TEST_F(ArchiveLogsTest, PacksNestedFilesWithSlashSeparatedNames) {
    scratch.file("agent/agent.log", "agent line\r\n");
    scratch.file("agent/old/2024/agent.1.log", "older\r\n");
    scratch.file("tray/tray.log", "tray line\r\n");
    scratch.file("tray/empty.log", "");
    fs::create_directories(scratch.at("tray/nothing_inside"));

    const auto archive = scratch.at("out/PYLON-logs.zip.log");
    // A missing root folder is not a failure. The expected names leave out the zero-byte empty.log
    // and the empty folder. Names are relative to each root, with the root's own name dropped.
    ASSERT_TRUE(LoggingHelper::ArchiveLogs({at("agent"), at("tray"), at("missing")}, archive.string()));

    // unzip -t checks the archive's integrity, and stderr is merged in so a failure shows its
    // reason.
    const auto test = testing::runCommand("unzip -t " + archive.string() + " 2>&1");
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_EQ(zipNames(archive), (std::vector<std::string>{"agent.log", "old/2024/agent.1.log", "tray.log"}));
    EXPECT_EQ(testing::runCommand("unzip -p " + archive.string() + " old/2024/agent.1.log").output, "older\r\n");
}

TEST_F(ArchiveLogsTest, FirstFileOfANameWinsRegardlessOfLetterCase) {
    scratch.file("first/a.log", "first");
    scratch.file("second/a.log", "second");
    scratch.file("second/B.log", "upper");
    scratch.file("second/b.log", "lower");
    const auto archive = scratch.at("out.zip");
    const LogCapture capture;
    ASSERT_TRUE(LoggingHelper::ArchiveLogs({at("first"), at("second")}, archive.string()));

    // Which of B.log and b.log comes first depends on the listing order.
    const auto names = zipNames(archive);
    // B.log and b.log count as one name ignoring case, so exactly one of them is kept, next to the
    // a.log from the first root.
    EXPECT_TRUE(names == (std::vector<std::string>{"B.log", "a.log"}) ||
                names == (std::vector<std::string>{"a.log", "b.log"}))
        << ::testing::PrintToString(names);
    EXPECT_EQ(testing::runCommand("unzip -p " + archive.string() + " a.log").output, "first");
    EXPECT_TRUE(capture.lines().empty());  // skipping a same-named file is no error
}

TEST_F(ArchiveLogsTest, LinksAreNotFollowed) {
    scratch.file("secret/secret.log", "not for the archive");
    scratch.file("logs/own.log", "own");
    // This covers three link cases: a file link inside a root, a folder link inside a root, and a
    // root that is itself a link. None of them is followed.
    fs::create_symlink(scratch.at("secret/secret.log"), scratch.at("logs/link.log"));
    fs::create_symlink(scratch.at("secret"), scratch.at("logs/linked_folder"));
    fs::create_symlink(scratch.at("secret"), scratch.at("folder_link"));

    const auto archive = scratch.at("out.zip");
    ASSERT_TRUE(LoggingHelper::ArchiveLogs({at("logs"), at("folder_link")}, archive.string()));
    EXPECT_EQ(zipNames(archive), (std::vector<std::string>{"own.log"}));
}

TEST_F(ArchiveLogsTest, NothingToArchiveGivesAnEmptyZip) {
    fs::create_directories(scratch.at("empty"));
    const auto archive = scratch.at("out.zip");
    ASSERT_TRUE(LoggingHelper::ArchiveLogs({at("empty"), at("missing")}, archive.string()));
    // 22 bytes is the ZIP end-of-central-directory record alone, meaning an archive with no
    // entries.
    EXPECT_EQ(fs::file_size(archive), 22u);
}

TEST_F(ArchiveLogsTest, AnArchiveThatCannotBeWrittenIsAFailure) {
    scratch.file("logs/a.log", "a");
    scratch.file("blocker", "a file where a folder should be");
    // The parent of the target path is a regular file, so the archive cannot be created.
    EXPECT_FALSE(LoggingHelper::ArchiveLogs({at("logs")}, at("blocker/out.zip")));
}

TEST(RemoveFSItem, RemovesFilesFoldersAndLinksButNeverALinksTarget) {
    const ScratchTemp scratch;
    scratch.file("target/keep.log", "keep");
    scratch.file("file.log", "x");
    scratch.file("folder/sub/deep.log", "x");
    fs::create_symlink(scratch.at("target"), scratch.at("folder_link"));
    // The dangling link checks that a link whose target is missing is still removed.
    fs::create_symlink(scratch.at("nowhere"), scratch.at("dangling"));

    const LogCapture capture;
    // "missing" never exists, and removing it must log nothing either.
    for (const char* item : {"file.log", "folder", "folder_link", "dangling", "missing"}) {
        LoggingHelper::RemoveFSItem(scratch.at(item).string());
        // symlink_status inspects the link itself, so a link that survives is not hidden by a
        // missing target.
        EXPECT_EQ(fs::symlink_status(scratch.at(item)).type(), fs::file_type::not_found) << item;
    }
    EXPECT_TRUE(fs::exists(scratch.at("target/keep.log")));
    EXPECT_TRUE(capture.lines().empty());
}

TEST(RemoveFSItem, ReportsAFailureAsAWarning) {
    const ScratchTemp scratch;
    scratch.file("locked/inner/file.log", "x");
    // The removal runs under runAsNobody, so it lacks the right to delete inside the scratch tree.
    // Each failed QUOR_CHILD_CHECK appends to the returned string.
    QUOR_EXPECT_CHILD(testing::runAsNobody([&] {
        std::string failures;
        const LogCapture capture;
        LoggingHelper::RemoveFSItem(scratch.at("locked").string());
        QUOR_CHILD_CHECK(failures, fs::exists(scratch.at("locked/inner/file.log")));
        QUOR_CHILD_CHECK(failures, capture.has("warning|Unable to remove file. Error description: 'Permission denied'"));
        return failures;
    }));
}

TEST(CopyFiles, CopiesTheFilesOfAFolderAndReportsMissingFolders) {
    const ScratchTemp scratch;
    scratch.file("from/a.log", "new a");
    scratch.file("from/b.log", "b");
    scratch.file("from/sub/c.log", "not copied");
    scratch.file("to/a.log", "old a");

    const LogCapture capture;
    LoggingHelper::CopyFilesTo(scratch.at("from").string(), scratch.at("to").string());
    // sub/c.log is absent because only a folder's top-level files are copied. The existing a.log
    // is overwritten with the new content.
    EXPECT_EQ(testing::listNames(scratch.at("to")), (std::vector<std::string>{"a.log", "b.log"}));
    EXPECT_EQ(testing::readFile(scratch.at("to/a.log")), "new a");
    EXPECT_TRUE(capture.lines().empty());

    LoggingHelper::CopyFilesTo(scratch.at("nope").string(), scratch.at("to").string());
    // The destination is a file, not a folder, so it is reported like a missing one.
    LoggingHelper::CopyFilesTo(scratch.at("from").string(), scratch.at("from/a.log").string());
    LoggingHelper::CopyFileTo(scratch.at("nope.log").string(), scratch.at("to/x.log").string());
    const auto lines = capture.lines();
    // The three calls above each log one error, in call order.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "error|Source directory " + scratch.at("nope").string() + " does not exist or is not a directory");
    EXPECT_EQ(lines[1], "error|Destination directory " + scratch.at("from/a.log").string() +
                            " does not exist or is not a directory");
    EXPECT_EQ(lines[2], "error|Failed to copy file! Error code: (2) No such file or directory");
}

}  // namespace
}  // namespace quor::logging
