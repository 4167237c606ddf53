#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace quor_utils_test {

// Polls until the condition holds or a generous limit passes (CI machines are
// small and busy); returns whether it held.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs an action that must not deadlock. A deadlock cannot be undone from
// inside the process, so it ends the test binary with a message instead of
// hanging until the test runner's timeout.
inline void mustFinish(const char* what, const std::function<void()>& action,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::packaged_task<void()> task(action);
    auto done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "DEADLOCK: %s did not finish\n", what);
        std::abort();
    }
    runner.join();
    done.get();
}

}  // namespace quor_utils_test
