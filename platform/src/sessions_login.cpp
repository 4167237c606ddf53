/*
 * Implements LoginFacts over sd-login and maps two snapshots of a session to a SessionEvent. Each
 * query passes sd-login's result back unchanged, copying any text sd-login allocated into a
 * std::string and freeing the original. systemLoginFacts hands out a single function-local static
 * instance, built on its first call. sessionChange is a pure function of its two arguments.
 */
#include "sessions_login.h"

#include <systemd/sd-login.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quor::platform::detail {
namespace {

// Takes over a text sd-login allocated.
std::string takeText(char* text) {
    // A null text, which sd-login leaves when a call fails, becomes an empty string; freeing a
    // null pointer does nothing.
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

class SystemLoginFacts final : public LoginFacts {
public:
    int processSession(std::string& session) const override {
        char* text = nullptr;
        // A pid of 0 asks about the calling process.
        const int r = sd_pid_get_session(0, &text);
        session = takeText(text);
        return r;
    }

    int sessions(std::vector<std::string>& sessions) const override {
        // Cleared first, so a failed call leaves the list empty rather than holding stale names.
        sessions.clear();
        char** list = nullptr;
        const int r = sd_get_sessions(&list);
        if (list) {
            // Each entry is copied and freed through takeText, and the array itself is freed
            // afterwards; the array is null-terminated.
            for (char** item = list; *item; ++item) sessions.push_back(takeText(*item));
            std::free(list);
        }
        return r;
    }

    int activeSession(const std::string& seat, std::string& session) const override {
        char* text = nullptr;
        // A null uid pointer means only the session name is fetched.
        const int r = sd_seat_get_active(seat.c_str(), &text, nullptr);
        session = takeText(text);
        return r;
    }

    int sessionUser(const std::string& session, uid_t& uid) const override {
        return sd_session_get_uid(session.c_str(), &uid);
    }

    int sessionState(const std::string& session, SessionState& state) const override {
        char* text = nullptr;
        const int r = sd_session_get_state(session.c_str(), &text);
        const std::string name = takeText(text);
        // -ENXIO means the session no longer exists, so it is reported as gone with success
        // instead of as an error.
        if (r == -ENXIO) {
            state = SessionState{false, false, false};
            return 0;
        }
        if (r < 0) return r;
        // "online": logged in but not in front; "active": in front on its
        // seat; "closing": logged off, processes still around.
        state = SessionState{true, name == "active", name == "closing"};
        return 0;
    }
};

}  // namespace

const LoginFacts& systemLoginFacts() {
    // A function-local static is initialised once, even when several threads make the first call
    // at the same time.
    static const SystemLoginFacts facts;
    return facts;
}

// The checks run in order. For example, {exists, active, not closing} followed by {exists, active,
// closing} gives Logoff; after that, before.closing is true, so seat changes give nothing, and a
// later step to not existing still gives EndSession because the existence checks come first. A
// session that did not exist before never produces a notice.
std::optional<SessionEvent> sessionChange(const SessionState& before, const SessionState& after) {
    if (!before.exists) return std::nullopt;
    if (!after.exists) return SessionEvent::EndSession;
    if (before.closing) return std::nullopt;
    if (after.closing) return SessionEvent::Logoff;
    if (before.active != after.active) {
        return after.active ? SessionEvent::ConsoleConnect : SessionEvent::ConsoleDisconnect;
    }
    return std::nullopt;
}

}  // namespace quor::platform::detail
