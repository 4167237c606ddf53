/*
 * Tests the logging configuration. It covers the mode word built from feature flags, the log file
 * name format, how Config stores its arguments and picks a default log file, and how Config and
 * Controller behave when the temporary folder cannot be resolved. The scratch helpers from
 * support.h give the tests their own folders.
 */
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "quor/logging/config.h"
#include "quor/logging/controller.h"
#include "quor/util/feature_flags.h"
#include "support.h"

namespace quor::logging {
namespace {

namespace fs = std::filesystem;
using quor::util::feature_flags::features;
using testing::ScratchTemp;

// Uses the same fixed-width UTC form as the file name stamp, so string order matches time order
// and stamps can be compared with GE and LE.
std::string utcStampNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc));
}

// An empty logFilePath lets Config choose its own default file.
Config trayConfig(int mode, const std::string& logFilePath = "") {
    return Config("system_tray", "pylon", mode, logFilePath, "", {}, 2, kDefaultLogPattern);
}

// One row of the table: with withStore false no feature store exists at all; otherwise a store is
// created and each listed flag is set before the mode word is built.
struct FlagCase {
    const char* label;
    bool withStore;
    std::vector<std::pair<const char*, bool>> flags;
    int expected;
};

// Prints the label, so a failing case is named instead of dumped as bytes.
void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.label; }

class ModeWordTest : public ::testing::TestWithParam<FlagCase> {
protected:
    // Destroying the singleton after each case keeps one case's flags from leaking into the next.
    void TearDown() override { quor::util::singleton<features>::destroy_instance(); }
};

TEST_P(ModeWordTest, BuildsTheModeWordFromTheFeatureFlags) {
    const FlagCase& c = GetParam();
    if (c.withStore) {
        features* store = quor::util::singleton<features>::create_instance();
        for (const auto& [name, value] : c.flags) store->set_enabled(name, value);
    }
    EXPECT_EQ(BuildLoggingOptions(), c.expected);
}

// NoStore and NoFlagSet both give 14, so a missing store acts like an empty one.
// FileWithoutLogging also gives 14, so the file flag changes nothing unless logging_enabled is
// set. DebugCrashing adds 16 to that default.
INSTANTIATE_TEST_SUITE_P(
    Flags, ModeWordTest,
    ::testing::Values(
        FlagCase{"NoStore", false, {}, 14},
        FlagCase{"NoFlagSet", true, {}, 14},
        FlagCase{"LoggingEnabledOnly", true, {{"logging_enabled", true}}, 13},
        FlagCase{"LoggingAndFile", true, {{"logging_enabled", true}, {"logging_to_file_enabled", true}}, 15},
        FlagCase{"NoConsoleNoFlush",
                 true,
                 {{"logging_to_console_enabled", false}, {"logging_force_flush_enabled", false}},
                 2},
        FlagCase{"LoggingEnabledAlone",
                 true,
                 {{"logging_enabled", true},
                  {"logging_to_console_enabled", false},
                  {"logging_force_flush_enabled", false}},
                 1},
        FlagCase{"DebugCrashing", true, {{"debug_crashing_enabled", true}}, 30},
        FlagCase{"Everything",
                 true,
                 {{"logging_enabled", true},
                  {"logging_to_file_enabled", true},
                  {"logging_to_console_enabled", true},
                  {"logging_force_flush_enabled", true},
                  {"debug_crashing_enabled", true}},
                 31},
        FlagCase{"FileWithoutLogging", true, {{"logging_to_file_enabled", true}}, 14},
        FlagCase{"ExplicitlyOff", true, {{"logging_enabled", false}, {"logging_to_file_enabled", false}}, 14}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.label); });

TEST(LogFileName, IsUtcStampComponentAndProcessId) {
    // A zone far from UTC, so a local stamp could never pass for the UTC one.
    const testing::ScopedTimeZone zone("Pacific/Kiritimati");
    const std::string before = utcStampNow();
    const std::string name = makeLogFileName("system_tray");
    const std::string after = utcStampNow();

    std::smatch match;
    ASSERT_TRUE(std::regex_match(name, match, std::regex(R"((\d{8}T\d{6})-system_tray-(\d+)\.log)"))) << name;
    // Bracketing by readings taken just before and after covers a second boundary crossed during
    // the call.
    EXPECT_GE(match[1].str(), before);
    EXPECT_LE(match[1].str(), after);
    // The name ends with this process's id.
    EXPECT_EQ(match[2].str(), std::to_string(::getpid()));
}

