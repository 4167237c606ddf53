// The compressor template: the worker's start and stop, the queue bound, the
// duplicate check against the last queued item, items kept across a stop, a
// failing cycle, the worker asleep while nothing is queued, and pushes racing
// starts and stops.

#include "quor/sdk_communication/message_compressor.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "utils/threading.h"

namespace {

using quor::sdk_communication::MessageCompressor;
using namespace std::chrono_literals;

constexpr auto kWait = 20s;  // generous: CI has two cores shared by parallel tests
constexpr auto kForever = std::chrono::hours(1);

// Records every batch; optionally compares items for the duplicate check, and
// can be told to fail its next cycles.
class Recording : public MessageCompressor<int> {
public:
    Recording(std::chrono::milliseconds interval, std::size_t cap, bool compareItems = false)
        : MessageCompressor(interval, cap), compareItems_(compareItems) {}
    ~Recording() override { MessageCompressor::stop(); }

    using MessageCompressor::takePending;

    std::vector<std::vector<int>> batches() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return batches_;
    }
    std::vector<int> allItems() const {
        std::vector<int> all;
        for (const auto& batch : batches())
            all.insert(all.end(), batch.begin(), batch.end());
        return all;
    }
    int cycles() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return cycles_;
    }
    bool waitForCycles(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return cycles_ >= n; });
    }
    std::string workerName() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return workerName_;
    }

    // Holds the worker inside its cycle number `cycle` until release().
    void holdCycle(int cycle) {
        std::lock_guard<std::mutex> lock(mutex_);
        heldCycle_ = cycle;
    }
    bool waitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return held_; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            heldCycle_ = 0;
        }
        changed_.notify_all();
    }

    std::atomic<int> failNext{0};
    // How many cycles ask to be called back after `idleAfter` with nothing
    // pushed.
    std::atomic<int> idleCallbacks{0};
    std::chrono::milliseconds idleAfter{1};

protected:
    bool equals(const int& last, const int& item) const override { return compareItems_ && last == item; }

    void processPending(std::queue<int>& batch) override {
        std::vector<int> items;
        for (; !batch.empty(); batch.pop()) items.push_back(batch.front());
        {
            std::unique_lock<std::mutex> lock(mutex_);
            workerName_ = utils::threading::currentThreadName();
            if (!items.empty()) batches_.push_back(items);
            ++cycles_;
            if (cycles_ == heldCycle_) {
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return heldCycle_ == 0; });
                held_ = false;
            }
        }
        changed_.notify_all();
        if (failNext > 0) {
            --failNext;
            throw std::runtime_error("cycle broke");
        }
    }

    std::optional<std::chrono::nanoseconds> idleTimeout() override {
        if (idleCallbacks <= 0) return std::nullopt;
        --idleCallbacks;
        return idleAfter;
    }

private:
    const bool compareItems_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<int>> batches_;
    int cycles_ = 0;
    int heldCycle_ = 0;
    bool held_ = false;
    std::string workerName_;
};

// Starts the compressor and waits until its first (immediate) cycle is over,
// so that with a long interval the worker rests and the test drains by hand.
void startResting(Recording& compressor) {
    ASSERT_TRUE(compressor.start());
    ASSERT_TRUE(compressor.waitForCycles(1));
}

std::vector<int> drain(Recording& compressor) {
    std::queue<int> batch = compressor.takePending();
    std::vector<int> items;
    for (; !batch.empty(); batch.pop()) items.push_back(batch.front());
    return items;
}

TEST(MessageCompressor, StartAndStopReportWhetherTheyChangedAnything) {
    Recording compressor(kForever, 16);
    EXPECT_FALSE(compressor.stop()) << "nothing runs yet";
    EXPECT_TRUE(compressor.start());
    EXPECT_FALSE(compressor.start()) << "already running";
    ASSERT_TRUE(compressor.waitForCycles(1)) << "the first cycle runs at once";
    EXPECT_EQ(compressor.workerName(), "Message Compressor");
    // The worker rests for an hour; stop cuts that short.
    EXPECT_TRUE(compressor.stop());
    EXPECT_FALSE(compressor.stop());
    EXPECT_TRUE(compressor.start());
    ASSERT_TRUE(compressor.waitForCycles(2));
}

