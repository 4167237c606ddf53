/*
 * Answers session questions over a LoginFacts: whether the process runs outside every login
 * session, which user owns the process's own session or the active session on seat0, and where
 * that user's known folders and temporary folder lie. Each public function outside detail passes
 * systemLoginFacts to its detail twin, which takes the facts as a parameter so the same decisions
 * can run over other facts. Both folder lookups go through loggedInUserFolder, which chooses the
 * user first and then asks a FolderOf callback for the folder. Failures are logged and come back
 * as an empty string or nullopt.
 */
#include "quor/platform/sessions.h"

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "quor/filesystem/filesystem_error.h"
#include "quor/filesystem/operations.h"
#include "quor/filesystem/path.h"
#include "sessions_login.h"
#include "utils/log.h"

namespace quor::platform {
namespace detail {
namespace {

namespace known_folder = quor::util::platform::known_folder;

// The main seat, where the console user sits.
const char* const kMainSeat = "seat0";

using FolderOf = std::function<std::optional<std::string>(const UserToken* user)>;

// get_known_folder_path signals failure with an empty path, which becomes nullopt here.
std::optional<std::string> knownFolderOf(const quor::util::platform::known_folder_id& folder, const UserToken* user) {
    std::string path = quor::util::platform::get_known_folder_path(folder, user);
    if (path.empty()) return std::nullopt;
    return path;
}

// temp_directory_path reports failure by throwing filesystem_error; it is caught so callers only
// ever see nullopt.
std::optional<std::string> processTempFolder() {
    try {
        return quor::filesystem::temp_directory_path().string();
    } catch (const quor::filesystem::filesystem_error&) {
        return std::nullopt;
    }
}

// The folder of the logged-in user, or of the process's own user when no
// logged-in user can be found.
std::optional<std::string> loggedInUserFolder(const LoginFacts& facts, const FolderOf& folderOf) {
    // A process outside every session, as a service is, takes the user of seat0's active session;
    // a process inside a session takes the user of its own session.
    const std::optional<UserToken> user =
        isCurrentProcessNonInteractive(facts) ? getUserTokenForActiveSession(facts) : getShellProcessToken(facts);
    if (!user) {
        QUOR_LOG_ERROR("LoggedInUserPath: Failed to get user token");
        // With no token the callback still runs, with a null user, and its result is returned
        // without a further log line.
        return folderOf(nullptr);
    }
    std::optional<std::string> folder = folderOf(&*user);
    if (!folder) QUOR_LOG_ERROR("LoggedInUserPath: GetKnownFolderPath failed");
    return folder;
}

}  // namespace

bool isCurrentProcessNonInteractive(const LoginFacts& facts) {
    std::string session;
    const int result = facts.processSession(session);
    const long pid = static_cast<long>(::getpid());
    // Two results count as outside a session: -ENODATA, or success with an empty name. Both are
    // logged as session 0 for the current pid.
    if (result == -ENODATA || (result >= 0 && session.empty())) {
        // Outside every login session: what session 0 is to a service.
        QUOR_LOG_INFO("Retrieved session id %ld for the current process : %ld", 0L, pid);
        return true;
    }
    // Any other error leaves the session unknown, and the process is then taken as interactive.
    if (result < 0) {
        QUOR_LOG_INFO("Failed to get session id. Error: 0x%08lX", static_cast<unsigned long>(-result));
        return false;
    }
    QUOR_LOG_INFO("Retrieved session id %s for the current process : %ld", session.c_str(), pid);
    return false;
}

std::optional<UserToken> getShellProcessToken(const LoginFacts& facts) {
    std::string session;
    // A failed lookup and an empty session name both give nullopt, as does a failed user lookup
    // for that session.
    if (facts.processSession(session) < 0 || session.empty()) return std::nullopt;
    uid_t uid = 0;
    if (facts.sessionUser(session, uid) < 0) return std::nullopt;
    return UserToken{uid};
}

std::string getActiveSessionID(const LoginFacts& facts) {
    std::vector<std::string> sessions;
    // The list only feeds the logged count; the answer comes from seat0 alone, so a failure to
    // list stops the lookup early with an empty string.
    const int listed = facts.sessions(sessions);
    if (listed < 0) {
        QUOR_LOG_ERROR("WTSEnumerateSessions failed: error=0x%08X", static_cast<unsigned>(-listed));
        return {};
    }
    QUOR_LOG_INFO("Active sessions count = %lu", static_cast<unsigned long>(sessions.size()));

    std::string active;
    // Any failure, including the -ENXIO or -ENODATA of a seat with no active session, is turned
    // into an empty string, which callers read as no active session.
    if (facts.activeSession(kMainSeat, active) < 0) active.clear();
    if (active.empty()) {
        QUOR_LOG_INFO("Active sessions id = %lu", 0UL);
    } else {
        QUOR_LOG_INFO("Active sessions id = %s", active.c_str());
    }
    return active;
}

std::optional<UserToken> getUserTokenForActiveSession(const LoginFacts& facts) {
    // An empty id is the only failure signal from getActiveSessionID.
    const std::string session = getActiveSessionID(facts);
    if (session.empty()) {
        QUOR_LOG_ERROR("Failed to obtain active session. getActiveSessionID() returned: %lu", 0UL);
        return std::nullopt;
    }
    uid_t uid = 0;
    const int result = facts.sessionUser(session, uid);
    if (result < 0) {
        QUOR_LOG_ERROR("Failed to obtain user token for the session: 0x%08X", static_cast<unsigned>(-result));
        return std::nullopt;
    }
    return UserToken{uid};
}

std::optional<std::string> LoggedInUserPath(const LoginFacts& facts,
                                            const quor::util::platform::known_folder_id& folder) {
    // The lambda captures the folder id by reference; it runs before this call returns, so the
    // reference stays valid.
    return loggedInUserFolder(facts, [&folder](const UserToken* user) { return knownFolderOf(folder, user); });
}

std::optional<std::string> LoggedInUserTempPath(const LoginFacts& facts) {
    return loggedInUserFolder(facts, [](const UserToken* user) -> std::optional<std::string> {
        // The process's temporary folder already is its own user's one.
        if (!user || user->uid == ::geteuid()) return processTempFolder();
        const std::optional<std::string> data = knownFolderOf(known_folder::local_app_data, user);
        if (!data) return std::nullopt;
        // For another user, the folder is that user's local app data folder with "Temp" appended
        // as a further path element.
        return (quor::filesystem::path(*data) / quor::filesystem::path("Temp")).string();
    });
}

}  // namespace detail

// These wrappers and those below always use the running system's facts through sd-login.
bool isCurrentProcessNonInteractive() { return detail::isCurrentProcessNonInteractive(detail::systemLoginFacts()); }

std::optional<UserToken> getShellProcessToken() { return detail::getShellProcessToken(detail::systemLoginFacts()); }

namespace service_helpers {

std::string getActiveSessionID() { return detail::getActiveSessionID(detail::systemLoginFacts()); }

std::optional<UserToken> getUserTokenForActiveSession() {
    return detail::getUserTokenForActiveSession(detail::systemLoginFacts());
}

}  // namespace service_helpers

namespace paths {

std::optional<std::string> LoggedInUserPath(const quor::util::platform::known_folder_id& folder) {
    return detail::LoggedInUserPath(detail::systemLoginFacts(), folder);
}

std::optional<std::string> LoggedInUserTempPath() { return detail::LoggedInUserTempPath(detail::systemLoginFacts()); }

std::optional<std::string> LoggedInUserDesktopPath() {
    // Shorthand for LoggedInUserPath with the desktop folder id.
    return LoggedInUserPath(quor::util::platform::known_folder::desktop);
}

}  // namespace paths
}  // namespace quor::platform
