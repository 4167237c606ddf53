#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "quor/logging/config.h"
#include "quor/logging/controller_impl.h"
#include "quor/logging/expected.h"
#include "utils/timer.h"

namespace quor::logging {

namespace impl {
struct TimerGate;
struct TimerRun;
}  // namespace impl

// The agent's user logging lasts one day of run time and its progress is saved
// every ten minutes.
inline constexpr std::uint64_t kUserLoggingPeriodSeconds = 86400;
inline constexpr std::uint64_t kSaveStatePeriodSeconds = 600;

// The agent's logging controller: the in-process controller plus a time limit
// on user logging, a saved state that lets user logging resume with the rest
// of its period after a restart, and the gathering of other components' logs
// into the log folder when user logging stops.
//
// State file (config.GetStateFilePath()): {"elapsedTime": <used seconds>},
// written with an indent of 2. Any JSON object whose "elapsedTime" is a number
// is accepted when read; the number is taken as whole seconds.
//
// Timers: "UserLogTimer" counts the rest of the period down and then runs the
// owner's end-of-period callable on its own thread, without any lock of this
// class (it may call DisableUserLogging); "SaveStateTimer" saves the progress
// every save period under the writer lock.
//
// The switches stop and restart these timers while they hold the writer lock,
// so a stop never waits there for a tick in progress: such a tick may itself
// be waiting for the lock. The stopped timer is handed to that tick, which
// ends it on its own thread; a save tick that was waiting for the lock finds
// its timer stopped and ends without saving, and a countdown stopped before it
// ran out never calls the callable. StopTimers, run by the owner before it
// lets go of this object and again by the destructor, waits (without the
// lock) for ticks still in progress.
class ControllerImplAgent : public ControllerImpl {
public:
    // `periodSeconds` is the length of the user-logging period and
    // `savePeriodSeconds` the interval of the state saves (the owner passes
    // kUserLoggingPeriodSeconds and kSaveStatePeriodSeconds); shorter ones
    // serve tests. No timer starts here.
    ControllerImplAgent(const Config& config, std::uint64_t periodSeconds, std::uint64_t savePeriodSeconds,
                        std::function<void()> onUserLoggingPeriodEnd);
    // StopTimers, then shuts the logging library down.
    ~ControllerImplAgent() override;

    // Stops both timers for good and waits, without holding the lock, for
    // ticks still in progress, except the calling thread's own tick. A tick
    // may call the owner's callable, which may call back into the owner or
    // into this object, and a save tick calls virtual functions of this
    // object: whoever destroys the object (or an object derived from it, or
    // an owner the callable reaches) runs this first, while everything a tick
    // may reach is still whole. Later calls return at once.
    void StopTimers();

    // Stops both timers, starts the next period afresh and removes the state
    // file; rebuilds the loggers without the user's file, gathers the other
    // components' logs into the log folder and flushes.
    void DisableUserLogging() override;

protected:
    void _GetSavedStateInner() override;
    // Adds the countdown's progress to the used time, re-arms the countdown
    // with the rest and writes the state file. The caller holds the writer
    // lock.
    void _SaveState() override;
    // Raises every logger to trace, starts the countdown unless it runs and
    // starts the save timer anew.
    void _ActivateUserLogging() override;

    std::uint64_t remainingSeconds;
    const std::uint64_t totalSeconds;
    std::uint64_t usedSeconds = 0;
    const std::uint64_t savePeriodSeconds;

private:
    // Runs on the save timer's thread for one run of that timer: saves under
    // the writer lock unless the run was stopped meanwhile.
    void _OnSaveStateTimer(const impl::TimerRun& run);
    // The used seconds stored in the state file, or why they cannot be had.
    Expected<std::uint64_t> _ReadSavedState() const;
    // Copies the other components' logs into the log folder.
    void _CollectAdditionalLogs();

    void _StartUserLogTimer(std::uint64_t seconds);
    void _StopUserLogTimer();
    void _StartSaveStateTimer();
    void _StopSaveStateTimer();

    const std::function<void()> onUserLoggingPeriodEnd;
    // Shared with the timers' callbacks: which ticks are in progress.
    const std::shared_ptr<impl::TimerGate> gate;

    // Each timer object serves one run: a stopped timer is never started
    // again, a new one takes its place. Null while stopped.
    std::shared_ptr<utils::timer::Countdown> userLogTimer;
    std::shared_ptr<impl::TimerRun> userLogRun;
    std::shared_ptr<utils::timer::Periodic> saveStateTimer;
    std::shared_ptr<impl::TimerRun> saveStateRun;

    // Set by the destructor: no timer starts any more.
    bool closing = false;
};

}  // namespace quor::logging
