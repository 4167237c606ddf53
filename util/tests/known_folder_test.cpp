/*
 * Tests how known-folder ids resolve to paths from environment variables, from the user-dirs file
 * and from the password database, including the warning logged when a lookup fails. Each lookup
 * runs with HOME, QPYLON_PROGRAM_FILES, XDG_DATA_HOME and XDG_CONFIG_HOME set or removed by
 * ScopedEnv for that call only, so cases cannot affect each other or later tests. Lookups for
 * another user go through a user_token holding a uid and are expected to ignore this process's
 * variables, except for the machine-wide program files folder.
 */
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quor/util/platform.h"
#include "scratch.h"

namespace {

using namespace quor_util_test;
using quor::util::platform::get_known_folder_path;
using quor::util::platform::known_folder_id;
using quor::util::platform::user_token;
namespace known_folder = quor::util::platform::known_folder;

using Env = std::optional<std::string>;
// Marks a variable as removed, which differs from set to the empty string; the tables cover both.
const Env unset = std::nullopt;

// Sets the variables every known folder depends on for one case.
struct Environment {
    // A nullopt field removes that variable for the lookup.
    Env home, programFiles, dataHome, configHome;
};

class KnownFolder : public ::testing::Test {
protected:
    // The variables are restored when the ScopedEnv objects are destroyed at return, after the
    // lookup has read them.
    std::string resolve(const known_folder_id& id, const Environment& env) {
        ScopedEnv home("HOME", env.home);
        ScopedEnv programFiles("QPYLON_PROGRAM_FILES", env.programFiles);
        ScopedEnv dataHome("XDG_DATA_HOME", env.dataHome);
        ScopedEnv configHome("XDG_CONFIG_HOME", env.configHome);
        return get_known_folder_path(id);
    }

