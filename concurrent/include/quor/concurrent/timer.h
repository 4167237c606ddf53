#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quor::concurrent {

// A single-shot timer: each start() arms it on a new thread, which calls the
// callback once after the delay unless the timer is stopped first.
class Timer {
public:
    Timer();
    virtual ~Timer();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void setCallback(std::function<void()> callback);

    // Arms the timer; a delay of 0 or less fires at once. Throws
    // std::runtime_error("Timer already started") when it is armed (or has
    // fired and was not stopped since).
    void start(std::chrono::milliseconds delay);

    // Disarms the timer and waits for its thread to end, a callback in
    // progress included, and for the threads that stopWithoutWaiting() set
    // aside. Called from inside the callback it does not wait for itself. The
    // timer can be started again at once.
    void stop();

    // Disarms the timer without waiting: its thread, possibly inside the
    // callback (possibly the calling thread), is set aside, to be joined by
    // reap() once it has finished, or by stop() and the destructor. For
    // callers that hold a lock the callback may need.
    void stopWithoutWaiting();

    // Joins the set-aside threads that have already finished; never waits for
    // one that has not.
    void reap();

    class TimerImpl;

private:
    static void shutDown(const std::shared_ptr<TimerImpl>& impl, bool wait);

    std::shared_ptr<TimerImpl> impl_;
    std::mutex lock_;
    std::vector<std::shared_ptr<TimerImpl>> setAside_;
};

}  // namespace quor::concurrent
