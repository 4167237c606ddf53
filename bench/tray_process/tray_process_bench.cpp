// The tray program as a process on a private desktop: an X server (Xvfb)
// with a tiled wallpaper, a session bus (dbus-daemon) with the test panel
// (quor_xui_qt_fixture --watcher) on it, and the test agent serving ten
// devices of eight controls.
// Each figure is measured for the tray and for the floor of any Qt tray
// (tray_floor), and printed side by side with their ratio and goal:
//  - start-up: from the program's start to its icon registered at the panel
//    (and, for the tray, to its first subscription at the agent); goal
//    <= 2.0 x the floor's start-up to its icon;
//  - footprint: resident memory with the description, before and after a
//    click on the icon has shown the window, against the floor with its icon,
//    before and after the click shows its empty 350 x 600 window; goals
//    <= 1.5 x hidden, <= 1.6 x shown;
//  - activation: from the click on the icon (the panel's call) to the
//    window's first frame on the screen (the X server's first damage inside
//    the mapped window), against the floor's click to its window mapped;
//    goal <= 2 x;
//  - no growth: resident memory again after the agent has sent the same
//    description 1,000 times more, the window still shown, and after 1,000
//    times again (the first thousand fill the log's bounded in-memory ring);
//  - sleep: wake-ups (voluntary context switches) per second of the whole
//    process (every thread) while connected, idle and hidden; goal <= 2 per
//    second;
//  - the UI thread's own wake-ups per second while idle and hidden, without
//    and with the inspection snapshot of the end-to-end tests
//    (QPYLON_TRAY_INSPECT); goal: the same.
// QUOR_TRAY_SLEEP_SECONDS sets the idle span (default 20); QUOR_TRAY_WRAPPER
// names a program the footprint runs start the tray through.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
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
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include "quor/testing/process_stats.h"
#include "rate_reporter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using quor::testing::residentKb;
using quor::testing::waitQuiet;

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

// Wake-ups of every thread of `pid` so far: its voluntary context switches
// (each one a sleep that a wake-up ends). Preemptions are left out: on a
// loaded machine they count the other programs, not this one waking.
long wakeupsOf(pid_t pid) {
    long total = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string key;
        long value = 0;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:") {
                status >> value;
                total += value;
            }
        }
    }
    return total;
}

// Wake-ups of the UI thread (the process's first) of `pid` so far.
long uiThreadWakeupsOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:") {
            status >> value;
            return value;
        }
    }
    return 0;
}

// Sends `count` commands `line` to the test agent's control socket, one
// after the other, each waiting for its answer; false when the socket fails.
bool controlCommands(const fs::path& socketPath, const std::string& line, int count) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::string command = line + "\n";
    for (int i = 0; ok && i < count; ++i) {
        ok = ::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size());
        char c = 0;
        while (ok && c != '\n') ok = ::read(fd, &c, 1) == 1;
    }
    ::close(fd);
    return ok;
}

// What the X server does on the screen, watched by a client of its own:
// windows mapped on the root (MapNotify) and drawing anywhere on the screen
// (the damage extension on the root window), each with the moment it was
// read.
class ScreenWatch {
public:
    struct Event {
        Clock::time_point at;
        bool mapped = false;  // a window mapped; else drawing
        xcb_window_t window = 0;
        int x = 0, y = 0, width = 0, height = 0;  // the drawing's area
    };

    ScreenWatch() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        setWallpaper(*screen);
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (damage == nullptr || damage->present == 0) return;
        damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        std::free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
        xcb_damage_create(connection_, xcb_generate_id(connection_), root_, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(connection_);
        ready_ = true;
        reader_ = std::thread([this] { read(); });
    }
    ~ScreenWatch() {
        if (reader_.joinable()) {
            // The connection's end wakes the reader.
            stop_ = true;
            ::shutdown(xcb_get_file_descriptor(connection_), SHUT_RDWR);
            reader_.join();
        }
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    bool ready() const { return ready_; }

    // The first window mapped after `since`, and the first drawing inside it
    // after its map, each within `limit`.
    std::optional<Event> mappedAfter(Clock::time_point since, std::chrono::milliseconds limit = 10s) {
        return waitFor([&](const Event& e) { return e.mapped && e.at >= since; }, limit);
    }
    std::optional<Event> drawnInside(const Event& map, std::chrono::milliseconds limit = 10s) {
        // Where the window is (no window manager: as it was mapped).
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, map.window), nullptr);
        if (geometry == nullptr) return std::nullopt;
        const int left = geometry->x, top = geometry->y, right = left + geometry->width,
                  bottom = top + geometry->height;
        std::free(geometry);
        return waitFor(
            [&](const Event& e) {
                return !e.mapped && e.at >= map.at && e.x < right && e.x + e.width > left && e.y < bottom &&
                       e.y + e.height > top;
            },
            limit);
    }

