// The tray program as a process on a private desktop: an X server (Xvfb), a
// session bus (dbus-daemon) with the test panel (quor_xui_qt_fixture
// --watcher) on it, and the test agent serving ten devices of eight controls.
// Each figure is measured for the tray and for the floor of any Qt tray
// (tray_floor), and printed side by side with their ratio and goal:
//  - start-up: from the program's start to its icon registered at the panel
//    (and, for the tray, to its first subscription at the agent); goal
//    <= 1.5 x the floor's start-up to its icon;
//  - footprint: resident memory with the description and the window shown,
//    against the floor showing an empty 350 x 600 window and an icon; goal
//    <= 1.3 x;
//  - sleep: context switches per second of the whole process (every thread)
//    while connected, idle and hidden; goal <= 2 per second.
// QUOR_TRAY_SLEEP_SECONDS sets the idle span (default 20).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "rate_reporter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A child with its standard input and output on pipes; its output lines are
// kept with the time each arrived.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& arguments) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> all{program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        started_ = Clock::now();
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        reader_ = std::thread([this, fd = out[0]] {
            std::string pending;
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                pending.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                    std::lock_guard lock(mutex_);
                    lines_.emplace_back(Clock::now(), pending.substr(0, end));
                    pending.erase(0, end + 1);
                }
            }
            ::close(fd);
        });
    }
    ~Child() {
        stop();
        if (input_ >= 0) ::close(input_);
        if (reader_.joinable()) reader_.join();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }
    void send(const std::string& line) {
        const std::string all = line + "\n";
        if (input_ >= 0) {
            [[maybe_unused]] const auto written = ::write(input_, all.data(), all.size());
        }
    }
    // How many lines so far contain `text`.
    int count(const std::string& text) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& entry : lines_) n += entry.second.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    // When the `nth` line containing `text` arrived, waiting up to `limit`.
    std::optional<Clock::time_point> waitFor(const std::string& text, int nth = 1,
                                             std::chrono::milliseconds limit = 30s) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                int n = 0;
                for (const auto& [at, line] : lines_) {
                    if (line.find(text) != std::string::npos && ++n == nth) return at;
                }
            }
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(2ms);
        }
    }
    std::string firstLine(std::chrono::milliseconds limit = 30s) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                if (!lines_.empty()) return lines_.front().second;
            }
            std::this_thread::sleep_for(2ms);
        }
        return {};
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 250; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    Clock::time_point started_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, std::string>> lines_;
};

// Context switches of every thread of `pid` so far.
long switchesOf(pid_t pid) {
    long total = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string key;
        long value = 0;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
                status >> value;
                total += value;
            }
        }
    }
    return total;
}

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
}

// The private desktop, shared by every benchmark of the run.
class Desktop {
public:
    Desktop() {
        char pattern[] = "/tmp/tray_process_bench.XXXXXX";
        root_ = ::mkdtemp(pattern);
        for (const char* d : {"p", "programs/QPYLON", "tmp", "home", "run"}) fs::create_directories(root_ / d);
        fs::permissions(root_ / "run", fs::perms::owner_all);
        set("QPYLON_PIPE_DIR", root_ / "p");
        set("QPYLON_PROGRAM_FILES", root_ / "programs");
        set("TMPDIR", root_ / "tmp");
        set("HOME", root_ / "home");
        set("XDG_RUNTIME_DIR", root_ / "run");
        ::unsetenv("QT_QPA_PLATFORM");
        // The suite's other programs: stand-ins that do nothing (the agent
        // is started here, before the tray).
        for (const char* stub : {"qpylon.exe", "qpylon_zr.exe", "qpylon_agent.exe"}) {
            std::ofstream(root_ / "programs/QPYLON" / stub) << "#!/bin/sh\nexit 0\n";
            fs::permissions(root_ / "programs/QPYLON" / stub, fs::perms::owner_all);
        }
        bus_ = std::make_unique<Child>("/usr/bin/dbus-daemon",
                                       std::vector<std::string>{"--session", "--address=unix:path=" + (root_ / "bus").string(),
                                                                "--nofork", "--nopidfile", "--print-address=1"});
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->firstLine().c_str(), 1);
        x_ = std::make_unique<Child>("/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                                                                "1920x1080x24", "-nolisten", "tcp",
                                                                                "-noreset"});
        ::setenv("DISPLAY", (":" + x_->firstLine()).c_str(), 1);
        panel_ = std::make_unique<Child>(QUOR_PANEL_FIXTURE, std::vector<std::string>{"--watcher"});
        ready_ = panel_->waitFor("ready").has_value();
        agent_ = std::make_unique<Child>(QUOR_TEST_AGENT, std::vector<std::string>{"--serve", QUOR_BENCH_DESCRIPTION,
                                                                                   "--control", (root_ / "ctl").string()});
        ready_ = ready_ && agent_->waitFor("READY").has_value();
    }
    ~Desktop() {
        agent_.reset();
        panel_.reset();
        x_.reset();
        bus_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    bool ready() const { return ready_; }
    Child& panel() { return *panel_; }
    Child& agent() { return *agent_; }
    // A fresh namespace of named events per program run: a run killed at the
    // end must not look like a running first instance to the next one.
    void freshRun() {
        static int run = 0;
        ::setenv("QPYLON_EVENT_NAMESPACE", ("trb" + std::to_string(::getpid()) + "_" + std::to_string(++run)).c_str(), 1);
    }
private:
    static void set(const char* name, const fs::path& value) { ::setenv(name, value.c_str(), 1); }
    fs::path root_;
    std::unique_ptr<Child> bus_, x_, panel_, agent_;
    bool ready_ = false;
};

