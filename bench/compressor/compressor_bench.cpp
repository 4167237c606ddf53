// The tray's message compressor.
//
//   PushBurst       100000 pushes over 10 control ids into a running
//                   compressor (33 ms cycles, a sender that serialises each
//                   envelope), as fast as one thread can push: the cost the
//                   pushing thread pays per update. The queue holds at most
//                   1024 updates per cycle, so most of a burst this fast is
//                   dropped at the bound (push still returns true then).
//   PushAndCycle    the same 100000 updates in rounds of 1000 (below the
//                   bound), each round followed by one cycle run on the
//                   benchmark thread: push, coalesce, remember, pack and
//                   serialise. The clock moves 33 ms per cycle, as in use, so
//                   the remembered list keeps its real length.
//   IdleCpu         a running compressor with nothing to do for 5 s: CPU
//                   seconds used by the process (getrusage), which here is
//                   the worker waking every 33 ms; also the number of cycles
//                   and the CPU time per cycle.

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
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
    std::int64_t cycles() const { return cycles_.load(); }

protected:
    void processPending(std::queue<Update>& batch) override {
        SystemTrayMessageCompressor::processPending(batch);
        cycles_.fetch_add(1, std::memory_order_relaxed);
    }

private:
    std::atomic<std::int64_t> cycles_{0};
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
    for (auto _ : state) {
        for (const Control_Update& update : updates) benchmark::DoNotOptimize(compressor.push(update));
    }
    compressor.stop();
    state.SetItemsProcessed(state.iterations() * kUpdates);
    state.counters["ns_per_push"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kUpdates), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
    std::int64_t cycles = 0;
    for (auto _ : state) {
        CycleByHand compressor(nullptr, CountingSender{&sets});
        compressor.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past the start sequence
        const double before = processCpuSeconds();
        const std::int64_t cyclesBefore = compressor.cycles();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        cpu += processCpuSeconds() - before;
        cycles += compressor.cycles() - cyclesBefore;
        compressor.stop();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["cpu_seconds_per_5s"] = cpu / n;
    state.counters["cpu_share"] = cpu / (5.0 * n);
    state.counters["cycles_per_5s"] = static_cast<double>(cycles) / n;
    state.counters["cpu_us_per_cycle"] = cycles > 0 ? cpu * 1e6 / static_cast<double>(cycles) : 0.0;
}
BENCHMARK(IdleCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The start sequence logs a line at information level on every start.
    spdlog::set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
