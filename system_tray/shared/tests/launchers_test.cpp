/*
 * Tests the sibling launchers startAgent, startUi and startZr against a StubInstall, in which
 * links to the test binary record how they were started. The parameterised cases check the
 * executable, the exact argument vector (including how a "--page" option is split), that the child
 * leads its own session and that it is reaped. The failure tests check that a broken install or an
 * argument holding a NUL byte yields false without a throw or a launch.
 */
#include "quor/system_tray/shared/launchers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support.h"

namespace quor_system_tray_shared_test {
namespace {

using quor::system_tray::shared::startAgent;
using quor::system_tray::shared::startUi;
using quor::system_tray::shared::startZr;

using Launcher = bool (*)(const std::vector<std::string>&);

// expectedArgv is what the stub records. For example, "--page dev-42" passed as one element
// arrives as "--page" and "dev-42"; "--page  My Mouse 2" arrives as "--page" and "My Mouse 2",
// with the extra blank gone but the inner blanks kept; and "--pages x" or any other option with a
// blank stays whole.
struct LaunchCase {
    const char* name;
    Launcher launcher;
    std::vector<std::string> arguments;
    const char* executable;
    std::vector<std::string> expectedArgv;
};

// Every option list the tray passes, and the page option in both forms.
const LaunchCase kLaunchCases[] = {
    {"AgentPlain", startAgent, {}, "qpylon_agent.exe", {}},
    {"AgentKillAll", startAgent, {"--killall"}, "qpylon_agent.exe", {"--killall"}},
    {"UiNoTray", startUi, {"--notray"}, "qpylon.exe", {"--notray"}},
    {"UiPageOneElement", startUi, {"--notray", "--page dev-42"}, "qpylon.exe", {"--notray", "--page", "dev-42"}},
    {"UiPageTwoElements", startUi, {"--notray", "--page", "dev-42"}, "qpylon.exe", {"--notray", "--page", "dev-42"}},
    {"UiPageNameWithBlanks", startUi, {"--notray", "--page  My Mouse 2"}, "qpylon.exe",
     {"--notray", "--page", "My Mouse 2"}},
    {"UiPageWithoutName", startUi, {"--notray", "--page "}, "qpylon.exe", {"--notray", "--page"}},
    {"UiOtherOptionWithBlankStaysWhole", startUi, {"qpylonapp://devices x", "--notray"}, "qpylon.exe",
     {"qpylonapp://devices x", "--notray"}},
    {"UiLookalikeOptionUntouched", startUi, {"--pages x"}, "qpylon.exe", {"--pages x"}},
    {"UiKillAll", startUi, {"--killall"}, "qpylon.exe", {"--killall"}},
    {"ZrPlain", startZr, {}, "qpylon_zr.exe", {}},
    {"ZrLogging", startZr, {"--logging_enabled"}, "qpylon_zr.exe", {"--logging_enabled"}},
    {"ZrRemoveStorage", startZr, {"--killall", "--remove_user_storage"}, "qpylon_zr.exe",
     {"--killall", "--remove_user_storage"}},
    {"ZrKillAll", startZr, {"--killall"}, "qpylon_zr.exe", {"--killall"}},
    {"ZrQuotesAndBlanksVerbatim", startZr, {"\"a b\"", "c'd", "$HOME"}, "qpylon_zr.exe", {"\"a b\"", "c'd", "$HOME"}},
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class LaunchOptions : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchOptions, StartsTheSiblingDetachedWithExactlyTheseArgumentsAndReapsIt) {
    const LaunchCase& c = GetParam();
    StubInstall install;

    // true only says the launch began; the stub writes its record later in its own process.
    ASSERT_TRUE(c.launcher(c.arguments));

    // The record appears asynchronously, once the stub has renamed its finished file into place.
    ASSERT_TRUE(install.waitForLaunches(1));
    const std::vector<Launch> launches = install.launches();
    ASSERT_EQ(launches.size(), 1u);
    const Launch& launch = launches.front();
    EXPECT_EQ(launch.executable, c.executable);
    EXPECT_EQ(launch.args, c.expectedArgv);
    // getsid(0) in the stub equal to its pid means the child became a session leader.
    EXPECT_EQ(launch.sessionId, launch.pid) << "the sibling runs in a session of its own";
    // processGone checks /proc, where a zombie keeps its entry, so the entry vanishing means the
    // launcher reaped the child.
    EXPECT_TRUE(waitUntil([&] { return processGone(launch.pid); })) << "the ended sibling is left as a zombie";
}

INSTANTIATE_TEST_SUITE_P(Siblings, LaunchOptions, ::testing::ValuesIn(kLaunchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LaunchFailures, ReportFalseWithoutThrowing) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& install)> breakIt;
    };
    const Case cases[] = {
        {"missing executable", [](const fs::path& install) { fs::remove(install / "qpylon_zr.exe"); }},
        {"missing install folder", [](const fs::path& install) { fs::remove_all(install); }},
        {"file without execute permission",
         [](const fs::path& install) {
             // A shell script without the execute bit, so the file exists but cannot be run.
             fs::remove(install / "qpylon_zr.exe");
             std::ofstream(install / "qpylon_zr.exe") << "#!/bin/sh\nexit 0\n";
             fs::permissions(install / "qpylon_zr.exe", fs::perms::owner_read | fs::perms::owner_write);
         }},
        {"a folder in the executable's place",
         [](const fs::path& install) {
             fs::remove(install / "qpylon_zr.exe");
             // A directory under the executable's name, so the path exists but cannot be executed.
             fs::create_directory(install / "qpylon_zr.exe");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh StubInstall for each case, because every case breaks its install folder in a
        // different way.
        StubInstall install;
        c.breakIt(install.installFolder());
        // Starts as true, so a throw, which EXPECT_NO_THROW catches before the assignment, also
        // fails the EXPECT_FALSE below.
        bool started = true;
        EXPECT_NO_THROW(started = startZr({}));
        EXPECT_FALSE(started);
    }
}

TEST(LaunchFailures, AnArgumentHoldingANulByteIsRefusedNotCutShort) {
    StubInstall install;
    // The string is 10 bytes with a NUL in the middle; the launcher must refuse it instead of
    // passing the shortened "--page a".
    EXPECT_FALSE(startUi({"--notray", std::string("--page a\0b", 10)}));
    EXPECT_TRUE(startUi({"--notray"}));
    ASSERT_TRUE(install.waitForLaunches(1));
    // Exactly one record shows the refused call launched nothing and the plain call launched once.
    EXPECT_EQ(install.launches().size(), 1u);
}

}  // namespace
}  // namespace quor_system_tray_shared_test
