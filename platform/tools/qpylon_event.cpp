// Creates, signals, resets, waits on and queries the suite's named events by
// their desktop-style names, so that a shell or a test can reach a running
// process:
//
//   qpylon_event set 'Local\qpylon_system_tray_shutdown'

#include <signal.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "quor/platform/named_event.h"

namespace {

using quor::platform::Event;
using quor::platform::ResetMode;
using quor::platform::WaitStatus;

// The exit codes named in the usage text; 1 is a negative answer, timeout or absent, and not a
// failure.
enum Exit { kDone = 0, kNegative = 1, kUsage = 2, kFailure = 3 };

void printUsage(std::FILE* to) {
    std::fputs(
        "usage: qpylon_event <command> <name> [options]\n"
        "\n"
        "  create <name> [--manual] [--signalled]\n"
        "      create the event (automatic reset, not signalled unless told) or open it\n"
        "      when it exists; print \"created\" or \"existed\" and hold it until\n"
        "      interrupted (SIGINT, SIGTERM, SIGHUP). An event exists only while\n"
        "      some process holds it.\n"
        "  set <name>      signal an existing event\n"
        "  reset <name>    make an existing event not signalled\n"
        "  wait <name> [<timeout-ms>] [--manual]\n"
        "      create or open the event and wait until it is signalled (for ever\n"
        "      without a time-out); print \"signalled\" or \"timeout\"\n"
        "  query <name>    print \"absent\", or the reset mode (\"manual\" or\n"
        "      \"automatic\") and the state (\"signalled\" or \"not-signalled\")\n"
        "\n"
        "Names: 'Global\\name' (every user), 'Local\\name' or 'name' (this user).\n"
        "QPYLON_EVENT_NAMESPACE, when set, is put in front of every object name.\n"
        "Exit status: 0 done, signalled or present; 1 timeout or absent;\n"
        "2 usage error; 3 failure.\n",
        to);
}

int fail(const std::string& name, const std::error_code& error) {
    std::fprintf(stderr, "qpylon_event: %s: %s\n", name.c_str(), error.message().c_str());
    return kFailure;
}

// Opens without creating. On failure it sets the caller's exitCode to 1 when the event does not
// exist and to 3 for any other error, printing a message on stderr in both cases.
std::unique_ptr<Event> openExisting(const std::string& name, int& exitCode) {
    std::error_code error;
    std::unique_ptr<Event> event = Event::Open(name, error);
    if (event) return event;
    if (error == std::errc::no_such_file_or_directory) {
        std::fprintf(stderr, "qpylon_event: %s: no such event\n", name.c_str());
        exitCode = kNegative;
    } else {
        exitCode = fail(name, error);
    }
    return nullptr;
}

sigset_t interruptSignals() {
    sigset_t signals;
    ::sigemptyset(&signals);
    ::sigaddset(&signals, SIGINT);
    ::sigaddset(&signals, SIGTERM);
    ::sigaddset(&signals, SIGHUP);
    return signals;
}

// The signals are blocked before the event exists, so that an interrupt sent
// as soon as "created" is read still ends the hold normally and the event is
// closed on the way out.
void blockInterrupts() {
    const sigset_t signals = interruptSignals();
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
}

// sigwait takes a signal from the blocked set, pending or later, without running any handler.
// Whichever arrives, the result is 0, and returning lets main destroy the event on the way out.
int holdUntilInterrupted() {
    const sigset_t signals = interruptSignals();
    int received = 0;
    ::sigwait(&signals, &received);
    return kDone;
}

// Only plain decimal digits pass, so an empty text, a sign, spaces or units are refused. ERANGE
// catches values beyond strtoull's range, and anything above kWaitForever's count is refused too:
// "5000" gives 5000 ms, while "-5" and "5s" are usage errors.
bool parseTimeout(const std::string& text, std::chrono::milliseconds& timeout) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > static_cast<unsigned long long>(quor::platform::kWaitForever.count()))
        return false;
    timeout = std::chrono::milliseconds(static_cast<long long>(value));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help is recognised only as the sole argument; otherwise both a command and a name are
    // required.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        printUsage(stdout);
        return kDone;
    }
    if (args.size() < 2) {
        printUsage(stderr);
        return kUsage;
    }
    const std::string& command = args[0];
    const std::string& name = args[1];

    bool manual = false;
    bool signalled = false;
    std::vector<std::string> positional;
    // Flags may appear anywhere after the name; every other argument is positional, and each
    // command decides how many it accepts.
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--manual") {
            manual = true;
        } else if (args[i] == "--signalled") {
            signalled = true;
        } else {
            positional.push_back(args[i]);
        }
    }
    const auto usageError = [] {
        printUsage(stderr);
        return kUsage;
    };

    if (command == "create") {
        if (!positional.empty()) return usageError();
        blockInterrupts();
        bool existed = false;
        std::error_code error;
        const std::unique_ptr<Event> event = Event::CreateOrOpen(
            name, manual ? ResetMode::Manual : ResetMode::Automatic, signalled, existed, error);
        if (!event) return fail(name, error);
        // The flush sends the line through a pipe before the process blocks in the hold, where it
        // would otherwise sit in stdout's buffer.
        std::printf("%s\n", existed ? "existed" : "created");
        std::fflush(stdout);
        return holdUntilInterrupted();
    }
    if (command == "set" || command == "reset" || command == "query") {
        // These three commands take no flags and no extra arguments.
        if (manual || signalled || !positional.empty()) return usageError();
        int exitCode = kDone;
        const std::unique_ptr<Event> event = openExisting(name, exitCode);
        if (!event) {
            // Only query turns a missing event into printed output; set and reset report it on
            // stderr alone.
            if (command == "query" && exitCode == kNegative) std::printf("absent\n");
            return exitCode;
        }
        if (command == "set") {
            event->Set();
        } else if (command == "reset") {
            event->Reset();
        } else {
            std::printf("%s %s\n", event->Mode() == ResetMode::Manual ? "manual" : "automatic",
                        event->IsSignalled() ? "signalled" : "not-signalled");
        }
        return kDone;
    }
    if (command == "wait") {
        // --manual is allowed because wait may create the event; --signalled is not, and at most
        // one positional argument, the time-out, is taken.
        if (signalled || positional.size() > 1) return usageError();
        std::chrono::milliseconds timeout = quor::platform::kWaitForever;
        if (positional.size() == 1 && !parseTimeout(positional[0], timeout)) return usageError();
        bool existed = false;
        std::error_code error;
        const std::unique_ptr<Event> event = Event::CreateOrOpen(
            name, manual ? ResetMode::Manual : ResetMode::Automatic, false, existed, error);
        if (!event) return fail(name, error);
        const quor::platform::WaitResult result = event->Wait(timeout);
        // A failed wait reports its own error code, not the one from opening.
        if (result.status == WaitStatus::Failed) return fail(name, result.error);
        std::printf("%s\n", result.status == WaitStatus::Signalled ? "signalled" : "timeout");
        // Exit 0 for signalled and 1 for timeout, matching the printed word.
        return result.status == WaitStatus::Signalled ? kDone : kNegative;
    }
    return usageError();
}
