// The session event source over systemd-logind's change monitor.

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-login.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "quor/platform/session.h"
#include "sessions_login.h"
#include "utils/log.h"

namespace quor::platform {
namespace {

// Deleter for the unique_ptr that holds the monitor, so every return from run drops the reference
// that sd_login_monitor_new handed out.
struct MonitorRelease {
    void operator()(sd_login_monitor* monitor) const { sd_login_monitor_unref(monitor); }
};

// Owns one descriptor and closes it on destruction. A negative value, as a failed eventfd returns,
// is kept but never closed, and copying is deleted so the descriptor is closed only once.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) ::close(_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

// Milliseconds until the monitor wants to be looked at again; -1 for never.
int monitorTimeout(sd_login_monitor* monitor) {
    // sd_login_monitor_get_timeout gives an absolute CLOCK_MONOTONIC time in microseconds, where
    // UINT64_MAX means none; an error is treated the same way, giving poll an endless wait.
    std::uint64_t until = UINT64_MAX;
    if (sd_login_monitor_get_timeout(monitor, &until) < 0 || until == UINT64_MAX) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The current time in microseconds on the same clock, so it can be compared with the monitor's
    // deadline.
    const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    if (until <= nowUs) return 0;
    // Rounds up so that poll does not wake just before the deadline: 1500 µs left gives (1500 +
    // 999) / 1000 = 2 ms.
    const std::uint64_t ms = (until - nowUs + 999u) / 1000u;
    // Clamped because poll takes an int timeout.
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

class LoginSessionEventSource final : public SessionEventSource {
public:
    explicit LoginSessionEventSource(const detail::LoginFacts& facts) : _facts(facts) {}

    // Runs on the caller's thread until stop is requested or an error occurs. It needs the
    // process's own session, a monitor of the "session" category and an eventfd for waking on
    // stop, and it returns quietly, after a log line, if any of these is missing.
    void run(std::stop_token stop, const Deliver& deliver) override {
        std::string session;
        const int found = _facts.processSession(session);
        if (found < 0) {
            if (found == -ENODATA) {
                QUOR_LOG_INFO("FastUserSwitching: this process belongs to no login session, no session "
                              "notifications will come");
            } else {
                QUOR_LOG_INFO("FastUserSwitching: the login session of this process is unknown (%s), no "
                              "session notifications will come",
                              std::strerror(-found));
            }
            return;
        }

        sd_login_monitor* raw = nullptr;
        const int created = sd_login_monitor_new("session", &raw);
        if (created < 0) {
            QUOR_LOG_ERROR("FastUserSwitching failed to create %s: %s", "the login session monitor",
                           std::strerror(-created));
            return;
        }
        const std::unique_ptr<sd_login_monitor, MonitorRelease> monitor(raw);

        // EFD_NONBLOCK keeps the stop callback's write from ever blocking the thread that requests
        // the stop.
        const Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (wake.get() < 0) {
            QUOR_LOG_ERROR("FastUserSwitching failed to create %s: %s", "the stop event", std::strerror(errno));
            return;
        }
        // Declared after the descriptor, so it is gone before the descriptor
        // closes.
        const std::stop_callback onStop(stop, [fd = wake.get()] {
            // Writing 1 makes the eventfd readable, which ends the poll below. If stop was already
            // requested, std::stop_callback runs this at once in its constructor.
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
        });

        // The session starts out as the owner assumes: present and in front.
        detail::SessionState known;
        // The result is ignored, so if the first read fails the baseline keeps the defaults of
        // SessionState.
        _facts.sessionState(session, known);

        while (!stop.stop_requested()) {
            // Slot 0 is the stop eventfd and slot 1 is the monitor's fd with the events it asks
            // for. Both are rebuilt on every turn because the requested events and the timeout may
            // change.
            pollfd fds[2] = {{wake.get(), POLLIN, 0},
                             {sd_login_monitor_get_fd(monitor.get()),
                              static_cast<short>(sd_login_monitor_get_events(monitor.get())), 0}};
            const int ready = ::poll(fds, 2, monitorTimeout(monitor.get()));
            if (ready < 0) {
                // A signal that interrupts poll is not an error; the wait is simply retried.
                if (errno == EINTR) continue;
                QUOR_LOG_ERROR("FastUserSwitching: waiting for session changes failed: %s", std::strerror(errno));
                return;
            }
            // Any revents on the eventfd, including an error flag, ends the loop. This check comes
            // first, so a stop wins even when the monitor fired in the same poll.
            if (fds[0].revents != 0) break;
            // Flushing resets the monitor's readiness so the next poll blocks until a new change.
            // It also runs after a timeout, when poll returned 0.
            sd_login_monitor_flush(monitor.get());

            detail::SessionState now;
            // A failed read skips this turn without touching `known`, so the next change is judged
            // against the last state that was read successfully.
            if (_facts.sessionState(session, now) < 0) continue;
            // Only changes that sessionChange maps to an event reach deliver, but `known` is
            // updated either way.
            if (const auto change = detail::sessionChange(known, now)) deliver(*change);
            known = now;
        }
    }

private:
    // Held by reference, not copied, so the facts must outlive the source.
    const detail::LoginFacts& _facts;
};

}  // namespace

namespace detail {

// Builds the source over any facts, so its decisions can be tested with made-up facts while it
// still waits on the real monitor.
std::unique_ptr<SessionEventSource> makeLoginSessionEventSource(const LoginFacts& facts) {
    return std::make_unique<LoginSessionEventSource>(facts);
}

}  // namespace detail

// The production source, reading the running system through sd-login.
std::unique_ptr<SessionEventSource> makeLoginSessionEventSource() {
    return detail::makeLoginSessionEventSource(detail::systemLoginFacts());
}

}  // namespace quor::platform
