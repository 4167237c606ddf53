// Time from the set of a named event in one process to the return of the
// wait in another, against the time from a one-byte write on a pipe to the
// return of the read in the other process. Each iteration is one wake; the
// woken process takes the time on the shared monotonic clock, and answers on
// the same channel so that the next iteration starts with the waiter asleep.
//
// Reported per channel: mean (the benchmark's time), median and 99th
// percentile in microseconds; then a summary with the ratios to the pipe.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quor/platform/named_event.h"

namespace {

using quor::platform::Event;
using quor::platform::ResetMode;
using quor::platform::WaitStatus;

// Number of timed wakes per channel; it also sizes the sample vector and is the count printed in
// the closing table.
constexpr int kIterations = 20000;
// Round trips run before the timed loop; their latencies are stored by the waiter but never
// collected.
constexpr int kWarmUp = 500;

// CLOCK_MONOTONIC is the same clock in both processes, so a stamp taken by the setter can be
// subtracted from one taken by the waiter.
std::int64_t nowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds scaled to nanoseconds plus the remainder: 2 s and 500 ns give 2000000500.
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Shared between the two processes (anonymous shared memory across fork).
struct Stamps {
    // Written by the setting process just before it signals, read by the waiter once it wakes.
    std::atomic<std::int64_t> sent{0};
    // Written by the waiter before it answers, so the parent reads a fresh value once its wait for
    // the answer returns.
    std::atomic<std::int64_t> latency{0};
    // Set by the parent before its last signal; the waiter then exits instead of stamping.
    std::atomic<bool> done{false};
};

Stamps* sharedStamps() {
    // A shared anonymous mapping stays shared after fork, so the atomics written by one process
    // are seen by the other; the region is never unmapped.
    void* memory = ::mmap(nullptr, sizeof(Stamps), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // Placement new builds the three atomics with their zero and false start values in the shared
    // pages.
    return new (memory) Stamps;
}

struct Figures {
    double medianUs = 0;
    double p99Us = 0;
};
// Filled by report under the channel name and read by main after all benchmarks; being a std::map,
// the closing rows come out sorted by name.
std::map<std::string, Figures> gFigures;

void report(benchmark::State& state, const std::string& name, std::vector<std::int64_t> samples) {
    if (samples.empty()) return;
    // Median is the element at size/2 and the 99th percentile at size*99/100: for 20000 samples,
    // indices 10000 and 19800.
    std::sort(samples.begin(), samples.end());
    Figures figures;
    figures.medianUs = static_cast<double>(samples[samples.size() / 2]) / 1000.0;
    figures.p99Us = static_cast<double>(samples[samples.size() * 99 / 100]) / 1000.0;
    state.counters["median_us"] = figures.medianUs;
    state.counters["p99_us"] = figures.p99Us;
    gFigures[name] = figures;
}

std::unique_ptr<Event> create(const std::string& name) {
    bool existed = false;
    std::error_code error;
    // Automatic reset, created unsignalled; whether it already existed and any error are dropped,
    // and callers only test for null.
    return Event::CreateOrOpen(name, ResetMode::Automatic, false, existed, error);
}

std::unique_ptr<Event> open(const std::string& name) {
    std::error_code error;
    // Only opens an existing event, so the waiter depends on the parent having created "go" and
    // "ack" before the fork.
    return Event::Open(name, error);
}

// The waiter: wakes on "go", stamps, answers on "ack". With `waitAny` it waits
// the way the process-control listener does, on five events with a stop
// event first. Returns the exit code; its events are closed by then.
int eventWaiter(Stamps* stamps, bool waitAny) {
    auto go = open("Local\\bench_go");
    auto ack = open("Local\\bench_ack");
    std::error_code error;
    // The stop and idle events are never set by either process; they only widen the set that
    // WaitAny has to watch.
    auto stop = Event::CreateUnnamed(ResetMode::Manual, false, error);
    auto idle1 = create("Local\\bench_idle1");
    auto idle2 = create("Local\\bench_idle2");
    auto idle3 = create("Local\\bench_idle3");
    if (!go || !ack || !stop || !idle1 || !idle2 || !idle3) return 3;
    // Stop first and "go" third, as in the listener being copied, so a wake on "go" is found
    // behind two other events.
    Event* events[] = {stop.get(), idle1.get(), go.get(), idle2.get(), idle3.get()};
    for (;;) {
        const auto result = waitAny ? quor::platform::WaitAny(events, quor::platform::kWaitForever)
                                    : go->Wait(quor::platform::kWaitForever);
        // The stamp is taken at once after the wait returns, before any check, so only the wake
        // itself is measured.
        const std::int64_t woke = nowNs();
        if (result.status != WaitStatus::Signalled) return 3;
        if (stamps->done.load()) return 0;
        // Stored before "ack" is set, so the parent's read after its wait sees this round's value.
        stamps->latency.store(woke - stamps->sent.load());
        ack->Set();
    }
}

void runEvents(benchmark::State& state, bool waitAny) {
    // A namespace unique to this process keeps event names apart from other runs; the forked child
    // inherits the setting along with the environment.
    const std::string ns = "qpbench." + std::to_string(::getpid()) + ".";
    ::setenv("QPYLON_EVENT_NAMESPACE", ns.c_str(), 1);
    Stamps* stamps = sharedStamps();
    // Created before the fork so the child's Open calls find both events.
    auto go = create("Local\\bench_go");
    auto ack = create("Local\\bench_ack");
    if (!stamps || !go || !ack) {
        state.SkipWithError("cannot create the events");
        return;
    }
    const pid_t child = ::fork();
    // _exit skips the atexit handlers and static destructors copied from the parent.
    if (child == 0) ::_exit(eventWaiter(stamps, waitAny));
    if (child < 0) {
        state.SkipWithError("cannot fork");
        return;
    }
    const auto once = [&] {
        stamps->sent.store(nowNs());
        go->Set();
        // The ten-second bound turns a dead or stuck waiter into a failed round instead of a hang.
        return ack->Wait(std::chrono::seconds(10)).status == WaitStatus::Signalled;
    };
    bool ok = true;
    // Warm-up stops at the first failed round, and the timed loop then breaks at once.
    for (int i = 0; i < kWarmUp && ok; ++i) ok = once();
    std::vector<std::int64_t> samples;
    samples.reserve(kIterations);
    for (auto _ : state) {
        if (!ok || !(ok = once())) break;
        const std::int64_t latency = stamps->latency.load();
        samples.push_back(latency);
        // With manual time the reported figure is the one-way latency measured by the waiter, not
        // the full round trip the parent waited for.
        state.SetIterationTime(static_cast<double>(latency) / 1e9);
    }
    // Done is stored before the last "go", so the waiter sees it on that wake and exits with 0.
    stamps->done.store(true);
    go->Set();
    ::waitpid(child, nullptr, 0);
    if (!ok) state.SkipWithError("the waiter did not answer");
    report(state, waitAny ? "event_wait_any" : "event", samples);
}

void BM_EventSetToWake(benchmark::State& state) { runEvents(state, false); }
void BM_EventSetToWakeWaitAny(benchmark::State& state) { runEvents(state, true); }

// The same protocol over two pipes, one in each direction, as the baseline for the events.
void BM_PipeWriteToRead(benchmark::State& state) {
    Stamps* stamps = sharedStamps();
    int toChild[2];
    int toParent[2];
    if (!stamps || ::pipe(toChild) != 0 || ::pipe(toParent) != 0) {
        state.SkipWithError("cannot create the pipes");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        char byte = 0;
        for (;;) {
            // A read of anything but one byte, such as end of file, ends the child with 3.
            if (::read(toChild[0], &byte, 1) != 1) ::_exit(3);
            const std::int64_t woke = nowNs();
            if (stamps->done.load()) ::_exit(0);
            stamps->latency.store(woke - stamps->sent.load());
            if (::write(toParent[1], &byte, 1) != 1) ::_exit(3);
        }
    }
    if (child < 0) {
        state.SkipWithError("cannot fork");
        return;
    }
    const auto once = [&] {
        char byte = 1;
        stamps->sent.store(nowNs());
        return ::write(toChild[1], &byte, 1) == 1 && ::read(toParent[0], &byte, 1) == 1;
    };
    bool ok = true;
    for (int i = 0; i < kWarmUp && ok; ++i) ok = once();
    std::vector<std::int64_t> samples;
    samples.reserve(kIterations);
    for (auto _ : state) {
        if (!ok || !(ok = once())) break;
        const std::int64_t latency = stamps->latency.load();
        samples.push_back(latency);
        state.SetIterationTime(static_cast<double>(latency) / 1e9);
    }
    stamps->done.store(true);
    char byte = 0;
    // The closing byte wakes the reader to see done; if it cannot be written the child is killed
    // so that waitpid returns.
    if (::write(toChild[1], &byte, 1) != 1) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The parent closes all four ends after the child has exited.
    for (const int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
    if (!ok) state.SkipWithError("the reader did not answer");
    report(state, "pipe", samples);
}

// A fixed count of iterations, so every channel gathers the same number of samples.
BENCHMARK(BM_EventSetToWake)->Iterations(kIterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventSetToWakeWaitAny)->Iterations(kIterations)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PipeWriteToRead)->Iterations(kIterations)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto pipe = gFigures.find("pipe");
    // The table needs the pipe and at least one other channel, since every ratio divides by the
    // pipe's figures.
    if (pipe == gFigures.end() || gFigures.size() < 2) return 0;
    std::printf("\nwake latency across processes (%d samples each)\n", kIterations);
    std::printf("%-16s %12s %12s %16s %16s\n", "channel", "median us", "p99 us", "median / pipe", "p99 / pipe");
    // The pipe's own row shows ratios of 1.
    for (const auto& [name, figures] : gFigures) {
        std::printf("%-16s %12.2f %12.2f %16.2f %16.2f\n", name.c_str(), figures.medianUs, figures.p99Us,
                    figures.medianUs / pipe->second.medianUs, figures.p99Us / pipe->second.p99Us);
    }
    return 0;
}
