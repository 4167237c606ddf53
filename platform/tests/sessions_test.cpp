/*
 * Tests the session and user-folder queries by giving them a FakeLoginFacts whose fields supply
 * every login answer they read, then comparing both the returned value and every log line gathered
 * by LogCapture. Each table case builds its own facts and capture, so nothing carries over between
 * cases. The UserFolders fixture points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR at a fresh
 * temporary tree, which fixes the process's own desktop and temp folders in advance, and restores
 * the variables in TearDown. The last test calls the real sd-login functions and the public
 * wrappers, and skips itself on a machine that has login sessions.
 */
#include "quor/platform/sessions.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session_test_support.h"
#include "sessions_login.h"

namespace quor::platform {
namespace {

using quor::util::platform::known_folder::desktop;
using quor::util::platform::known_folder::local_app_data;
using testing::FakeLoginFacts;
using testing::LogCapture;
using testing::LogLine;

constexpr auto kInfo = spdlog::level::info;
constexpr auto kError = spdlog::level::err;

// The session-id log line ends with the process id in decimal; casting to long lets std::to_string
// print it whatever integer type pid_t is.
std::string pidText() { return std::to_string(static_cast<long>(::getpid())); }

// Only a lookup ending in -ENODATA, meaning the process belongs to no session, counts as
// non-interactive. A session id of any shape, numbered or not, gives false, and so does a lookup
// failing with any other error. Every case writes exactly one line at info level, the failure case
// included.
TEST(SessionQueries, TheProcessIsNonInteractiveOutsideEveryLoginSession) {
    struct Case {
        const char* name;
        int result;
        std::string session;
        bool nonInteractive;
        std::string log;
    };
    // With -ENODATA the log shows session id 0. A failing lookup logs the negated result as eight
    // hex digits, so -EIO (5) appears as 0x00000005.
    const std::vector<Case> cases = {
        {"no login session", -ENODATA, "", true, "Retrieved session id 0 for the current process : " + pidText()},
        {"a numbered session", 0, "3", false, "Retrieved session id 3 for the current process : " + pidText()},
        {"a session without an audit number", 0, "c2", false,
         "Retrieved session id c2 for the current process : " + pidText()},
        {"the question fails", -EIO, "", false, "Failed to get session id. Error: 0x00000005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh facts object and a fresh capture per case keep one case's answers and log lines
        // out of the next.
        FakeLoginFacts facts;
        facts.processResult = c.result;
        facts.processSessionId = c.session;
        LogCapture log;
        EXPECT_EQ(detail::isCurrentProcessNonInteractive(facts), c.nonInteractive);
        // Comparing the whole vector also checks that no second line was written.
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{{kInfo, c.log}}));
    }
}

// The active session is the one activeOfSeat gives for seat0; a session active only on seat1 is
// not taken. A listing failure logs one error line and yields an empty string. Otherwise a count
// line and an id line are logged, with id 0 when no session is found.
TEST(SessionQueries, TheActiveSessionIsTheOneInFrontOfTheMainSeat) {
    struct Case {
        const char* name;
        int listResult;
        std::vector<std::string> sessions;
        std::map<std::string, std::string> activeOfSeat;
        std::string active;
        std::vector<LogLine> logs;
    };
    const std::vector<Case> cases = {
        {"the sessions cannot be listed", -EIO, {}, {}, "", {{kError, "WTSEnumerateSessions failed: error=0x00000005"}}},
        {"no session", 0, {}, {}, "", {{kInfo, "Active sessions count = 0"}, {kInfo, "Active sessions id = 0"}}},
        {"only the second of two is active", 0, {"1", "2"}, {{"seat0", "2"}}, "2",
         {{kInfo, "Active sessions count = 2"}, {kInfo, "Active sessions id = 2"}}},
        {"a session without an audit number", 0, {"c1"}, {{"seat0", "c1"}}, "c1",
         {{kInfo, "Active sessions count = 1"}, {kInfo, "Active sessions id = c1"}}},
        {"a session active only on another seat", 0, {"5", "6"}, {{"seat1", "6"}}, "",
         {{kInfo, "Active sessions count = 2"}, {kInfo, "Active sessions id = 0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoginFacts facts;
        // sessionsResult makes the listing fail; when it succeeds, all is the list returned, and
        // its size is what the count line reports, e.g. two sessions give "Active sessions count =
        // 2".
        facts.sessionsResult = c.listResult;
        facts.all = c.sessions;
        facts.activeOfSeat = c.activeOfSeat;
        LogCapture log;
        EXPECT_EQ(detail::getActiveSessionID(facts), c.active);
        EXPECT_EQ(log.lines(), c.logs);
    }
}

// getUserTokenForActiveSession maps seat0's session to its owner through users, and
// getShellProcessToken does the same for the process's own session. The background-session case
// shows the two can differ: 1000 is in front while the process's session belongs to 1001. Only the
// last line of the active lookup is checked, since it says where the lookup stopped.
TEST(SessionQueries, TheUsersOfTheActiveAndTheOwnSession) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> activeOfSeat;
        int processResult;
        std::string processSession;
        std::map<std::string, uid_t> users;
        std::optional<uid_t> activeUser;
        std::optional<uid_t> shellUser;
        std::string lastActiveLog;  // the last line of the active-session lookup
    };
    const std::vector<Case> cases = {
        {"no sessions at all", {}, -ENODATA, "", {}, std::nullopt, std::nullopt,
         "Failed to obtain active session. getActiveSessionID() returned: 0"},
        {"another user is in front, the process runs outside", {{"seat0", "2"}}, -ENODATA, "", {{"2", 1000}}, 1000u,
         std::nullopt, "Active sessions id = 2"},
        {"the process runs in a background session", {{"seat0", "2"}}, 0, "4", {{"2", 1000}, {"4", 1001}}, 1000u,
         1001u, "Active sessions id = 2"},
        {"the users cannot be found", {{"seat0", "2"}}, 0, "2", {}, std::nullopt, std::nullopt,
         "Failed to obtain user token for the session: 0x00000006"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoginFacts facts;
        // Both sessions exist in every case; the cases differ only in which one is in front, which
        // one holds the process and who owns each.
        facts.all = {"2", "4"};
        facts.activeOfSeat = c.activeOfSeat;
        facts.processResult = c.processResult;
        facts.processSessionId = c.processSession;
        facts.users = c.users;
        LogCapture log;

        const auto active = detail::getUserTokenForActiveSession(facts);
        // ASSERT ends the case when presence differs, so the dereference of c.activeUser below
        // runs only when both have a value.
        ASSERT_EQ(active.has_value(), c.activeUser.has_value());
        if (active) {
            EXPECT_EQ(active->uid, *c.activeUser);
        }
        // back() on an empty vector is undefined, hence the assert before it.
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back().text, c.lastActiveLog);

        // The own session's user is found silently.
        log.clear();
        const auto shell = detail::getShellProcessToken(facts);
        ASSERT_EQ(shell.has_value(), c.shellUser.has_value());
        if (shell) {
            EXPECT_EQ(shell->uid, *c.shellUser);
        }
        EXPECT_TRUE(log.lines().empty());
    }
}

// Points the process's own folders at a scratch tree for one test and puts
// the environment back afterwards.
class UserFolders : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable, and
    // afterwards pattern holds the created directory's name. The four variables are saved before
    // any is overwritten, an unset one as nullopt, so TearDown can restore or unset each. home,
    // config and tmp are created; data is only named.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qpylon-session-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        _root = pattern;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
            const char* value = std::getenv(name);
            _saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        std::filesystem::create_directories(_root / "home");
        std::filesystem::create_directories(_root / "config");
        std::filesystem::create_directories(_root / "tmp");
        // The user-dirs file puts the desktop under $HOME with a name holding non-ASCII bytes. The
        // literal is split after the second escape because a \x escape swallows every following
        // hex digit, and the next letter, c, is one.
        std::ofstream(_root / "config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Arbeitsfl\xC3\xA4" "che\"\n";
        ::setenv("HOME", (_root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (_root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (_root / "data").c_str(), 1);
        ::setenv("TMPDIR", (_root / "tmp").c_str(), 1);
    }
    // Each saved variable is set back, or unset if it was absent before. remove_all takes an
    // error_code so that a failed cleanup cannot throw out of TearDown.
    void TearDown() override {
        for (const auto& [name, value] : _saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(_root, ignored);
    }

    // Must equal the name written into user-dirs.dirs, so it uses the same split literal.
    std::string ownDesktop() const { return (_root / "home" / "Arbeitsfl\xC3\xA4" "che").string(); }
    // canonical resolves symlinks in the temporary root and needs tmp to exist, which SetUp
    // ensures; the expected temp folder is compared in that resolved form.
    std::string ownTemp() const { return std::filesystem::canonical(_root / "tmp").string(); }

    // A user other than the process's, with a home in the password database.
    static std::optional<uid_t> otherUser() {
        // Returns the first of a few fixed ids that is not the effective user and has a password
        // entry, or nullopt, in which case the test needing it is skipped.
        for (const uid_t uid : {uid_t{65534}, uid_t{1}, uid_t{2}}) {
            if (uid != ::geteuid() && ::getpwuid(uid) != nullptr) return uid;
        }
        return std::nullopt;
    }

    std::filesystem::path _root;
    std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
};

// From the cases: when the process is in a session, that session's user decides, even with another
// user at seat0. If that user cannot be found, the own folders are used with one error line, and
// seat0's user is not taken. Outside every session seat0's user decides; with nobody there, the
// own folders are used, again with one error line.
TEST_F(UserFolders, AreTheFoldersOfTheUserInFrontOfTheProcess) {
    const std::optional<uid_t> other = otherUser();
    if (!other) GTEST_SKIP() << "no second user in the password database";
    const UserToken otherToken{*other};
    // The other user's folders come from the same known-folder call with a token for that user;
    // temp is its local app data folder plus /Temp.
    const std::string otherDesktop = quor::util::platform::get_known_folder_path(desktop, &otherToken);
    const std::string otherTemp = quor::util::platform::get_known_folder_path(local_app_data, &otherToken) + "/Temp";
    ASSERT_NE(otherDesktop, "");
    // Without this difference the cases could not tell which user's folders were chosen.
    ASSERT_NE(otherDesktop, ownDesktop());

    struct Case {
        const char* name;
        bool inSession;            // the process belongs to session "4"
        std::optional<uid_t> ownSessionUser;
        std::optional<uid_t> activeUser;  // the user of seat0's session "2"
        std::string desktop;
        std::string temp;
        bool fallback;             // "Failed to get user token" is logged
    };
    const std::vector<Case> cases = {
        {"in the process's own session", true, ::geteuid(), *other, ownDesktop(), ownTemp(), false},
        {"elevated inside another user's session", true, *other, std::nullopt, otherDesktop, otherTemp, false},
        {"outside every session, another user in front", false, std::nullopt, *other, otherDesktop, otherTemp,
         false},
        {"outside every session, the own user in front", false, std::nullopt, ::geteuid(), ownDesktop(), ownTemp(),
         false},
        {"outside every session, nobody in front", false, std::nullopt, std::nullopt, ownDesktop(), ownTemp(), true},
        {"a session whose user cannot be found", true, std::nullopt, *other, ownDesktop(), ownTemp(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoginFacts facts;
        facts.all = {"2", "4"};
        if (c.inSession) {
            facts.processResult = 0;
            facts.processSessionId = "4";
        }
        // Leaving users["4"] unset is how a case makes the own session's user impossible to find.
        if (c.ownSessionUser) facts.users["4"] = *c.ownSessionUser;
        // Seat0's session "2" is set up only when someone is in front; otherwise no seat has an
        // active session.
        if (c.activeUser) {
            facts.activeOfSeat["seat0"] = "2";
            facts.users["2"] = *c.activeUser;
        }
        // Desktop and temp go through the same choice of user, so each case checks both.
        for (const bool temp : {false, true}) {
            SCOPED_TRACE(temp ? "temp" : "desktop");
            LogCapture log;
            const std::optional<std::string> folder =
                temp ? detail::LoggedInUserTempPath(facts) : detail::LoggedInUserPath(facts, desktop);
            EXPECT_EQ(folder, std::optional<std::string>(temp ? c.temp : c.desktop));
            const LogLine fallback{kError, "LoggedInUserPath: Failed to get user token"};
            const auto lines = log.lines();
            // The fallback line must appear exactly once in the fallback cases and never
            // otherwise, and no case may log anything at warning level.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), fallback), c.fallback ? 1 : 0);
            for (const LogLine& line : lines) EXPECT_NE(line.level, spdlog::level::warn) << line.text;
        }
    }
}

// A user in front who has no password entry has no home, so both queries return nullopt and end
// with a known-folder failure, not with the token fallback.
TEST_F(UserFolders, AFolderOfTheUserInFrontThatCannotBeFoundHasNoValue) {
    // A user the password database does not know: no home, so no folders.
    uid_t unknown = 3999999;
    while (::getpwuid(unknown) != nullptr) ++unknown;
    FakeLoginFacts facts;
    facts.activeOfSeat["seat0"] = "2";
    facts.users["2"] = unknown;
    for (const bool temp : {false, true}) {
        SCOPED_TRACE(temp ? "temp" : "desktop");
        LogCapture log;
        EXPECT_EQ(temp ? detail::LoggedInUserTempPath(facts) : detail::LoggedInUserPath(facts, desktop), std::nullopt);
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back(), (LogLine{kError, "LoggedInUserPath: GetKnownFolderPath failed"}));
    }
}

// On a machine where this process belongs to no login session and nobody
// sits at the main seat (as in CI), every query falls back.
TEST_F(UserFolders, WithoutAnySessionTheProcessesOwnFoldersAreUsed) {
    // Passing 0 asks sd-login about the calling process. Both calls hand back strings the caller
    // must free; free on a pointer left null does nothing.
    char* session = nullptr;
    const int own = sd_pid_get_session(0, &session);
    std::free(session);
    char* active = nullptr;
    const int seat = sd_seat_get_active("seat0", &active, nullptr);
    std::free(active);
    // The real queries are only predictable when the process has no session (-ENODATA) and seat0
    // reports no active session.
    if (own != -ENODATA || seat >= 0) GTEST_SKIP() << "this machine has login sessions";

    LogCapture log;
    EXPECT_TRUE(isCurrentProcessNonInteractive());
    EXPECT_EQ(service_helpers::getActiveSessionID(), "");
    EXPECT_EQ(service_helpers::getUserTokenForActiveSession(), std::nullopt);
    EXPECT_EQ(getShellProcessToken(), std::nullopt);

    log.clear();
    // The desktop lookup writes five lines: the own-session lookup, the session count, the active
    // id, the failed active lookup and the fallback.
    EXPECT_EQ(paths::LoggedInUserDesktopPath(), ownDesktop());
    // The count depends on the machine, so the second expected line is copied from the capture;
    // the size check avoids indexing past a short capture, and the prefix check below still pins
    // the line's form.
    const std::vector<std::string> fallback = {
        "Retrieved session id 0 for the current process : " + pidText(),
        log.texts().size() > 1 ? log.texts()[1] : "",  // the number of sessions on this machine
        "Active sessions id = 0",
        "Failed to obtain active session. getActiveSessionID() returned: 0",
        "LoggedInUserPath: Failed to get user token",
    };
    EXPECT_EQ(log.texts(), fallback);
    // rfind from position 0 can only match at the start, so a result of 0 means the line begins
    // with the count prefix.
    EXPECT_EQ(log.texts()[1].rfind("Active sessions count = ", 0), 0u);

    log.clear();
    // The temp lookup takes the same path and writes the same five lines.
    EXPECT_EQ(paths::LoggedInUserTempPath(), ownTemp());
    EXPECT_EQ(log.texts(), fallback);
}

}  // namespace
}  // namespace quor::platform
