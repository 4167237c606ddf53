#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "utils/non_copyable.h"

namespace quor::platform {

// How a signalled event behaves when a wait sees it.
enum class ResetMode {
    Manual,     // stays signalled, releasing every waiter, until Reset
    Automatic,  // the one wait that sees it consumes it (back to not signalled)
};

enum class WaitStatus { Signalled, Timeout, Failed };

struct WaitResult {
    WaitStatus status = WaitStatus::Failed;
    std::size_t index = 0;    // with Signalled: which event of the wait
    std::error_code error;    // with Failed: why
};

// No time limit for a wait.
inline constexpr std::chrono::milliseconds kWaitForever = std::chrono::milliseconds::max();
// The most events one wait takes.
inline constexpr std::size_t kMaxWaitEvents = 64;

// An event object that several processes can share.
//
// A named event is one POSIX shared-memory object per name; several
// processes that open the same name share one state. Names are written as on
// the desktop: "Global\name" is machine-wide (every user may open it),
// "Local\name" or a bare "name" belongs to the calling user alone. A run of
// such prefixes reduces to one scope: any "Global\" in it makes the name
// machine-wide ("Global\Global\X" is "Global\X"). The value of the
// environment variable QPYLON_EVENT_NAMESPACE, read at each open, is put in
// front of every object name, so that separate installations and parallel
// test runs never meet.
//
// An event exists while at least one handle to it is open in some process.
// When the last one is closed, or its process dies, the name is free again:
// the next create starts a new event with its own reset mode and state.
//
// Unnamed events live in anonymous shared memory; they serve as stop events
// of worker threads and take part in WaitAny beside named ones.
//
// Every operation is thread-safe; a handle must outlive the waits that use it.
class Event : public utils::object_oriented::NonCopyable {
public:
    // Opens the event of that name, creating it when it does not exist. When
    // it existed, `alreadyExisted` becomes true and the creator's reset mode
    // and state stand (the arguments here are ignored). Null on failure, with
    // `error` set (invalid_argument for an unusable name, filename_too_long,
    // permission_denied, or the system's error).
    static std::unique_ptr<Event> CreateOrOpen(std::string_view name, ResetMode mode, bool initiallySignalled,
                                               bool& alreadyExisted, std::error_code& error);

    // Opens an existing event; null with `error` no_such_file_or_directory
    // when nobody holds one of that name.
    static std::unique_ptr<Event> Open(std::string_view name, std::error_code& error);

    // An event without a name; null with `error` on failure.
    static std::unique_ptr<Event> CreateUnnamed(ResetMode mode, bool initiallySignalled, std::error_code& error);

    ~Event();

    // Signals the event and wakes its waiters. Manual: every waiter goes on
    // and the event stays signalled. Automatic: exactly one wait consumes
    // it; several sets before that count as one.
    void Set();
    // Makes the event not signalled.
    void Reset();
    // The state as it is now, without consuming it.
    bool IsSignalled() const;

    // Waits until the event is signalled or `timeout` passes (0 tests
    // without waiting; kWaitForever never gives up).
    WaitResult Wait(std::chrono::milliseconds timeout);

    ResetMode Mode() const { return mode_; }
    // The name as given (empty for an unnamed event).
    const std::string& Name() const { return name_; }

    struct Shared;  // the layout in shared memory

private:
    friend WaitResult WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout);

    Event(Shared* shared, int fd, ResetMode mode, std::string name, std::string objectName);
    static std::unique_ptr<Event> OpenNamed(std::string_view name, bool create, ResetMode mode,
                                            bool initiallySignalled, bool& alreadyExisted, std::error_code& error);

    // Takes the signal when it is there (Automatic: atomically resets it).
    bool TryConsume();

    Shared* shared_;
    int fd_;  // -1 for an unnamed event
    pid_t opener_;  // a child forked with a copy of this handle is not its opener
    ResetMode mode_;
    std::string name_;
    std::string objectName_;
};

// Waits until one of `events` is signalled or `timeout` passes. When several
// are signalled the one with the lowest index wins and only it is consumed.
// At most kMaxWaitEvents events; an empty list or a null entry fails with
// invalid_argument.
WaitResult WaitAny(std::span<Event* const> events, std::chrono::milliseconds timeout);

// The shared-memory object name that a desktop-style event name maps to under
// the current QPYLON_EVENT_NAMESPACE (with its leading '/'); empty when the
// name cannot name an event (nothing after the prefixes, or too long).
std::string EventObjectName(std::string_view name);

}  // namespace quor::platform