Desktop* desktop = nullptr;

struct Figures {
    double floorIconMs = 0;
    double trayIconMs = 0;
    double traySubscribeMs = 0;
    int trayRuns = 0;
    long floorKb = 0;
    long trayKb = 0;
    double wakeupsPerSecond = -1;
} figures;

double millisecondsSince(Clock::time_point start, Clock::time_point at) {
    return std::chrono::duration<double, std::milli>(at - start).count();
}

// Start-up of the floor or the tray: to the icon at the panel, and for
// the tray to its first subscription at the agent.
void BM_StartUp(benchmark::State& state, bool tray) {
    if (!desktop->ready()) {
        state.SkipWithError("the private desktop did not start");
        return;
    }
    for (auto _ : state) {
        desktop->freshRun();
        const int items = desktop->panel().count("item ");
        const int subscriptions = desktop->agent().count("SUBSCRIBE");
        Child program(tray ? QUOR_TRAY_PROGRAM : QUOR_TRAY_FLOOR, {});
        const auto icon = desktop->panel().waitFor("item ", items + 1);
        const auto subscribed = tray ? desktop->agent().waitFor("SUBSCRIBE", subscriptions + 1) : icon;
        if (!icon || !subscribed) {
            state.SkipWithError("no icon or no subscription within 30 s");
            return;
        }
        const double iconMs = millisecondsSince(program.started(), *icon);
        state.SetIterationTime(iconMs / 1000.0);
        if (tray) {
            figures.trayIconMs += iconMs;
            figures.traySubscribeMs += millisecondsSince(program.started(), *subscribed);
            ++figures.trayRuns;
        }
        program.stop();
    }
}
BENCHMARK_CAPTURE(BM_StartUp, floor, false)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUp, tray, true)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Footprint of the floor (an empty 350 x 600 window and an icon) or the
// tray (the description applied, its window shown by a click on the icon);
// for the tray also its wake-ups while connected, idle and hidden first.
void BM_Footprint(benchmark::State& state, bool tray) {
    if (!desktop->ready()) {
        state.SkipWithError("the private desktop did not start");
        return;
    }
    for (auto _ : state) {
        desktop->freshRun();
        const int items = desktop->panel().count("item ");
        const int served = desktop->agent().count("SERVED");
        Child program(tray ? QUOR_TRAY_PROGRAM : QUOR_TRAY_FLOOR,
                      tray ? std::vector<std::string>{} : std::vector<std::string>{"window"});
        if (!desktop->panel().waitFor("item ", items + 1) ||
            (tray && !desktop->agent().waitFor("SERVED", served + 1))) {
            state.SkipWithError("no icon or no description within 30 s");
            return;
        }
        std::this_thread::sleep_for(3s);
        if (tray) {
            const char* span = std::getenv("QUOR_TRAY_SLEEP_SECONDS");
            const int seconds = span != nullptr && std::atoi(span) > 0 ? std::atoi(span) : 20;
            const long before = switchesOf(program.pid());
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            figures.wakeupsPerSecond = static_cast<double>(switchesOf(program.pid()) - before) / seconds;
            desktop->panel().send("activate");
            std::this_thread::sleep_for(3s);
        }
        const long kb = residentKb(program.pid());
        (tray ? figures.trayKb : figures.floorKb) = kb;
        state.counters["rss_kb"] = static_cast<double>(kb);
        program.stop();
    }
}
BENCHMARK_CAPTURE(BM_Footprint, floor, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Footprint, tray, true)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Desktop shared;
    desktop = &shared;
    quor::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double floorRate = reporter.rateOf("BM_StartUp/floor");
    const double trayRate = reporter.rateOf("BM_StartUp/tray");
    const int runs = figures.trayRuns > 0 ? figures.trayRuns : 1;
    std::printf("\n%-44s %12s %12s %8s %s\n", "", "tray", "floor", "ratio", "goal");
    if (floorRate > 0 && trayRate > 0) {
        const double floorMs = 1000.0 / floorRate;
        std::printf("%-44s %9.1f ms %9.1f ms %7.2fx %s\n", "start-up to the icon at the panel", 1000.0 / trayRate,
                    floorMs, floorRate / trayRate, "<= 1.5x");
        std::printf("%-44s %9.1f ms %9.1f ms %7.2fx %s\n", "start-up to the first subscription",
                    figures.traySubscribeMs / runs, floorMs, figures.traySubscribeMs / runs / floorMs, "<= 1.5x");
    }
    if (figures.floorKb > 0 && figures.trayKb > 0) {
        std::printf("%-44s %9ld kB %9ld kB %7.2fx %s\n", "resident memory, window shown", figures.trayKb,
                    figures.floorKb, static_cast<double>(figures.trayKb) / figures.floorKb, "<= 1.3x");
    }
    if (figures.wakeupsPerSecond >= 0) {
        std::printf("%-44s %10.2f/s %12s %8s %s\n", "wake-ups, connected, idle and hidden", figures.wakeupsPerSecond,
                    "", "", "<= 2/s");
    }
    return 0;
}
