// The helper modes of the test binary: the other side of every cross-process
// test. Each prints short lines on its standard output for the test to read
// and ends when its standard input closes, unless the mode says otherwise.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "quor/platform/named_event.h"
#include "quor/platform/process_control.h"
#include "test_support.h"

namespace quor_platform_test {

namespace {

using quor::platform::Event;
using quor::platform::ResetMode;
using quor::platform::WaitStatus;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

// Blocks until the test closes our standard input (or `stop` turns true).
void waitForInputEnd(const std::atomic<bool>* stop = nullptr) {
    for (;;) {
        if (stop && stop->load()) return;
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 20);
        if (ready > 0) {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0) return;
        }
    }
}

// Log lines go to standard output as bare texts (or, with `full`, with time,
// level and source), one flushed line each.
void logToStdout(bool full) {
    auto logger = spdlog::stdout_logger_mt("helper");
    logger->set_pattern(full ? "[%Y-%m-%d] [%T.%e] [%n:%t] [%l] [%s:%#] %v" : "%v");
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

std::unique_ptr<Event> createOrOpen(const std::string& name, ResetMode mode, bool signalled, bool& existed) {
    std::error_code error;
    std::unique_ptr<Event> event = Event::CreateOrOpen(name, mode, signalled, existed, error);
    if (!event) say("error %s", error.message().c_str());
    return event;
}

std::unique_ptr<Event> openExisting(const std::string& name) {
    std::error_code error;
    std::unique_ptr<Event> event = Event::Open(name, error);
    if (!event) say("error %s", error.message().c_str());
    return event;
}

// hold NAME manual|auto signalled|clear
int hold(const std::vector<std::string>& args) {
    if (args.size() != 3) return 2;
    bool existed = false;
    const auto event = createOrOpen(args[0], args[1] == "manual" ? ResetMode::Manual : ResetMode::Automatic,
                                    args[2] == "signalled", existed);
    if (!event) return 3;
    say("%s", existed ? "existed" : "created");
    waitForInputEnd();
    return 0;
}

// waiter NAME STOP: counts the signals it consumes from NAME ("woke" each)
// until STOP (manual) is set.
int waiter(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    bool existed = false;
    const auto target = createOrOpen(args[0], ResetMode::Automatic, false, existed);
    const auto stop = createOrOpen(args[1], ResetMode::Manual, false, existed);
    if (!target || !stop) return 3;
    say("ready");
    Event* events[] = {target.get(), stop.get()};
    for (;;) {
        const auto result = quor::platform::WaitAny(events, quor::platform::kWaitForever);
        if (result.status != WaitStatus::Signalled) {
            say("failed %s", result.error.message().c_str());
            return 3;
        }
        if (result.index == 1) {
            say("stopped");
            return 0;
        }
        say("woke");
    }
}

// wait-any COUNT TIMEOUT-MS NAME...: COUNT waits over the named events, each
// reported by the index that won or "timeout".
int waitAny(const std::vector<std::string>& args) {
    if (args.size() < 3) return 2;
    const int count = std::atoi(args[0].c_str());
    const std::chrono::milliseconds timeout(std::atol(args[1].c_str()));
    std::vector<std::unique_ptr<Event>> owned;
    std::vector<Event*> events;
    for (std::size_t i = 2; i < args.size(); ++i) {
        owned.push_back(openExisting(args[i]));
        if (!owned.back()) return 3;
        events.push_back(owned.back().get());
    }
    say("ready");
    for (int i = 0; i < count; ++i) {
        const auto result = quor::platform::WaitAny(events, timeout);
        if (result.status == WaitStatus::Signalled) {
            say("%zu", result.index);
        } else {
            say("%s", result.status == WaitStatus::Timeout ? "timeout" : "failed");
        }
    }
    return 0;
}

// process-control IDENTITY LOCKDOWN CLOSE [full]: a process that holds its
// identity, reports every callback, and ends after its shutdown callback or
// when its input closes.
int processControl(const std::vector<std::string>& args) {
    if (args.size() < 3) return 2;
    logToStdout(args.size() > 3 && args[3] == "full");
    std::atomic<bool> shutdown{false};
    {
        quor::platform::ProcessControl control(args[1], args[0], args[2] == "1");
        const bool initialized = control.Initialize();
        say("initialize=%d first=%d lockdown=%d", initialized, control.IsFirstInstance(), control.IsUnderLockdown());
        control.SetCallbacks(
            [&] {
                say("callback shutdown");
                shutdown.store(true);
            },
            [] { say("callback activation"); }, [] { say("callback removal"); });
        say("listening");
        waitForInputEnd(&shutdown);
        say("lockdown=%d", control.IsUnderLockdown());
    }
    say("exit");
    return 0;
}

// shutdown-other IDENTITY LOCKDOWN: what a second start with "--shutdown" does.
int shutdownOther(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    logToStdout(false);
    quor::platform::ProcessControl control(args[1], args[0], true);
    const bool initialized = control.Initialize();
    say("initialize=%d first=%d", initialized, control.IsFirstInstance());
    control.ShutdownOtherInstance(true);
    say("done");
    return 0;
}

std::string hex(const std::string& text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
    }
    return out;
}