TEST(ConfigRecord, KeepsEveryArgumentInItsField) {
    const std::vector<std::string> extra = {"/a", "/b"};
    const Config config("agent", "product", Mode::LoggingEnabled | Mode::InMemoryAlwaysOn, "/logs/x.log",
                        "/state.json", extra, 7, "%v");
    EXPECT_EQ(config.GetName(), "agent");
    EXPECT_EQ(config.GetProduct(), "product");
    // The stored mode word is the bitwise OR of the two Mode values passed in.
    EXPECT_EQ(config.GetMode(), 65);
    EXPECT_EQ(config.GetLogFilePath(), "/logs/x.log");
    EXPECT_EQ(config.GetStateFilePath(), "/state.json");
    EXPECT_EQ(config.GetAdditionalLogPaths(), extra);
    EXPECT_EQ(config.GetExtraSetting(), 7);
    EXPECT_EQ(config.GetPattern(), "%v");
    // Fields the constructor does not take keep their defaults: no flush level, no filters and a
    // ring buffer capacity of 10000.
    EXPECT_FALSE(config.GetFlushLevel().has_value());
    EXPECT_TRUE(config.GetLogFilters().empty());
    EXPECT_EQ(config.GetRingBufferCapacity(), 10000u);
}

TEST(ConfigRecord, DefaultLogFileIsInTheComponentFolderOfTheTemporaryFolder) {
    const ScratchTemp scratch;
    const Config config = trayConfig(14);
    const fs::path file(config.GetLogFilePath());
    // The default file lies in a folder built from product and component, directly under the
    // canonical temporary folder.
    EXPECT_EQ(file.parent_path(), fs::canonical(scratch.temp()) / "com.quor.pylon.system_tray.logs");
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(R"(\d{8}T\d{6}-system_tray-\d+\.log)")));
    // Nothing is created before the controller opens the file.
    EXPECT_FALSE(fs::exists(file.parent_path()));
    // Pins the length of the default pattern.
    EXPECT_EQ(std::string(kDefaultLogPattern).size(), 50u);
}

// The temporary folder cannot be resolved when TMPDIR names a file.
class UnresolvableTemp : public ::testing::Test {
protected:
    void SetUp() override {
        scratch.file("not_a_folder", "x");
        ::setenv("TMPDIR", scratch.at("not_a_folder").c_str(), 1);
    }
    // Shutting spdlog down drops loggers a controller test registered, so later tests start clean.
    void TearDown() override { spdlog::shutdown(); }

    ScratchTemp scratch;
};

TEST_F(UnresolvableTemp, LeavesTheLogFilePathEmptyInsteadOfFailing) {
    std::string path = "unset";
    // Config must not throw here; a failed lookup leaves the path empty.
    EXPECT_NO_THROW(path = trayConfig(14).GetLogFilePath());
    EXPECT_EQ(path, "");
}

TEST_F(UnresolvableTemp, AGivenLogFilePathIsKept) {
    const std::string given = scratch.at("mine/log.log").string();
    EXPECT_EQ(trayConfig(14, given).GetLogFilePath(), given);
}

TEST_F(UnresolvableTemp, TheControllerStartsAndLogsWithoutAFile) {
    const Config config = trayConfig(14);
    // With no log file, the controller still installs a default logger.
    Controller controller(1, config);
    controller.EnableUserLogging();
    EXPECT_TRUE(controller.IsUserLoggingEnabled());
    const auto logger = spdlog::default_logger();
    ASSERT_TRUE(logger);
    // Console and debugger output only; the level lets lines through.
    EXPECT_EQ(logger->sinks().size(), 2u);
    EXPECT_EQ(logger->level(), spdlog::level::trace);
    controller.DisableUserLogging();
    EXPECT_FALSE(controller.IsUserLoggingEnabled());
}

}  // namespace
}  // namespace quor::logging
