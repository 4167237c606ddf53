#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quor/local_connection/log.h"

// Connection events of the ipc layer and the classes that carry them to the
// objects interested in them.

namespace quor::ipc {

// Receives the events of a node or a connection. `name` says which connection
// the event is about (its identifier), or the node's own name for a failed
// connect and for the node's and the pipe client's log lines. A name is valid
// during the call only; keep a copy if it is needed later.
class Observer {
public:
    virtual ~Observer();
    virtual void OnOpen(std::string_view name) = 0;
    // `bytes` is one received pipe payload, valid during the call only.
    virtual void OnMessageReceived(std::string_view name, const std::vector<std::uint8_t>& bytes) = 0;
    virtual void OnMessageSent(std::string_view name) = 0;
    virtual void OnClose(std::string_view name) = 0;
    virtual void OnLog(std::string_view name, local_connection::Log::Level level, const std::string& message) = 0;
};

// A named set of observers, held weakly: an observable never keeps an
// observer alive. An observer that has died stays registered (and is skipped)
// until its name is removed or registered again.
class Observable {
public:
    using Visit = std::function<void(std::string_view, std::shared_ptr<Observer>)>;

    Observable();
    virtual ~Observable();

    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    // False for an empty name and for a name held by a living observer (the
    // first registration stays); a dead entry of that name is replaced.
    bool AddObserver(std::string_view name, std::shared_ptr<Observer> observer);
    // True when an entry of that name, living or dead, was removed.
    bool RemoveObserver(std::string_view name);

protected:
    // Calls `visit` once for every living observer, in byte order of the
    // names, with a strong reference that lasts for the call. No lock is held
    // while an observer runs, so an observer may register, remove or send
    // from inside its callback; one registered meanwhile is not called by
    // this round. An observer that throws is logged and the round goes on
    // with the next one.
    void Notify(const Visit& visit) const;

    // Hands one log line to every living observer's OnLog.
    void Log(std::string_view name, local_connection::Log::Level level, const std::string& message) const;

private:
    std::map<std::string, std::weak_ptr<Observer>, std::less<>> observers_;
    mutable std::mutex mutex_;
};

// An observer made of five function objects, one per event. A slot whose
// function is empty throws std::bad_function_call.
class LambdaObserver : public Observer {
public:
    using OpenFunction = std::function<void(std::string_view)>;
    using ReceivedFunction = std::function<void(std::string_view, const std::vector<std::uint8_t>&)>;
    using SentFunction = std::function<void(std::string_view)>;
    using CloseFunction = std::function<void(std::string_view)>;
    using LogFunction = std::function<void(std::string_view, local_connection::Log::Level, const std::string&)>;

    LambdaObserver(const OpenFunction& onOpen, const ReceivedFunction& onMessageReceived,
                   const SentFunction& onMessageSent, const CloseFunction& onClose, const LogFunction& onLog);

    void OnOpen(std::string_view name) override;
    void OnMessageReceived(std::string_view name, const std::vector<std::uint8_t>& bytes) override;
    void OnMessageSent(std::string_view name) override;
    void OnClose(std::string_view name) override;
    void OnLog(std::string_view name, local_connection::Log::Level level, const std::string& message) override;

private:
    OpenFunction onOpen_;
    ReceivedFunction onMessageReceived_;
    SentFunction onMessageSent_;
    CloseFunction onClose_;
    LogFunction onLog_;
};

namespace detail {

// Lets calls into an object through only while the object lives. Callers
// pass through `Enter`/`Leave`; `Close` bars new calls and waits until the
// calls of other threads have left (a call on the closing thread itself,
// which is destroying the object from inside one of its own callbacks, is
// not waited for).
class CallGate {
public:
    bool Enter();
    void Leave();
    void Close();

private:
    std::mutex mutex_;
    std::condition_variable left_;
    bool open_ = true;
    std::vector<std::thread::id> inside_;  // one entry per call in progress
};

}  // namespace detail

// Base of long-lived objects that receive the events as virtual calls. The
// observable only ever holds a weak reference to the wrapper's own
// LambdaObserver; the wrapper is the only strong owner, so its destruction
// ends the registration.
//
// The LambdaObserver reaches the wrapper through a call gate shared with it,
// never through a bare pointer alone: once the wrapper has begun to go away
// no event reaches it, even from a notification that already held a strong
// reference to the LambdaObserver, and destruction waits for events being
// delivered on other threads. A derived class whose handlers use its own
// members calls StopEvents() first in its destructor, before those members
// go away.
class ObserverWrapper : public Observer {
public:
    ObserverWrapper();
    ~ObserverWrapper() override;

    ObserverWrapper(const ObserverWrapper&) = delete;
    ObserverWrapper& operator=(const ObserverWrapper&) = delete;

    // Registers this wrapper's LambdaObserver with `observable` under `name`;
    // the result of AddObserver.
    bool Subscribe(std::string_view name, Observable& observable);

protected:
    // From now on no event reaches this object; returns after the events being
    // delivered on other threads have returned. Safe to call more than once
    // and from inside a handler.
    void StopEvents();

private:
    std::shared_ptr<detail::CallGate> gate_;
    std::shared_ptr<LambdaObserver> observer_;
};

}  // namespace quor::ipc
