/*
 * Runs the session notification thread and turns session events into the owner's callbacks. Start
 * makes a fresh stop source and a thread that asks the factory for a SessionEventSource and runs
 * it until stop is requested. Each delivered event is mapped to a callback under the callback
 * lock, so a callback never overlaps SetCallbacks or SetLockCallback. The thread lock serialises
 * Start, Stop and destruction. FastUserSwitching only forwards to its implementation and does
 * nothing when it has none.
 */
#include "quor/platform/fast_user_switching.h"

#include <exception>
#include <utility>

#include "utils/log.h"

namespace quor::platform {

using utils::threading::WriterLockGuard;

FastUserSwitchingPlatformImpl::FastUserSwitchingPlatformImpl(SessionEventSourceFactory sources)
    : _sources(std::move(sources)) {}

FastUserSwitchingPlatformImpl::~FastUserSwitchingPlatformImpl() {
    {
        // The thread is joined before the callback lock is taken: the thread takes that lock for
        // every event, so holding it during the join could deadlock. Clearing the callbacks only
        // after the join means the thread never sees them half-released.
        WriterLockGuard guard(_threadLock);
        _stop();
    }
    WriterLockGuard guard(_callbackLock);
    _connectCallback = nullptr;
    _disconnectCallback = nullptr;
    _lockCallback = nullptr;
}

bool FastUserSwitchingPlatformImpl::Start() {
    WriterLockGuard guard(_threadLock);
    // A thread that ended on its own (its source failed) still counts: the
    // owner stops it before starting again.
    if (_thread.joinable()) return false;
    // A stop source cannot be un-requested, so each run needs its own; the token is copied into
    // the thread.
    _stopSource = std::stop_source();
    _thread = std::thread(&FastUserSwitchingPlatformImpl::on_session_event_thread, this, _stopSource.get_token());
    return true;
}

void FastUserSwitchingPlatformImpl::Stop() {
    WriterLockGuard guard(_threadLock);
    _stop();
}

void FastUserSwitchingPlatformImpl::_stop() {
    if (_thread.joinable()) {
        _stopSource.request_stop();
        _thread.join();
    }
    // Left without a stop state even when no thread ran, so a later Start always begins from the
    // same state.
    _stopSource = std::stop_source(std::nostopstate);
}

void FastUserSwitchingPlatformImpl::SetCallbacks(Callback connect, Callback disconnect) {
    WriterLockGuard guard(_callbackLock);
    _connectCallback = std::move(connect);
    _disconnectCallback = std::move(disconnect);
}

void FastUserSwitchingPlatformImpl::SetLockCallback(Callback lock) {
    WriterLockGuard guard(_callbackLock);
    _lockCallback = std::move(lock);
}

void FastUserSwitchingPlatformImpl::on_session_event_thread(std::stop_token stop) {
    std::unique_ptr<SessionEventSource> source;
    try {
        // An empty factory leaves the source null and ends up in the log below.
        if (_sources) source = _sources();
    } catch (const std::exception& e) {
        QUOR_LOG_ERROR("FastUserSwitching failed to create %s: %s", "the session event source", e.what());
        return;
    } catch (...) {
        QUOR_LOG_ERROR("FastUserSwitching failed to create %s: %s", "the session event source", "unknown exception");
        return;
    }
    if (!source) {
        QUOR_LOG_ERROR("FastUserSwitching failed to create %s", "the session event source");
        return;
    }

    // Capturing `stop` by reference holds because run returns before this frame ends.
    const SessionEventSource::Deliver deliver = [this, &stop](SessionEvent event) {
        // Once stop is asked for, nothing more reaches the callbacks.
        if (stop.stop_requested()) return;
        // An owner's callback that throws must not end the process from this
        // thread; later notices still count.
        try {
            on_session_event(event);
        } catch (const std::exception& e) {
            QUOR_LOG_ERROR("FastUserSwitching: a session callback failed: %s", e.what());
        } catch (...) {
            QUOR_LOG_ERROR("FastUserSwitching: a session callback failed: %s", "unknown exception");
        }
    };

    try {
        source->run(stop, deliver);
    } catch (const std::exception& e) {
        QUOR_LOG_ERROR("FastUserSwitching: session notifications ended: %s", e.what());
    } catch (...) {
        QUOR_LOG_ERROR("FastUserSwitching: session notifications ended: %s", "unknown exception");
    }
}

void FastUserSwitchingPlatformImpl::on_session_event(SessionEvent event) {
    switch (event) {
        case SessionEvent::ConsoleConnect: {
            QUOR_LOG_DEBUG("WM_WTSSESSION_CHANGE/WTS_CONSOLE_CONNECT event");
            WriterLockGuard guard(_callbackLock);
            // Pairs the notices. After ConsoleDisconnect, `_connected` is false and ConsoleConnect
            // calls connect(false) once; a second ConsoleConnect is ignored. Without a connect
            // callback, `_connected` stays false, so a later callback still fires.
            if (!_connected && _connectCallback) {
                _connected = true;
                _connectCallback(false);
            }
            return;
        }
        case SessionEvent::ConsoleDisconnect:
        case SessionEvent::Logoff: {
            QUOR_LOG_DEBUG("WM_WTSSESSION_CHANGE/WTS_CONSOLE_DISCONNECT|WTS_SESSION_LOGOFF event");
            WriterLockGuard guard(_callbackLock);
            // Logoff right after ConsoleDisconnect finds `_connected` false and reports nothing;
            // disconnect(true) is reported only when Logoff comes first.
            if (_connected && _disconnectCallback) {
                _connected = false;
                _disconnectCallback(event == SessionEvent::Logoff);
            }
            return;
        }
        case SessionEvent::Lock:
        case SessionEvent::Unlock: {
            const bool locked = event == SessionEvent::Lock;
            QUOR_LOG_DEBUG("%s", locked ? "WTS_SESSION_LOCK event" : "WTS_SESSION_UNLOCK event");
            WriterLockGuard guard(_callbackLock);
            // Lock notices are not paired: every one reaches the callback.
            if (_lockCallback) _lockCallback(locked);
            return;
        }
        case SessionEvent::EndSession: {
            QUOR_LOG_DEBUG("WM_ENDSESSION event");
            WriterLockGuard guard(_callbackLock);
            // The session is gone whatever was reported before, so the owner
            // hears of it even after a logoff; the pairing is left as it is.
            if (_disconnectCallback) {
                QUOR_LOG_DEBUG("WM_QUERYENDSESSION event");
                // `_connected` is left unchanged, so a later ConsoleConnect still depends on the
                // earlier disconnect.
                _disconnectCallback(true);
            }
            return;
        }
    }
}

FastUserSwitching::FastUserSwitching() : _impl(std::make_unique<FastUserSwitchingPlatformImpl>()) {}

FastUserSwitching::FastUserSwitching(std::unique_ptr<FastUserSwitchingImpl> impl) : _impl(std::move(impl)) {}

FastUserSwitching::~FastUserSwitching() = default;

// False without an implementation, just as when a thread already exists.
bool FastUserSwitching::Start() { return _impl && _impl->Start(); }

void FastUserSwitching::SetCallbacks(FastUserSwitchingImpl::Callback connect,
                                     FastUserSwitchingImpl::Callback disconnect) {
    if (_impl) _impl->SetCallbacks(std::move(connect), std::move(disconnect));
}

}  // namespace quor::platform