TEST(MessageCompressor, PushQueuesOnlyWhileRunning) {
    Recording compressor(kForever, 16);
    EXPECT_FALSE(compressor.push(1));
    startResting(compressor);
    EXPECT_TRUE(compressor.push(2));
    EXPECT_TRUE(compressor.stop());
    EXPECT_FALSE(compressor.push(3));
    EXPECT_EQ(drain(compressor), std::vector<int>{2});
}

TEST(MessageCompressor, TheQueueKeepsAtMostTheCapAndDropsTheRest) {
    for (const std::size_t cap : {std::size_t{1}, std::size_t{5}, std::size_t{1024}}) {
        SCOPED_TRACE(cap);
        Recording compressor(kForever, cap);
        startResting(compressor);
        for (int i = 0; i < static_cast<int>(cap) + 3; ++i) EXPECT_TRUE(compressor.push(i));
        std::vector<int> expected(cap);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(drain(compressor), expected);
        EXPECT_TRUE(compressor.push(99)) << "room again after the drain";
        EXPECT_EQ(drain(compressor), std::vector<int>{99});
    }
}

TEST(MessageCompressor, OnlyTheItemQueuedLastIsComparedForDuplicates) {
    const struct {
        bool compare;
        std::vector<int> pushed;
        std::vector<int> queued;
    } cases[] = {
        {true, {7, 7}, {7}},
        {true, {7, 8, 7}, {7, 8, 7}},
        {true, {7, 7, 8, 8, 8, 7}, {7, 8, 7}},
        {false, {7, 7}, {7, 7}},  // the template's own comparison finds nothing equal
    };
    for (const auto& c : cases) {
        Recording compressor(kForever, 16, c.compare);
        startResting(compressor);
        for (int item : c.pushed) EXPECT_TRUE(compressor.push(item));
        EXPECT_EQ(drain(compressor), c.queued);
    }
}

TEST(MessageCompressor, ItemsLeftAtAStopGoOutInTheFirstCycleAfterTheNextStart) {
    Recording compressor(kForever, 16);
    startResting(compressor);
    ASSERT_TRUE(compressor.push(1));
    ASSERT_TRUE(compressor.push(2));
    ASSERT_TRUE(compressor.stop());
    EXPECT_TRUE(compressor.batches().empty());
    ASSERT_TRUE(compressor.start());
    ASSERT_TRUE(compressor.waitForCycles(2));
    EXPECT_EQ(compressor.batches(), (std::vector<std::vector<int>>{{1, 2}}));
}

TEST(MessageCompressor, AFailingCycleDoesNotEndTheWorker) {
    auto previous = spdlog::default_logger();
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::vector<std::string> lines() {
            std::lock_guard<std::mutex> lock(mutex_);
            return lines_;
        }
        void sink_it_(const spdlog::details::log_msg& msg) override {
            lines_.emplace_back(msg.payload.data(), msg.payload.size());
        }
        void flush_() override {}
        std::vector<std::string> lines_;
    };
    auto sink = std::make_shared<Sink>();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));

    Recording compressor(1ms, 16);
    compressor.failNext = 2;
    ASSERT_TRUE(compressor.start());  // the first cycle fails
    ASSERT_TRUE(compressor.waitForCycles(1));
    ASSERT_TRUE(compressor.push(41));  // so does the second
    ASSERT_TRUE(compressor.waitForCycles(2));
    ASSERT_TRUE(compressor.push(42));
    ASSERT_TRUE(compressor.waitForCycles(3));
    EXPECT_TRUE(compressor.stop());
    EXPECT_EQ(compressor.batches(), (std::vector<std::vector<int>>{{41}, {42}}));

    spdlog::set_default_logger(previous);
    const std::vector<std::string> lines = sink->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "MessageCompressor::run: a cycle failed: cycle broke");
}

