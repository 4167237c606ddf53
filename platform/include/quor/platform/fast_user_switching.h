#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "quor/platform/session.h"
#include "utils/non_copyable.h"
#include "utils/threading.h"

namespace quor::platform {

// Tells its owner when the user's session leaves the seat or comes back (fast
// user switching), logs off, ends, or is locked and unlocked. The calls come
// on a thread of the component's own.
class FastUserSwitchingImpl {
public:
    using Callback = std::function<void(bool)>;

    virtual ~FastUserSwitchingImpl() = default;

    // Starts the notification thread; false when one already exists.
    virtual bool Start() = 0;
    // Ends the notification thread and waits for it; afterwards Start may run
    // a new one. Must not be called from a callback.
    virtual void Stop() = 0;
    // Replaces both callbacks. connect(false) when the session has the seat
    // again; disconnect(true) when it logs off or ends, disconnect(false)
    // when it only left the seat.
    virtual void SetCallbacks(Callback connect, Callback disconnect) = 0;
    // Replaces the lock callback: true when the session is locked, false when
    // it is unlocked.
    virtual void SetLockCallback(Callback lock) = 0;
};

// The notification thread and the state that pairs the callbacks.
class FastUserSwitchingPlatformImpl : public FastUserSwitchingImpl, public utils::object_oriented::NonCopyable {
public:
    // Each Start makes a new source with `sources`; by default the login
    // session source.
    explicit FastUserSwitchingPlatformImpl(SessionEventSourceFactory sources = makeLoginSessionEventSource);
    ~FastUserSwitchingPlatformImpl() override;

    bool Start() override;
    void Stop() override;
    void SetCallbacks(Callback connect, Callback disconnect) override;
    void SetLockCallback(Callback lock) override;

private:
    void _stop();
    void on_session_event_thread(std::stop_token stop);
    void on_session_event(SessionEvent event);

    // Guarded by the callback lock.
    Callback _connectCallback;
    Callback _disconnectCallback;
    Callback _lockCallback;
    utils::threading::RWLock _callbackLock;

    // Guarded by the thread lock, which serialises Start, Stop and
    // destruction.
    std::thread _thread;
    std::stop_source _stopSource{std::nostopstate};
    utils::threading::RWLock _threadLock;

    // Pairs disconnect and connect; touched only on the notification thread,
    // under the callback lock. A session starts out connected.
    bool _connected = true;

    SessionEventSourceFactory _sources;
};

// The owner's face of the component: created idle, started once, running
// until it is destroyed.
class FastUserSwitching {
public:
    FastUserSwitching();
    // Runs over the given implementation instead of the login session one.
    explicit FastUserSwitching(std::unique_ptr<FastUserSwitchingImpl> impl);
    // Stops the notification thread and releases the callbacks.
    virtual ~FastUserSwitching();

    FastUserSwitching(const FastUserSwitching&) = delete;
    FastUserSwitching& operator=(const FastUserSwitching&) = delete;

    // True when it started the notification thread, false when it runs
    // already. A failure to create the thread throws std::system_error.
    bool Start();
    void SetCallbacks(FastUserSwitchingImpl::Callback connect, FastUserSwitchingImpl::Callback disconnect);

private:
    std::unique_ptr<FastUserSwitchingImpl> _impl;
};

}  // namespace quor::platform