// dump-argv FILE ...: writes what a launched child sees of its start into
// FILE (through a rename, so the file appears complete).
int dumpArgv(int argc, char** argv) {
    // argv: program --helper dump-argv FILE ...
    if (argc < 4) return 2;
    const std::string file = argv[3];
    // Everything is gathered before the file is opened, so that its own
    // descriptor is not among those listed.
    std::ostringstream out;
    out << "argc " << argc << "\n";
    for (int i = 0; i < argc; ++i) out << "arg " << hex(argv[i]) << "\n";
    out << "pid " << ::getpid() << "\n";
    out << "sid " << ::getsid(0) << "\n";
    char target[256] = {};
    const ssize_t length = ::readlink("/proc/self/fd/0", target, sizeof target - 1);
    out << "stdin " << (length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "-") << "\n";
    out << "fds";
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || std::atoi(name.c_str()) == ::dirfd(dir)) continue;
            out << " " << name;
        }
        ::closedir(dir);
    }
    out << "\n";
    const char* marker = std::getenv("QUOR_PLATFORM_TEST_MARKER");
    out << "marker " << (marker ? hex(marker) : "-") << "\n";
    struct sigaction action {};
    ::sigaction(SIGPIPE, nullptr, &action);
    out << "sigpipe " << (action.sa_handler == SIG_DFL ? "default" : "changed") << "\n";
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    out << "blocked-usr1 " << ::sigismember(&mask, SIGUSR1) << "\n";
    std::ofstream(file + ".part") << out.str();
    return std::rename((file + ".part").c_str(), file.c_str()) == 0 ? 0 : 3;
}

// Becomes the unprivileged "nobody" account for good.
bool becomeNobody() {
    constexpr uid_t kNobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// as-nobody NAME...: as another user, opens and sets each named event.
int asNobody(const std::vector<std::string>& args) {
    if (!becomeNobody()) {
        say("cannot change user");
        return 3;
    }
    for (const std::string& name : args) {
        std::error_code error;
        const auto event = Event::Open(name, error);
        if (event) {
            event->Set();
            say("%s: set", name.c_str());
        } else if (error == std::errc::no_such_file_or_directory) {
            say("%s: absent", name.c_str());
        } else {
            say("%s: error %s", name.c_str(), error.message().c_str());
        }
    }
    return 0;
}

// as-nobody-plant OBJECT: as another user, puts a shared-memory object of
// that name in place and keeps it open until the input closes.
int asNobodyPlant(const std::vector<std::string>& args) {
    if (args.size() != 1 || !becomeNobody()) return 3;
    const int fd = ::shm_open(args[0].c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::ftruncate(fd, 4096) != 0) {
        say("error %d", errno);
        return 3;
    }
    say("planted");
    waitForInputEnd();
    return 0;
}

}  // namespace

int RunHelper(int argc, char** argv) {
    // argv: program --helper MODE ARGS...
    const std::string mode = argv[2];
    const std::vector<std::string> args(argv + 3, argv + argc);
    if (mode == "hold") return hold(args);
    if (mode == "waiter") return waiter(args);
    if (mode == "wait-any") return waitAny(args);
    if (mode == "process-control") return processControl(args);
    if (mode == "shutdown-other") return shutdownOther(args);
    if (mode == "dump-argv") return dumpArgv(argc, argv);
    if (mode == "as-nobody") return asNobody(args);
    if (mode == "as-nobody-plant") return asNobodyPlant(args);
    std::fprintf(stderr, "unknown helper mode %s\n", mode.c_str());
    return 2;
}

}  // namespace quor_platform_test
