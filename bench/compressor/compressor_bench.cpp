// The tray's message compressor.
//
//   PushBurst       100000 pushes over 10 control ids into a running
//                   compressor (33 ms cycles, a sender that serialises each
//                   envelope), as fast as one thread can push: the cost the
//                   pushing thread pays per update. The queue holds at most
//                   1024 updates per cycle, so most of a burst this fast is
//                   refused at the bound (counters: accepted, sets).
//   PushAndCycle    the same 100000 updates in rounds of 1000 (below the
//                   bound), each round followed by one cycle run on the
//                   benchmark thread: push, coalesce, remember, pack and
//                   serialise. The clock moves 33 ms per cycle, as in use, so
//                   the remembered list keeps its real length.
//   IdleCpu         a running compressor with nothing to do for 5 s: CPU
//                   seconds used by the process (getrusage), which here is
//                   the worker waking every 33 ms.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "quor/system_tray/shared/system_tray_message_compressor.h"

namespace {

using quor::protocol::Message;
using quor::protocol::system_tray::Control_Update;
using quor::system_tray::shared::SystemTrayMessageCompressor;

constexpr int kUpdates = 100000;
constexpr int kControls = 10;
constexpr int kRound = 1000;

std::vector<Control_Update> makeUpdates() {
    std::vector<Control_Update> updates(kUpdates);
    for (int i = 0; i < kUpdates; ++i) {
        updates[i].set_id("device-0/control-" + std::to_string(i % kControls));
        updates[i].set_int_value(i);
    }
    return updates;
}

// The sender the window would use, minus the pipe: the envelope serialised.
struct CountingSender {
    std::atomic<std::int64_t>* sets;
    bool operator()(const Message& m) const {
        std::string bytes;
        m.SerializeToString(&bytes);
        benchmark::DoNotOptimize(bytes);
        if (m.verb() == Message::SET) sets->fetch_add(1, std::memory_order_relaxed);
        return true;
    }
};

class CycleByHand : public SystemTrayMessageCompressor {
public:
    using SystemTrayMessageCompressor::SystemTrayMessageCompressor;
    ~CycleByHand() override { MessageCompressor::stop(); }
    void cycle() {
        std::queue<Update> batch = takePending();
        processPending(batch);
    }
};

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void PushBurst(benchmark::State& state) {
    const std::vector<Control_Update> updates = makeUpdates();
    std::atomic<std::int64_t> sets{0};
    SystemTrayMessageCompressor compressor(nullptr, CountingSender{&sets});
    compressor.start();
    std::int64_t accepted = 0;
    for (auto _ : state) {
        for (const Control_Update& update : updates) accepted += compressor.push(update);
    }
    compressor.stop();
    state.SetItemsProcessed(state.iterations() * kUpdates);
    state.counters["ns_per_push"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kUpdates), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["accepted"] = static_cast<double>(accepted);
    state.counters["sets"] = static_cast<double>(sets.load());
}
BENCHMARK(PushBurst)->Unit(benchmark::kMillisecond)->UseRealTime();

void PushAndCycle(benchmark::State& state) {
    const std::vector<Control_Update> updates = makeUpdates();
    std::atomic<std::int64_t> sets{0};
    std::atomic<std::int64_t> clockMs{0};
    CycleByHand compressor(nullptr, CountingSender{&sets}, std::chrono::hours(1), [&clockMs] {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(clockMs.load()));
    });
    compressor.start();  // its first cycle runs at once, then it rests for an hour
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto _ : state) {
        for (int start = 0; start < kUpdates; start += kRound) {
            for (int i = start; i < start + kRound; ++i) compressor.push(updates[i]);
            compressor.cycle();
            clockMs += 33;
        }
    }
    compressor.stop();
    state.SetItemsProcessed(state.iterations() * kUpdates);
    state.counters["ns_per_update"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kUpdates), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["sets"] = static_cast<double>(sets.load());
}
BENCHMARK(PushAndCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

void IdleCpu(benchmark::State& state) {
    std::atomic<std::int64_t> sets{0};
    double cpu = 0;
    for (auto _ : state) {
        SystemTrayMessageCompressor compressor(nullptr, CountingSender{&sets});
        compressor.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past the start sequence
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        cpu += processCpuSeconds() - before;
        compressor.stop();
    }
    state.counters["cpu_seconds_per_5s"] = cpu / static_cast<double>(state.iterations());
    state.counters["cpu_share"] = cpu / (5.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(IdleCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
