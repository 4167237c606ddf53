#pragma once

// The login-session facts this package reads from systemd-logind, behind an
// interface so that the decisions taken on them can be checked with made-up
// sessions. Results follow sd-login: >= 0 is success, a negative value is
// -errno.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quor/platform/session.h"
#include "quor/platform/sessions.h"

namespace quor::platform::detail {

// What is known about one session at one moment.
struct SessionState {
    bool exists = true;   // false once the session is gone
    bool active = true;   // it is the active session of its seat
    bool closing = false; // its user logged off; it waits for its processes

    friend bool operator==(const SessionState&, const SessionState&) = default;
};

class LoginFacts {
public:
    virtual ~LoginFacts() = default;

    // The session of the calling process; -ENODATA when it belongs to none.
    virtual int processSession(std::string& session) const = 0;
    // Every current session, in the order the system lists them.
    virtual int sessions(std::vector<std::string>& sessions) const = 0;
    // The active session of a seat; -ENXIO or -ENODATA when there is none.
    virtual int activeSession(const std::string& seat, std::string& session) const = 0;
    // The user a session belongs to.
    virtual int sessionUser(const std::string& session, uid_t& uid) const = 0;
    // The state of a session; a session that is gone is reported with
    // exists false and success.
    virtual int sessionState(const std::string& session, SessionState& state) const = 0;
};

// The facts of the running system, through sd-login.
const LoginFacts& systemLoginFacts();

// The login session source over other facts; it still waits on the
// system's session monitor. `facts` must outlive the source.
std::unique_ptr<SessionEventSource> makeLoginSessionEventSource(const LoginFacts& facts);

// The notice a change of the watched session stands for, if any. A session
// that is closing or gone no longer reports leaving or regaining its seat:
// the owner hears "logging off" rather than "switched away".
std::optional<SessionEvent> sessionChange(const SessionState& before, const SessionState& after);

// The session queries and the logged-in user's folders over given facts.
bool isCurrentProcessNonInteractive(const LoginFacts& facts);
std::optional<UserToken> getShellProcessToken(const LoginFacts& facts);
std::string getActiveSessionID(const LoginFacts& facts);
std::optional<UserToken> getUserTokenForActiveSession(const LoginFacts& facts);
std::optional<std::string> LoggedInUserPath(const LoginFacts& facts, const quor::util::platform::known_folder_id& folder);
std::optional<std::string> LoggedInUserTempPath(const LoginFacts& facts);

}  // namespace quor::platform::detail
