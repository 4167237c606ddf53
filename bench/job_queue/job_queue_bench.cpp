// Jobs per second for empty jobs.
//
//   BackgroundQueue  the shared "background" queue (8 workers) through
//                    asyncAfter with delay 0: heap, timer and pool;
//   PoolJobQueue     a pool job queue with 8 workers, jobs enqueued directly
//                    (the background queue's inner queue, without heap/timer);
//   PlainQueue       a baseline written here: 8 std::threads taking
//                    std::function jobs from a deque under one mutex and one
//                    condition variable.
//
// Each iteration submits a batch from the benchmark thread and waits until
// the last job of the batch has run; items_per_second is jobs per second.
// The closing line gives the ratios BackgroundQueue / PlainQueue and
// PoolJobQueue / PlainQueue of jobs per second.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quor/concurrent/dp_queue.h"
#include "quor/concurrent/job_queue_impl.h"
#include "rate_reporter.h"

namespace {

constexpr int kWorkers = 8;
constexpr std::int64_t kBatch = 10000;

// Counts a batch down; the job that brings it to zero wakes the submitter.
class Batch {
public:
    void reset(std::int64_t count) { remaining_.store(count); }
    void done() {
        if (remaining_.fetch_sub(1) == 1) remaining_.notify_one();
    }
    void wait() {
        for (std::int64_t left = remaining_.load(); left != 0; left = remaining_.load()) remaining_.wait(left);
    }

private:
    std::atomic<std::int64_t> remaining_{0};
};

void BackgroundQueue(benchmark::State& state) {
    quor::concurrent::dpStartup();
    auto queue = quor::concurrent::dpGet();
    Batch batch;
    for (auto _ : state) {
        batch.reset(kBatch);
        for (std::int64_t i = 0; i < kBatch; ++i) {
            queue->asyncAfter(std::chrono::milliseconds(0), [&batch](bool) { batch.done(); }, "");
        }
        batch.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    queue.reset();
    quor::concurrent::dpShutdown(true);
}

void PoolJobQueue(benchmark::State& state) {
    using quor::concurrent::LimitType;
    quor::concurrent::impl::JobQueueImpl queue;
    queue.setName("bench");
    queue.setLimit(LimitType::Threads, kWorkers);
    queue.activate();
    queue.start();
    Batch batch;
    for (auto _ : state) {
        batch.reset(kBatch);
        for (std::int64_t i = 0; i < kBatch; ++i) {
            queue.enqueue(std::make_unique<quor::concurrent::impl::LambdaJob>("", [&batch](bool) { batch.done(); }));
        }
        batch.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// The baseline.
class PlainPool {
public:
    explicit PlainPool(int workers) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }
    ~PlainPool() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wakeUp_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard guard(lock_);
            jobs_.push_back(std::move(job));
        }
        wakeUp_.notify_one();
    }

private:
    void work() {
        std::unique_lock lk(lock_);
        for (;;) {
            wakeUp_.wait(lk, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lk.unlock();
            job();
            lk.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wakeUp_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

void PlainQueue(benchmark::State& state) {
    PlainPool pool(kWorkers);
    Batch batch;
    for (auto _ : state) {
        batch.reset(kBatch);
        for (std::int64_t i = 0; i < kBatch; ++i) {
            pool.post([&batch] { batch.done(); });
        }
        batch.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Jobs per second of each queue over all its runs, and their ratios to the
// plain queue.
void printSummary(const quor::bench::RateReporter& reporter) {
    const double plain = reporter.rateOf("PlainQueue");
    if (plain <= 0) return;
    std::cout << "\njobs per second: plain queue " << static_cast<long long>(plain);
    for (const char* name : {"BackgroundQueue", "PoolJobQueue"}) {
        const double rate = reporter.rateOf(name);
        if (rate <= 0) continue;
        std::cout << ", " << name << " " << static_cast<long long>(rate) << " (ratio " << name << "/PlainQueue "
                  << rate / plain << ")";
    }
    std::cout << "\n";
}

}  // namespace

BENCHMARK(BackgroundQueue)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PoolJobQueue)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainQueue)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    quor::bench::RateReporter reporter(kBatch);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
