/*
 * Checks the suite's fixed names and the paths built from them. These are the install folder taken
 * from QPYLON_PROGRAM_FILES, the components' log folders under the user's temporary folder, and
 * the log archive on the desktop. User folders come either from FixedFolders, which
 * WithUserFolders installs and removes again in TearDown, or from the default session layer.
 * Environment variables and the time zone are changed only through scoped helpers, so each test
 * restores them when it ends.
 */
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quor/logging/config.h"
#include "quor/logging/suite_names.h"
#include "quor/logging/user_folders.h"
#include "quor/platform/sessions.h"
#include "support.h"

namespace quor::system_tray::shared {
namespace {

namespace fs = std::filesystem;
using quor::logging::testing::ScopedEnv;
using quor::logging::testing::ScratchTemp;

// Returns the two given paths on every call, empty strings included.
class FixedFolders : public quor::logging::UserFolders {
public:
    FixedFolders(std::string temp, std::string desktop) : temp_(std::move(temp)), desktop_(std::move(desktop)) {}
    std::string LoggedInUserTempPath() const override { return temp_; }
    std::string LoggedInUserDesktopPath() const override { return desktop_; }

private:
    std::string temp_;
    std::string desktop_;
};

// Installs fixed user folders for one test.
class WithUserFolders : public ::testing::Test {
protected:
    void use(const std::string& temp, const std::string& desktop) {
        quor::logging::SetUserFolders(std::make_shared<FixedFolders>(temp, desktop));
    }
    // Installing nullptr puts back the default folders, so a later test is not left with this
    // test's fixed paths.
    void TearDown() override { quor::logging::SetUserFolders(nullptr); }
};

TEST(SuiteNames, FixedNames) {
    EXPECT_EQ(productShortName(), "pylon");
    EXPECT_EQ(applicationName(), "qpylon_system_tray");
    EXPECT_EQ(agentExecutableName(), "qpylon_agent.exe");
}

TEST(SuiteNames, InstallPathsFollowTheProgramFilesFolder) {
    struct Case {
        std::optional<std::string> programFiles;
        std::string folder;
    };
    // With the variable set, the folder is "<value>/QPYLON"; with it unset, the folder falls back
    // to /opt/QPYLON.
    for (const Case& c : {Case{std::string("/srv/apps"), "/srv/apps/QPYLON"}, Case{std::nullopt, "/opt/QPYLON"}}) {
        const ScopedEnv env("QPYLON_PROGRAM_FILES", c.programFiles);
        EXPECT_EQ(getInstallDirectory(), c.folder);
        EXPECT_EQ(getInstallPath().string(), c.folder);
        EXPECT_EQ(getUiExecutablePath(), c.folder + "/qpylon.exe");
        EXPECT_EQ(getZrExecutablePath(), c.folder + "/qpylon_zr.exe");
    }
}

TEST_F(WithUserFolders, LogFoldersOfTheComponentsInTheUsersTemporaryFolder) {
    use("/home/u/tmp", "/home/u/Desktop");
    EXPECT_EQ(getLogFolderPath("agent"), "/home/u/tmp/com.quor.pylon.agent.logs");
    // Three components in this order, each folder named "com.quor.pylon.<component>.logs".
    EXPECT_EQ(getLogFolderPaths(), (std::vector<std::string>{"/home/u/tmp/com.quor.pylon.agent.logs",
                                                              "/home/u/tmp/com.quor.pylon.system_tray.logs",
                                                              "/home/u/tmp/com.quor.pylon.frontend.logs"}));
}

TEST_F(WithUserFolders, UnknownFoldersGiveEmptyPaths) {
    use("", "");
    // Empty user folders give empty paths, not paths relative to the current folder.
    EXPECT_EQ(getLogFolderPaths(), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(getLogArchivePath(), "");
}

TEST_F(WithUserFolders, ArchiveOnTheDesktopWithAUtcStamp) {
    use("/home/u/tmp", "/home/u/Desktop");
    // A zone far from UTC, so a stamp built from local time would fail the range check below.
    const quor::logging::testing::ScopedTimeZone zone("Pacific/Kiritimati");
    const auto utcNow = [] {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        ::gmtime_r(&now, &utc);
        char text[32];
        // Formats the current UTC time as 14 digits, the same width as the stamp in the name.
        return std::string(text, std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc));
    };
    const std::string before = utcNow();
    const std::string name = logArchiveFileName();
    const std::string after = utcNow();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(name, match, std::regex(R"(PYLON-(\d{14})-logs\.zip\.log)"))) << name;
    // Digit strings of equal width compare like the times they stand for, so the stamp must lie
    // between the two readings taken around the call.
    EXPECT_GE(match[1].str(), before);
    EXPECT_LE(match[1].str(), after);

    const std::string archive = getLogArchivePath();
    EXPECT_EQ(fs::path(archive).parent_path(), "/home/u/Desktop");
    EXPECT_TRUE(std::regex_match(fs::path(archive).filename().string(), std::regex(R"(PYLON-\d{14}-logs\.zip\.log)")));
}

// Unless something else is installed, the folders are the ones the session
// layer finds for the logged-in user, asked afresh on every call.
TEST(SuiteNames, UserFoldersComeFromTheSessionLayerByDefault) {
    const ScratchTemp scratch;
    const ScopedEnv home("HOME", scratch.at("home").string());
    const ScopedEnv config("XDG_CONFIG_HOME", scratch.at("home/.config").string());
    // Installing nullptr selects the default folders, which the session layer provides.
    quor::logging::SetUserFolders(nullptr);

    // LogCapture makes itself the default logger, so the session layer's messages can be searched
    // afterwards.
    quor::logging::testing::LogCapture capture;
    const std::string folder = getLogFolderPath("agent");
    // Either message shows that the session layer was asked, whether or not it found a session id.
    const auto asked = [&capture] {
        for (const std::string& line : capture.lines()) {
            if (line.starts_with("info|Retrieved session id ") || line.starts_with("info|Failed to get session id."))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(asked()) << "the session layer was not asked for the temporary folder";
    const std::optional<std::string> temp = quor::platform::paths::LoggedInUserTempPath();
    ASSERT_TRUE(temp.has_value());
    EXPECT_EQ(folder, (fs::path(*temp) / "com.quor.pylon.agent.logs").string());

    const std::optional<std::string> desktop = quor::platform::paths::LoggedInUserDesktopPath();
    ASSERT_TRUE(desktop.has_value());
    EXPECT_EQ(fs::path(getLogArchivePath()).parent_path().string(), *desktop);
    // Without a session of another user (as on a build machine), these are the
    // process's own folders.
    if (*temp == fs::path(scratch.temp()).string()) {
        EXPECT_EQ(*desktop, scratch.at("home/Desktop").string());
    }
}

TEST(SuiteNames, TheTraysLogFolderIsTheOneItsConfigurationWritesTo) {
    const ScratchTemp scratch;
    // ScratchTemp is in place, so the Config's log file path resolves under the scratch TMPDIR and
    // not the real one.
    const quor::logging::Config config("system_tray", productShortName(), 14, "", "", {}, 2,
                                       quor::logging::kDefaultLogPattern);
    EXPECT_EQ(getLogFolderPath("system_tray"), fs::path(config.GetLogFilePath()).parent_path().string());
}

}  // namespace
}  // namespace quor::system_tray::shared
