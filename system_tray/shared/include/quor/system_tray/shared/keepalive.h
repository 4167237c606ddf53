#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace utils::timer {
class Periodic;
}

namespace quor::system_tray::shared {

// Relaunches a sibling process while the connection to it is down: once
// armed (start), a periodic timer "System Tray Keep Alive" calls the callback
// every interval, at most `maximum` times per arming, and then stops by
// itself. A tick while the keep-alive is disabled stops the timer without a
// call. Connections arm it when they close and disarm it (stop) when they
// open; enable and disable only decide what the next tick does.
//
// The callback runs on the keep-alive's own timer thread; enable, disable,
// start and stop may be called from any thread, but not from the callback.
class KeepAlive {
public:
    KeepAlive(const std::function<void()>& callback, const std::chrono::milliseconds& interval,
              const int& maximum);
    // Disables and stops the timer, waiting for a tick in progress.
    ~KeepAlive();

    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

    // Each returns the previous value of the enabled flag.
    bool enable();
    bool disable();

    // Arms: when the timer is not running, resets the attempt count and starts
    // the timer (first tick one interval later); an armed keep-alive stays as
    // it is, count included.
    void start();
    // Disarms: stops a running timer and waits for a tick in progress; the
    // attempt count is left as it is.
    void stop();

    // The attempts of this arming are used up.
    bool maxAttemptsReached() const;

    // Whether the timer runs.
    bool isArmed() const;
    // Callbacks made since the last arming.
    int attempts() const;

    // One tick of the timer (the timer thread).
    void onTick();

private:
    std::function<void()> callback_;
    std::atomic<bool> enabled_{false};
    std::atomic<int> attempts_{0};
    int maximum_;
    // Makes "if not running, reset and start" one step against other arming
    // and disarming calls. Never taken by onTick.
    std::mutex armMutex_;
    std::unique_ptr<utils::timer::Periodic> timer_;
};

// The agent's keep-alive: each attempt launches "qpylon_agent.exe" with no
// arguments, unless the feature flag "backend_restart_disabled" is on (the
// attempt still counts). The owner of the agent's connection arms and
// disarms it.
class BackendKeepAlive : public KeepAlive {
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{10000};
    static constexpr int kMaxAttempts = 4;

    explicit BackendKeepAlive(std::chrono::milliseconds interval = kDefaultInterval);

    void keepAliveCallback();
};

}  // namespace quor::system_tray::shared
