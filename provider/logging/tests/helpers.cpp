// Helper modes of the test binary, run in a process of their own.
//
//   --helper tray [--as-nobody]
//       Sets up logging as the tray does (controller of type 1 with the tray's
//       record, then the logging-events handler for "qpylon_system_tray"),
//       prints "ready" and answers commands on its standard input, one per
//       line: "status" (prints "on" or "off": user logging), "limit-threads"
//       and "unlimit-threads" (lower the process limit so that no thread can
//       be started, and lift it again; print "limited"/"unlimited",
//       "ineffective" when a thread still starts, or "failed"), "quit" (tears down as the tray does, prints "bye"). The end
//       of the input is "quit" too. With --as-nobody a root process first
//       becomes uid/gid 65534 (exit 77 when it cannot), so that the process
//       limit applies to it.

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>

#include "quor/logging/config.h"
#include "quor/logging/controller.h"
#include "quor/logging/logging_events_handler.h"
#include "quor/logging/suite_names.h"
#include "support.h"

namespace quor_provider_logging_test {

namespace {

constexpr int kCannotRun = 77;
constexpr uid_t kNobody = 65534;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool canStartThread() {
    try {
        std::thread([] {}).join();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

int trayHelper(bool asNobody) {
    using quor::logging::Controller;
    using quor::logging::LoggingEventsHandler;
    using quor::logging::Mode;

    if (asNobody && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            say(std::string("cannot drop privileges: ") + std::strerror(errno));
            return kCannotRun;
        }
    }

    // The tray's record without a flag file: mode 14, its component and
    // product names, the default log folder.
    const int mode = Mode::LoggingToFile | Mode::LoggingToConsole | Mode::ForceFlush;
    const quor::logging::Config config("system_tray", quor::system_tray::shared::productShortName(), mode, "", "", {},
                                       2, quor::logging::kDefaultLogPattern);
    Controller::createInstance(1, config);
    LoggingEventsHandler::createInstance(quor::system_tray::shared::applicationName())->Initialize();
    say("ready");

    rlimit saved{};
    ::getrlimit(RLIMIT_NPROC, &saved);
    for (std::string command; std::getline(std::cin, command);) {
        if (command == "status") {
            say(Controller::instance()->IsUserLoggingEnabled() ? "on" : "off");
        } else if (command == "limit-threads") {
            rlimit none = saved;
            none.rlim_cur = 0;
            if (::setrlimit(RLIMIT_NPROC, &none) != 0) {
                say("failed");
            } else if (canStartThread()) {
                say("ineffective");
            } else {
                say("limited");
            }
        } else if (command == "unlimit-threads") {
            say(::setrlimit(RLIMIT_NPROC, &saved) == 0 ? "unlimited" : "failed");
        } else if (command == "quit") {
            break;
        } else {
            say("unknown command");
        }
    }

    // The tray's teardown: the handler goes before the controller.
    LoggingEventsHandler::destroyInstance();
    Controller::destroyInstance();
    say("bye");
    return 0;
}

}  // namespace

int RunHelper(int argc, char** argv) {
    const std::string mode = argv[2];
    if (mode == "tray") {
        const bool asNobody = argc >= 4 && std::string(argv[3]) == "--as-nobody";
        return trayHelper(asNobody);
    }
    std::fprintf(stderr, "unknown helper mode: %s\n", mode.c_str());
    return 2;
}

}  // namespace quor_provider_logging_test