// With nothing queued the worker runs no cycle at all, however short its
// interval; a push wakes it at once, and a stop ends it while it sleeps.
TEST(MessageCompressor, TheWorkerSleepsWhileNothingIsQueued) {
    Recording compressor(1ms, 16);
    ASSERT_TRUE(compressor.start());
    ASSERT_TRUE(compressor.waitForCycles(1));
    // A worker that cycled every millisecond would run about a hundred
    // cycles here; a busy machine can only make it fewer.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(compressor.cycles(), 1);

    ASSERT_TRUE(compressor.push(5));
    ASSERT_TRUE(compressor.waitForCycles(2));
    EXPECT_EQ(compressor.batches(), (std::vector<std::vector<int>>{{5}}));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(compressor.cycles(), 2) << "asleep again once the queue is empty";

    EXPECT_TRUE(compressor.stop());
    EXPECT_FALSE(compressor.push(6));
}

// What is pushed while a cycle runs goes out together in the next cycle,
// however many items and however long the cycle takes.
TEST(MessageCompressor, PushesDuringACycleGatherInTheNextOne) {
    Recording compressor(1ms, 16);
    startResting(compressor);
    compressor.holdCycle(2);
    ASSERT_TRUE(compressor.push(1));
    ASSERT_TRUE(compressor.waitUntilHeld());
    for (int item : {2, 3, 4}) ASSERT_TRUE(compressor.push(item));
    compressor.release();
    ASSERT_TRUE(compressor.waitForCycles(3));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(compressor.cycles(), 3);
    EXPECT_EQ(compressor.batches(), (std::vector<std::vector<int>>{{1}, {2, 3, 4}}));
}

// A derived class with work that falls due with time gets its cycles without
// pushes, and only as many as it asks for.
TEST(MessageCompressor, ACycleAskedForRunsWithoutAPush) {
    Recording compressor(1ms, 16);
    compressor.idleCallbacks = 2;
    compressor.idleAfter = 5ms;
    ASSERT_TRUE(compressor.start());
    ASSERT_TRUE(compressor.waitForCycles(3));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(compressor.cycles(), 3);
    EXPECT_TRUE(compressor.batches().empty());

    // A push still wakes a worker that waits for its own time.
    compressor.idleCallbacks = 1;
    compressor.idleAfter = kForever;
    ASSERT_TRUE(compressor.push(7));
    ASSERT_TRUE(compressor.waitForCycles(4));
    ASSERT_TRUE(compressor.push(8));
    ASSERT_TRUE(compressor.waitForCycles(5));
    EXPECT_EQ(compressor.batches(), (std::vector<std::vector<int>>{{7}, {8}}));
    EXPECT_TRUE(compressor.stop()) << "and a stop ends it";
}

// Pushes from several threads while another starts and stops the worker over
// and over: no deadlock, and every accepted item is handed on exactly once.
TEST(MessageCompressor, PushesRacingStartsAndStopsLoseNothing) {
    auto run = std::async(std::launch::async, [] {
        Recording compressor(1ms, 1'000'000);
        ASSERT_TRUE(compressor.start());
        std::atomic<bool> done{false};
        std::atomic<int> accepted{0};
        std::vector<std::thread> pushers;
        std::mutex acceptedMutex;
        std::vector<int> acceptedItems;
        for (int t = 0; t < 3; ++t) {
            pushers.emplace_back([&, t] {
                for (int i = 0; i < 3000; ++i) {
                    const int item = t * 100000 + i;
                    if (compressor.push(item)) {
                        std::lock_guard<std::mutex> lock(acceptedMutex);
                        acceptedItems.push_back(item);
                        ++accepted;
                    }
                }
            });
        }
        std::thread toggler([&] {
            while (!done) {
                compressor.stop();
                compressor.start();
            }
        });
        for (auto& pusher : pushers) pusher.join();
        done = true;
        toggler.join();
        compressor.start();
        // Everything accepted goes out in the cycles that follow.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (compressor.allItems().size() < static_cast<std::size_t>(accepted.load()) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        compressor.stop();
        std::vector<int> handed = compressor.allItems();
        std::sort(handed.begin(), handed.end());
        std::sort(acceptedItems.begin(), acceptedItems.end());
        EXPECT_EQ(handed, acceptedItems);
    });
    if (run.wait_for(60s) != std::future_status::ready) {
        std::fprintf(stderr, "DEADLOCK: pushes racing starts and stops did not finish\n");
        std::abort();
    }
    run.get();
}

}  // namespace
