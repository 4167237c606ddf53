#pragma once

#include <functional>
#include <memory>
#include <stop_token>

namespace quor::platform {

// A change of the login session this process belongs to, as the session
// notification machinery cares about it.
enum class SessionEvent {
    ConsoleConnect,     // the session became the active one of its seat again
    ConsoleDisconnect,  // another session took the seat (fast user switching)
    Logoff,             // the user is logging off; the session is closing
    Lock,               // the session was locked
    Unlock,             // the session was unlocked
    EndSession,         // the session has ended
};

// Where session notifications come from. A source is made for one run of the
// notification thread and watches the session of this process.
class SessionEventSource {
public:
    using Deliver = std::function<void(SessionEvent)>;

    virtual ~SessionEventSource() = default;

    // Hands every change to `deliver`, in order, on the calling thread, until
    // `stop` is requested; returns promptly after that. It may return earlier
    // when it has nothing to watch or cannot watch any more; it logs why.
    virtual void run(std::stop_token stop, const Deliver& deliver) = 0;
};

using SessionEventSourceFactory = std::function<std::unique_ptr<SessionEventSource>()>;

// The source fed by systemd-logind: it watches the process's own login
// session and reports it becoming active or inactive on its seat, closing and
// going away. Locking is not reported by it. A process that belongs to no
// login session gets one information line and no events.
std::unique_ptr<SessionEventSource> makeLoginSessionEventSource();

}  // namespace quor::platform
