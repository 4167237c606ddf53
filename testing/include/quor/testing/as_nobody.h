#pragma once

// Checks run in a forked child of the test: as the unprivileged account
// (uid/gid 65534) or after any other preparation the test process itself must
// not undergo. The child hands the failures it found back as text; a child
// that cannot be prepared reports the test as skipped.
//
// Inside the check, QUOR_CHILD_CHECK records a failed condition; the test
// reports the outcome with QUOR_EXPECT_CHILD (GoogleTest):
//
//   QUOR_EXPECT_CHILD(quor::testing::runAsNobody([&] {
//       std::string failures;
//       QUOR_CHILD_CHECK(failures, !canWrite(path));
//       return failures;
//   }));

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

namespace quor::testing {

inline constexpr uid_t kNobody = 65534;

// The exit code of a child that could not be prepared.
inline constexpr int kSkipExit = 77;

// The outcome of a check run in a forked child: skipped (with the reason), or
// run, with the failures it found (empty when it passed).
struct ChildOutcome {
    bool skipped = false;
    std::string text;
};

// Drops every privilege of this process for good: no supplementary groups,
// uid/gid 65534. False, with the reason, when it cannot (not root).
inline bool dropToNobody(std::string& why) {
    if (::geteuid() != 0) {
        why = "dropping privileges to uid 65534 needs root";
        return false;
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        why = std::string("cannot drop privileges: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Runs `check` in a forked child after `prepare`, which may refuse (false)
// with a reason; the check is then skipped. `check` returns the failures it
// found; an exception counts as one. A child that has not ended within
// `limit` is killed and reported as failed.
inline ChildOutcome runInChild(const std::function<bool(std::string& why)>& prepare,
                               const std::function<std::string()>& check,
                               std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    int channel[2];
    // Close-on-exec, so that no program started meanwhile holds the writing
    // end and delays the end of the text.
    if (::pipe2(channel, O_CLOEXEC) != 0) return {false, std::string("pipe failed: ") + std::strerror(errno)};
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(channel[0]);
        ::close(channel[1]);
        return {false, std::string("fork failed: ") + std::strerror(error)};
    }
    if (child == 0) {
        ::close(channel[0]);
        std::string text;
        int status = 0;
        if (!prepare(text)) {
            status = kSkipExit;
        } else {
            try {
                text = check();
            } catch (const std::exception& error) {
                text = std::string("unexpected exception: ") + error.what();
            } catch (...) {
                text = "unexpected exception";
            }
        }
        const char* data = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(channel[1], data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(status);
    }
    ::close(channel[1]);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{channel[0], POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&fd, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) timedOut = true;
        if (ready <= 0) break;
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    if (timedOut) ::kill(child, SIGKILL);

    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    // Without a status there is nothing to tell a pass by.
    if (waited != child) {
        const int error = errno;
        return {false, std::string("cannot wait for the child: ") + std::strerror(error) + ": " + text};
    }
    if (timedOut) return {false, "child did not end in time: " + text};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipExit) return {true, text};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {false, "child ended abnormally (status " + std::to_string(status) + "): " + text};
    }
    return {false, text};
}

// Runs `check` in a forked child that has dropped every privilege and runs
// as uid/gid 65534. Skipped when this process cannot drop privileges (it
// does not run as root).
inline ChildOutcome runAsNobody(const std::function<std::string()>& check,
                                std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return runInChild(dropToNobody, check, limit);
}

}  // namespace quor::testing

// Inside a child's check: records a failed condition in `failures`.
#define QUOR_CHILD_CHECK(failures, condition)                                            \
    do {                                                                                 \
        if (!(condition)) (failures) += std::to_string(__LINE__) + ": " #condition "\n"; \
    } while (false)

// Reports a child's outcome to the running test (GoogleTest).
#define QUOR_EXPECT_CHILD(outcome)                                  \
    do {                                                            \
        const auto quorOutcome = (outcome);                         \
        if (quorOutcome.skipped) GTEST_SKIP() << quorOutcome.text;  \
        EXPECT_EQ(quorOutcome.text, "") << "failures in the child"; \
    } while (false)
