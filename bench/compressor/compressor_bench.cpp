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
//   IdleCpu         a running compressor with nothing to do for 5 s: the
//                   worker's wake-ups (its thread's voluntary context
//                   switches, from /proc), its cycles, and the CPU seconds of
//                   the process (getrusage).
//   AfterDrag       a slider dragged for 0.5 s (one update every 5 ms), then
//                   5 s without input, all inside the measured 5.5 s: the
//                   cycles that send, plus the wake-ups that forget each sent
//                   update once its two seconds are over, then nothing.
//
// The closing line gives the idle wake-ups per second against the goal of at
// most 2 per second for the whole tray process, and against a worker that
// cycles every 33 ms whatever is queued (30.3 per second).

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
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

// The kernel's id of the thread named "Message Compressor" (the kernel keeps
// the first 15 bytes of a name); 0 when there is none.
std::string compressorThreadId() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == std::string("Message Compressor").substr(0, 15)) return task.path().filename().string();
    }
    return {};
}

// How often the thread has gone to sleep of its own accord: each of those
// ends in one wake-up.
std::int64_t voluntarySwitches(const std::string& tid) {
    std::ifstream status("/proc/self/task/" + tid + "/status");
    for (std::string line; std::getline(status, line);) {
        const std::string key = "voluntary_ctxt_switches:";
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
    }
    return 0;
}

struct IdleFigures {
    double seconds = 0;
    double wakeups = 0;
    double cycles = 0;
    double cpu = 0;
};
IdleFigures idleFigures;
IdleFigures afterDragFigures;

// Runs `during` on a started compressor and measures the worker over
// `measured` from its beginning.
template <typename During>
void measureWorker(benchmark::State& state, std::chrono::milliseconds measured, IdleFigures& figures,
                   During during) {
    std::atomic<std::int64_t> sets{0};
    for (auto _ : state) {
        CycleByHand compressor(nullptr, CountingSender{&sets});
        compressor.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past the start sequence
        const std::string tid = compressorThreadId();
        if (tid.empty()) {
            state.SkipWithError("no thread named Message Compressor");
            return;
        }
        const auto began = std::chrono::steady_clock::now();
        const double cpuBefore = processCpuSeconds();
        const std::int64_t cyclesBefore = compressor.cycles();
        const std::int64_t switchesBefore = voluntarySwitches(tid);
        during(compressor);
        std::this_thread::sleep_until(began + measured);
        figures.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        figures.wakeups += static_cast<double>(voluntarySwitches(tid) - switchesBefore);
        figures.cycles += static_cast<double>(compressor.cycles() - cyclesBefore);
        figures.cpu += processCpuSeconds() - cpuBefore;
        compressor.stop();
    }
    state.counters["wakeups_per_s"] = figures.wakeups / figures.seconds;
    state.counters["cycles_per_s"] = figures.cycles / figures.seconds;
    state.counters["cpu_share"] = figures.cpu / figures.seconds;
    state.counters["sets"] = static_cast<double>(sets.load());
}

void IdleCpu(benchmark::State& state) {
    measureWorker(state, std::chrono::seconds(5), idleFigures, [](CycleByHand&) {});
}
BENCHMARK(IdleCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void AfterDrag(benchmark::State& state) {
    measureWorker(state, std::chrono::milliseconds(5500), afterDragFigures, [](CycleByHand& compressor) {
        for (int value = 0; value < 100; ++value) {
            Control_Update update;
            update.set_id("device-0/volume");
            update.set_int_value(value);
            compressor.push(update);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}
BENCHMARK(AfterDrag)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The start sequence logs a line at information level on every start.
    spdlog::set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (idleFigures.seconds > 0) {
        const double perSecond = idleFigures.wakeups / idleFigures.seconds;
        std::cout << "Idle: the worker woke " << perSecond << " times per second (" << idleFigures.cycles
                  << " cycles in " << idleFigures.seconds << " s); goal <= 2 per second for the whole process;"
                  << " a worker cycling every 33 ms wakes 30.3 times per second (ratio "
                  << perSecond / (1000.0 / 33.0) << ")\n";
    }
    if (afterDragFigures.seconds > 0) {
        std::cout << "A 0.5 s drag and 5 s at rest: " << afterDragFigures.cycles << " cycles and "
                  << afterDragFigures.wakeups << " wake-ups in " << afterDragFigures.seconds
                  << " s; a worker cycling every 33 ms: " << afterDragFigures.seconds * 1000.0 / 33.0 << "\n";
    }
    benchmark::Shutdown();
    return 0;
}