    ScratchDir scratch;
    // Initialised after scratch because members are built in declaration order; swapping the two
    // would read a ScratchDir that has not been built yet.
    std::string root = scratch.path().string();
};

TEST_F(KnownFolder, ProgramFilesAndLocalAppDataFollowTheirVariables) {
    struct Case {
        const char* what;
        const known_folder_id* id;
        Environment env;
        std::string expected;
    };
    // An empty QPYLON_PROGRAM_FILES counts as unset and gives /opt, and trailing slashes are
    // removed. A relative XDG_DATA_HOME falls back to HOME/.local/share, just as an unset or empty
    // one does.
    const std::vector<Case> cases = {
        {"program files relocated", &known_folder::program_files, {"/home/u", "/srv/suite", unset, unset}, "/srv/suite"},
        {"program files default", &known_folder::program_files, {"/home/u", unset, unset, unset}, "/opt"},
        {"program files empty", &known_folder::program_files, {"/home/u", "", unset, unset}, "/opt"},
        {"program files trailing slash", &known_folder::program_files, {"/home/u", "/srv/suite/", unset, unset}, "/srv/suite"},
        {"data home set", &known_folder::local_app_data, {"/home/u", unset, "/data/u", unset}, "/data/u"},
        {"data home unset", &known_folder::local_app_data, {"/home/u", unset, unset, unset}, "/home/u/.local/share"},
        {"data home empty", &known_folder::local_app_data, {"/home/u", unset, "", unset}, "/home/u/.local/share"},
        {"data home relative is ignored", &known_folder::local_app_data, {"/home/u", unset, "rel/data", unset}, "/home/u/.local/share"},
        {"home with trailing slash", &known_folder::local_app_data, {"/home/u/", unset, unset, unset}, "/home/u/.local/share"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(*c.id, c.env), c.expected) << c.what;
}

TEST_F(KnownFolder, DesktopComesFromUserDirsOrHome) {
    const std::string home = root + "/home";
    const std::string config = root + "/config";
    struct Case {
        const char* what;
        std::optional<std::string> userDirs;  // content of $XDG_CONFIG_HOME/user-dirs.dirs
        Env configHome;
        std::string expected;
    };
    // A line with leading blanks and blanks around '=' still counts. Only a double-quoted value
    // that is absolute or starts with $HOME is used; anything else falls back to home/Desktop.
    const std::vector<Case> cases = {
        {"no user-dirs file", std::nullopt, config, home + "/Desktop"},
        {"relative to home", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", config, home + "/Schreibtisch"},
        {"absolute", "XDG_DESKTOP_DIR=\"/data/desk\"\n", config, "/data/desk"},
        {"among other entries and comments",
         "# written by the desktop\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n  XDG_DESKTOP_DIR = \"$HOME/Bureau\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n",
         config, home + "/Bureau"},
        {"the last entry wins", "XDG_DESKTOP_DIR=\"$HOME/one\"\nXDG_DESKTOP_DIR=\"$HOME/two\"\n", config, home + "/two"},
        {"escaped characters", "XDG_DESKTOP_DIR=\"$HOME/with \\\"quote\\\" and \\\\\"\n", config,
         home + "/with \"quote\" and \\"},
        {"blanks inside the name", "XDG_DESKTOP_DIR=\"$HOME/My Desktop\"\n", config, home + "/My Desktop"},
        {"home itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", config, home},
        {"unquoted value is skipped", "XDG_DESKTOP_DIR=$HOME/bare\n", config, home + "/Desktop"},
        {"relative value is skipped", "XDG_DESKTOP_DIR=\"desk\"\n", config, home + "/Desktop"},
        {"unclosed quote is skipped", "XDG_DESKTOP_DIR=\"$HOME/open\n", config, home + "/Desktop"},
        {"other variable in the value is skipped", "XDG_DESKTOP_DIR=\"$USER/desk\"\n", config, home + "/Desktop"},
        {"similar key is not the desktop", "XDG_DESKTOP_DIRS=\"/wrong\"\nMY_XDG_DESKTOP_DIR=\"/wrong\"\n", config,
         home + "/Desktop"},
        {"config home unset reads ~/.config", std::nullopt, unset, home + "/from-dot-config"},
        {"config home relative is ignored", std::nullopt, "config", home + "/from-dot-config"},
    };
    // The file under ~/.config that the last two cases must find.
    writeFile(home + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/from-dot-config\"\n");
    // The config file is removed before each case, so a case without one does not see the previous
    // case's file.
    for (const Case& c : cases) {
        std::error_code ignored;
        std::filesystem::remove(config + "/user-dirs.dirs", ignored);
        if (c.userDirs) writeFile(config + "/user-dirs.dirs", *c.userDirs);
        // HOME is always the scratch home and only XDG_CONFIG_HOME varies, so an unset or relative
        // value falls back to home/.config.
        EXPECT_EQ(resolve(known_folder::desktop, {home, unset, unset, c.configHome}), c.expected) << c.what;
    }
}

TEST_F(KnownFolder, WithoutHomeTheUsersEntryInThePasswordDatabaseServes) {
    const passwd* self = getpwuid(geteuid());
    // A missing or empty home in the password database leaves nothing to compare against.
    if (self == nullptr || self->pw_dir == nullptr || self->pw_dir[0] == '\0') {
        GTEST_SKIP() << "this user has no home directory in the password database";
    }
    std::string home = self->pw_dir;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // Both an unset and an empty HOME fall back to the password database's home.
    EXPECT_EQ(resolve(known_folder::local_app_data, {unset, unset, unset, unset}), home + "/.local/share");
    EXPECT_EQ(resolve(known_folder::local_app_data, {"", unset, unset, unset}), home + "/.local/share");
}

TEST_F(KnownFolder, UnknownIdGivesEmptyTextAndOneWarning) {
    // An id whose fields match no known folder.
    const known_folder_id unknown{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    LogCapture log;
    // All variables are set, so the failure cannot come from a missing variable.
    EXPECT_EQ(resolve(unknown, {"/home/u", "/srv", "/data", "/config"}), "");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, spdlog::level::warn);
    // The text must match exactly, line end included.
    EXPECT_EQ(lines[0].text, "SHGetKnownFolderPath failed (hr=0x80070002)\n");

    // A known folder that resolves writes nothing.
    EXPECT_EQ(resolve(known_folder::program_files, {"/home/u", unset, unset, unset}), "/opt");
    // The count is still 1 after a successful lookup.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(KnownFolder, AnotherUsersFoldersIgnoreThisProcesssEnvironment) {
    // Pick a user other than this process's one from the password database.
    const passwd* other = nullptr;
    std::string otherHome;
    setpwent();
    // Takes the first entry with another uid and an absolute home that is not only slashes, so the
    // trimmed home is never the root.
    while (const passwd* entry = getpwent()) {
        if (entry->pw_uid != geteuid() && entry->pw_dir != nullptr && entry->pw_dir[0] == '/' &&
            std::string(entry->pw_dir).find_first_not_of('/') != std::string::npos) {
            other = entry;
            otherHome = entry->pw_dir;
            break;
        }
    }
    // Copied before endpwent, since the entry from getpwent may be overwritten by later
    // password-database calls.
    const uid_t otherUid = other ? other->pw_uid : 0;
    endpwent();
    if (other == nullptr) GTEST_SKIP() << "no other user in the password database";
    while (otherHome.size() > 1 && otherHome.back() == '/') otherHome.pop_back();

    // Each per-user variable points somewhere recognisable, so any leak of this process's
    // environment into the other user's answer would show.
    ScopedEnv home("HOME", "/home/self");
    ScopedEnv dataHome("XDG_DATA_HOME", "/data/self");
    ScopedEnv configHome("XDG_CONFIG_HOME", root);
    writeFile(root + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/desk/self\"\n");
    ScopedEnv programFiles("QPYLON_PROGRAM_FILES", "/srv/suite");

    const user_token token{otherUid};
    EXPECT_EQ(get_known_folder_path(known_folder::local_app_data, &token), otherHome + "/.local/share");
    const std::string desktop = get_known_folder_path(known_folder::desktop, &token);
    EXPECT_NE(desktop, "/desk/self");
    // The other user's desktop must lie under that user's home.
    EXPECT_EQ(desktop.rfind(otherHome, 0), 0u) << desktop;
    // The machine-wide folder is the same for every user.
    EXPECT_EQ(get_known_folder_path(known_folder::program_files, &token), "/srv/suite");

    // The process's own user through a token is the same as no token.
    const user_token self{geteuid()};
    // A token for the process's own uid still reads the environment.
    EXPECT_EQ(get_known_folder_path(known_folder::local_app_data, &self), "/data/self");
    EXPECT_EQ(get_known_folder_path(known_folder::desktop, &self), "/desk/self");
}

TEST_F(KnownFolder, UserThatDoesNotExistGivesEmptyTextAndAWarning) {
    // Counts down from a large uid until it finds one with no entry in the password database.
    uid_t missing = 3999999999u;
    while (getpwuid(missing) != nullptr) --missing;
    const user_token token{missing};
    LogCapture log;
    EXPECT_EQ(get_known_folder_path(known_folder::desktop, &token), "");
    EXPECT_EQ(get_known_folder_path(known_folder::local_app_data, &token), "");
    const auto lines = log.lines();
    // One warning per failed lookup: two lookups give two lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "SHGetKnownFolderPath failed (hr=0x80004005)\n");
    EXPECT_EQ(lines[0].level, spdlog::level::warn);
}

}  // namespace
