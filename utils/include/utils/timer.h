#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace utils::timer {

// A timer with a thread of its own that calls its callback after an interval,
// once per start (single-shot) or repeatedly until stopped (periodic). The
// first tick comes one full interval after the start; the interval runs from
// the end of one tick to the start of the next, and missed ticks are not
// caught up. The callback runs on the timer's thread with no lock of the
// timer held.
//
// The callback may use its own timer: isRunning; start, which re-arms a
// single-shot timer for one more tick and otherwise changes nothing; stop,
// which ends the timer without waiting for the running tick; and even the
// destructor. Called from any other thread, stop, restart and the destructor
// return only after every tick in progress has ended.
class Timer {
public:
    Timer(std::chrono::milliseconds interval, std::function<void()> callback, std::string name, bool startNow,
          bool singleShot);
    virtual ~Timer();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // (Re)starts the timer; a nonzero interval first replaces the interval.
    // Throws std::system_error when the thread cannot be created.
    void start(std::chrono::milliseconds interval = std::chrono::milliseconds(0));
    void stop();
    bool isRunning() const;

private:
    class Impl;

    bool onOwnThread() const;
    // Moves retired records whose threads have ended into `toJoin`.
    void collectFinished(std::vector<std::shared_ptr<Impl>>& toJoin);

    const std::uint64_t id_;  // tells this timer's threads apart from others
    std::shared_ptr<Impl> impl_;
    // Records whose threads were told to stop but not yet joined, because the
    // stop came from one of this timer's own threads.
    std::vector<std::shared_ptr<Impl>> retired_;
    // Starts from other threads that are waiting, without the mutex, for the
    // earlier threads to end; signalled when one is done waiting.
    std::uint32_t startsJoining_ = 0;
    std::condition_variable startJoined_;
    mutable std::mutex mutex_;
};

// Repeats until stopped; its thread is named "(Periodic Timer) " + name.
class Periodic : public Timer {
public:
    Periodic(std::chrono::milliseconds interval, std::function<void()> callback, const std::string& name,
             bool startNow);
};

// Fires once per start; its thread is named "(Single Shot Timer) " + name.
class SingleShotTimer : public Timer {
public:
    SingleShotTimer(std::chrono::milliseconds interval, std::function<void()> callback, const std::string& name,
                    bool startNow);
};

// A restartable single-shot countdown that tells how long it has been
// running. Not synchronised: its owner serialises the calls.
class Countdown {
public:
    Countdown(std::function<void()> callback, std::string name);
    ~Countdown();

    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

    // Starts a new countdown unless one is running.
    void start(std::uint64_t seconds);
    // Stops a running countdown and starts again from the full duration.
    void restart(std::uint64_t seconds);
    void stop();
    // Whole seconds since the start while the countdown runs, else 0.
    std::uint64_t elapsedSeconds() const;

private:
    std::function<void()> callback_;
    std::unique_ptr<SingleShotTimer> timer_;
    std::chrono::steady_clock::time_point start_;
    std::string name_;
};

}  // namespace utils::timer