private:
    // A desktop that is not all black (the bare X server's is), tiled with
    // coloured squares, so that the tray shows a picture of it.
    void setWallpaper(const xcb_screen_t& screen) {
        const xcb_pixmap_t tile = xcb_generate_id(connection_);
        xcb_create_pixmap(connection_, screen.root_depth, tile, root_, 96, 96);
        const xcb_gcontext_t gc = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc, tile, 0, nullptr);
        const std::uint32_t colours[] = {0x3070c0, 0xe0a020, 0x20a060, 0xc03050, 0xf0f0f0, 0x202020};
        for (int i = 0; i < 36; ++i) {
            const std::uint32_t colour = colours[(i * 5 + i / 6) % 6];
            xcb_change_gc(connection_, gc, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t square{static_cast<std::int16_t>((i % 6) * 16), static_cast<std::int16_t>((i / 6) * 16),
                                         16, 16};
            xcb_poly_fill_rectangle(connection_, tile, gc, 1, &square);
        }
        xcb_change_window_attributes(connection_, root_, XCB_CW_BACK_PIXMAP, &tile);
        xcb_clear_area(connection_, 0, root_, 0, 0, 0, 0);
        xcb_free_gc(connection_, gc);
        xcb_free_pixmap(connection_, tile);
    }

    std::optional<Event> waitFor(const std::function<bool(const Event&)>& match, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        std::unique_lock lock(mutex_);
        for (;;) {
            for (const Event& e : events_) {
                if (match(e)) return e;
            }
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
                for (const Event& e : events_) {
                    if (match(e)) return e;
                }
                return std::nullopt;
            }
        }
    }

    void read() {
        while (!stop_) {
            xcb_generic_event_t* event = xcb_wait_for_event(connection_);
            if (event == nullptr) return;
            const Clock::time_point at = Clock::now();
            const std::uint8_t type = event->response_type & 0x7F;
            Event seen{at};
            bool keep = false;
            if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                seen.mapped = true;
                seen.window = map->window;
                keep = !map->override_redirect;
            } else if (type == damageEvent_) {
                const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                seen.x = damage->area.x;
                seen.y = damage->area.y;
                seen.width = damage->area.width;
                seen.height = damage->area.height;
                keep = true;
            }
            std::free(event);
            if (!keep) continue;
            std::lock_guard lock(mutex_);
            // A bounded record: drawing is frequent.
            if (events_.size() > 100000) events_.erase(events_.begin(), events_.begin() + 50000);
            events_.push_back(seen);
            changed_.notify_all();
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint8_t damageEvent_ = 0;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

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
        screen_ = std::make_unique<ScreenWatch>();
    }
    ~Desktop() {
        screen_.reset();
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
    ScreenWatch& screen() { return *screen_; }
    fs::path controlSocket() const { return root_ / "ctl"; }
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
    std::unique_ptr<ScreenWatch> screen_;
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
    long floorHiddenKb = 0;
    long trayHiddenKb = 0;
    double floorMappedMs = 0;
    int floorActivations = 0;
    double trayMappedMs = 0;
    double trayFrameMs = 0;
    int trayActivations = 0;
    long trayKbAfterRepeats = 0;
    long trayKbAfterMoreRepeats = 0;
    double wakeupsPerSecond = -1;
    double uiWakeupsPerSecond[2] = {-1, -1};  // without, with the snapshot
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

// The floor or the tray started afresh, once its icon is at the panel (and
// for the tray the agent has served it the description); nothing, with the
// benchmark skipped, when that does not happen within 30 s.
std::unique_ptr<Child> startWithIcon(benchmark::State& state, bool tray) {
    desktop->freshRun();
    const int items = desktop->panel().count("item ");
    const int served = desktop->agent().count("SERVED");
    // QUOR_TRAY_WRAPPER names a program to run the tray through (given the
    // tray's path): scripts/order-startup-functions profiles it that way.
    const char* wrapper = tray ? std::getenv("QUOR_TRAY_WRAPPER") : nullptr;
    auto program = wrapper != nullptr && *wrapper != '\0'
                       ? std::make_unique<Child>(wrapper, std::vector<std::string>{QUOR_TRAY_PROGRAM})
                       : std::make_unique<Child>(tray ? QUOR_TRAY_PROGRAM : QUOR_TRAY_FLOOR, std::vector<std::string>{});
    if (!desktop->panel().waitFor("item ", items + 1) || (tray && !desktop->agent().waitFor("SERVED", served + 1))) {
        state.SkipWithError("no icon or no description within 30 s");
        return nullptr;
    }
    return program;
}

// Footprint of the floor (an icon, and the empty 350 x 600 window a click on
// it shows) or the tray (the description applied, its window shown by a
// click on the icon), before and after the click; for the tray also its
// wake-ups while connected, idle and hidden first.
void BM_Footprint(benchmark::State& state, bool tray) {
    if (!desktop->ready()) {
        state.SkipWithError("the private desktop did not start");
        return;
    }
    for (auto _ : state) {
        const auto started = startWithIcon(state, tray);
        if (!started) return;
        Child& program = *started;
        std::this_thread::sleep_for(3s);
        if (tray) {
            const char* span = std::getenv("QUOR_TRAY_SLEEP_SECONDS");
            const int seconds = span != nullptr && std::atoi(span) > 0 ? std::atoi(span) : 20;
            const long before = wakeupsOf(program.pid());
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            figures.wakeupsPerSecond = static_cast<double>(wakeupsOf(program.pid()) - before) / seconds;
        }
        const long hiddenKb = residentKb(program.pid());
        (tray ? figures.trayHiddenKb : figures.floorHiddenKb) = hiddenKb;
        state.counters["rss_kb_hidden"] = static_cast<double>(hiddenKb);
        // A click on the icon shows the window.
        desktop->panel().send("activate");
        std::this_thread::sleep_for(3s);
        const long kb = residentKb(program.pid());
        (tray ? figures.trayKb : figures.floorKb) = kb;
        state.counters["rss_kb"] = static_cast<double>(kb);
        if (tray) {
            // The same description 1,000 times more, as the agent answers
            // every request for its list, with the window still shown; then
            // 1,000 times again. The first thousand fill what is bounded by
            // design (the log's in-memory ring of its last 10,000 lines);
            // the second must add nothing.
            if (controlCommands(desktop->controlSocket(), "reply-list", 1000)) {
                waitQuiet(program.pid());
                figures.trayKbAfterRepeats = residentKb(program.pid());
                state.counters["rss_kb_after_1000"] = static_cast<double>(figures.trayKbAfterRepeats);
                if (controlCommands(desktop->controlSocket(), "reply-list", 1000)) {
                    waitQuiet(program.pid());
                    figures.trayKbAfterMoreRepeats = residentKb(program.pid());
                    state.counters["rss_kb_after_2000"] = static_cast<double>(figures.trayKbAfterMoreRepeats);
                }
            }
        }
        program.stop();
    }
}
BENCHMARK_CAPTURE(BM_Footprint, floor, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Footprint, tray, true)->Iterations(1)->Unit(benchmark::kMillisecond);

// From a click on the icon (the panel's Activate call) to the window on
// the screen: for the floor its window mapped, for the tray its window's
// first frame drawn (and, beside it, mapped). Each run starts the program
// afresh and lets it settle (the tray with the description applied).
void BM_Activation(benchmark::State& state, bool tray) {
    if (!desktop->ready() || !desktop->screen().ready()) {
        state.SkipWithError("the private desktop or its screen watch did not start");
        return;
    }
    for (auto _ : state) {
        const auto started = startWithIcon(state, tray);
        if (!started) return;
        Child& program = *started;
        waitQuiet(program.pid());
        const Clock::time_point clicked = Clock::now();
        desktop->panel().send("activate");
        const auto mapped = desktop->screen().mappedAfter(clicked);
        const auto drawn = mapped ? desktop->screen().drawnInside(*mapped) : std::nullopt;
        if (!mapped || (tray && !drawn)) {
            state.SkipWithError("no window mapped (or drawn) within 10 s of the click");
            return;
        }
        const double mappedMs = millisecondsSince(clicked, mapped->at);
        if (tray) {
            const double frameMs = millisecondsSince(clicked, drawn->at);
            figures.trayMappedMs += mappedMs;
            figures.trayFrameMs += frameMs;
            ++figures.trayActivations;
            state.SetIterationTime(frameMs / 1000.0);
        } else {
            figures.floorMappedMs += mappedMs;
            ++figures.floorActivations;
            state.SetIterationTime(mappedMs / 1000.0);
        }
        program.stop();
    }
}
BENCHMARK_CAPTURE(BM_Activation, floor, false)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Activation, tray, true)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The UI thread's wake-ups while the tray is connected, idle and hidden,
// without and with the inspection snapshot.
void BM_IdleUiThread(benchmark::State& state, bool inspect) {
    if (!desktop->ready()) {
        state.SkipWithError("the private desktop did not start");
        return;
    }
    for (auto _ : state) {
        desktop->freshRun();
        const fs::path snapshot = fs::temp_directory_path() / "tray_process_bench_snapshot.json";
        if (inspect) ::setenv("QPYLON_TRAY_INSPECT", snapshot.c_str(), 1);
        const int items = desktop->panel().count("item ");
        const int served = desktop->agent().count("SERVED");
        Child program(QUOR_TRAY_PROGRAM, {});
        ::unsetenv("QPYLON_TRAY_INSPECT");
        if (!desktop->panel().waitFor("item ", items + 1) || !desktop->agent().waitFor("SERVED", served + 1)) {
            state.SkipWithError("no icon or no description within 30 s");
            return;
        }
        waitQuiet(program.pid());
        const char* span = std::getenv("QUOR_TRAY_SLEEP_SECONDS");
        const int seconds = span != nullptr && std::atoi(span) > 0 ? std::atoi(span) : 20;
        const long before = uiThreadWakeupsOf(program.pid());
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double perSecond = static_cast<double>(uiThreadWakeupsOf(program.pid()) - before) / seconds;
        figures.uiWakeupsPerSecond[inspect ? 1 : 0] = perSecond;
        state.counters["ui_wakeups_per_s"] = perSecond;
        program.stop();
        std::error_code ignored;
        fs::remove(snapshot, ignored);
    }
}
BENCHMARK_CAPTURE(BM_IdleUiThread, plain, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdleUiThread, inspect, true)->Iterations(1)->Unit(benchmark::kMillisecond);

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
                    floorMs, floorRate / trayRate, "<= 2.0x");
        std::printf("%-44s %9.1f ms %9.1f ms %7.2fx %s\n", "start-up to the first subscription",
                    figures.traySubscribeMs / runs, floorMs, figures.traySubscribeMs / runs / floorMs, "<= 2.0x");
    }
    if (figures.floorHiddenKb > 0 && figures.trayHiddenKb > 0) {
        std::printf("%-44s %9ld kB %9ld kB %7.2fx %s\n", "resident memory, window hidden", figures.trayHiddenKb,
                    figures.floorHiddenKb, static_cast<double>(figures.trayHiddenKb) / figures.floorHiddenKb,
                    "<= 1.5x");
    }
    if (figures.floorKb > 0 && figures.trayKb > 0) {
        std::printf("%-44s %9ld kB %9ld kB %7.2fx %s\n", "resident memory, window shown", figures.trayKb,
                    figures.floorKb, static_cast<double>(figures.trayKb) / figures.floorKb, "<= 1.6x");
    }
    if (figures.trayActivations > 0 && figures.floorActivations > 0) {
        const double floorMs = figures.floorMappedMs / figures.floorActivations;
        const double frameMs = figures.trayFrameMs / figures.trayActivations;
        std::printf("%-44s %9.1f ms %9.1f ms %7.2fx %s\n", "activation to the first frame (floor: mapped)", frameMs,
                    floorMs, frameMs / floorMs, "<= 2.0x");
        std::printf("%-44s %9.1f ms %9.1f ms %7.2fx\n", "activation to the window mapped",
                    figures.trayMappedMs / figures.trayActivations, floorMs,
                    figures.trayMappedMs / figures.trayActivations / floorMs);
    }
    if (figures.trayKb > 0 && figures.trayKbAfterRepeats > 0) {
        std::printf("%-44s %9ld kB %9ld kB %+7ld kB\n", "resident memory after 1,000 descriptions more",
                    figures.trayKbAfterRepeats, figures.trayKb, figures.trayKbAfterRepeats - figures.trayKb);
    }
    if (figures.trayKbAfterRepeats > 0 && figures.trayKbAfterMoreRepeats > 0) {
        std::printf("%-44s %9ld kB %9ld kB %+7ld kB %s\n", "resident memory after 1,000 descriptions again",
                    figures.trayKbAfterMoreRepeats, figures.trayKbAfterRepeats,
                    figures.trayKbAfterMoreRepeats - figures.trayKbAfterRepeats, "no growth");
    }
    if (figures.wakeupsPerSecond >= 0) {
        std::printf("%-44s %10.2f/s %12s %8s %s\n", "wake-ups, connected, idle and hidden", figures.wakeupsPerSecond,
                    "", "", "<= 2/s");
    }
    if (figures.uiWakeupsPerSecond[0] >= 0 && figures.uiWakeupsPerSecond[1] >= 0) {
        std::printf("%-44s %10.2f/s %10.2f/s %8s %s\n", "UI thread wake-ups, idle, snapshot / none",
                    figures.uiWakeupsPerSecond[1], figures.uiWakeupsPerSecond[0], "", "the same");
    }
    return 0;
}
