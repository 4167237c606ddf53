#pragma once

// Another process for tests that work across real processes: started with
// posix_spawn, with pipes on its standard input and output, its output read
// line by line (or whole) with time limits, and ended and reaped by the
// owner. Every wait is bounded, and a child that could not be waited for is
// never reported with an exit status it did not have.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace quor::testing {

// The default limit of every wait for a child: generous, because CI has two
// cores and runs tests in parallel. Tests never wait this long when all is
// well.
inline constexpr std::chrono::milliseconds kChildWait{20000};

// The path of the running executable; empty when it cannot be read.
inline std::string thisExecutable() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// A started program with pipes on its standard input and output (its
// standard error is this process's). Killed and reaped by the destructor if
// still running.
class ChildProcess {
public:
    // Starts `path` with `args` (argv[0] is `path`) and this process's
    // environment. Nothing when it cannot be started; `why` then says why.
    static std::unique_ptr<ChildProcess> Program(const std::string& path, const std::vector<std::string>& args,
                                                 std::string* why = nullptr) {
        int toChild[2];
        int fromChild[2];
        // Close-on-exec, so that children started meanwhile by other threads
        // hold no end of these pipes and an end of output is seen.
        if (::pipe2(toChild, O_CLOEXEC) != 0) return failed(why, "pipe2", errno);
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            const int error = errno;
            ::close(toChild[0]);
            ::close(toChild[1]);
            return failed(why, "pipe2", error);
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);

        std::vector<std::string> all{path};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);

        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        if (rc != 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            return failed(why, "cannot start " + path, rc);
        }
        std::unique_ptr<ChildProcess> child(new ChildProcess());
        child->pid_ = pid;
        child->input_ = toChild[1];
        child->output_ = fromChild[0];
        return child;
    }

    // Runs this test executable with "--helper" followed by `args`: the way
    // a test executable plays the other side of a cross-process test.
    static std::unique_ptr<ChildProcess> Helper(const std::vector<std::string>& args) {
        std::vector<std::string> all{"--helper"};
        all.insert(all.end(), args.begin(), args.end());
        return Program(thisExecutable(), all);
    }

    ~ChildProcess() {
        if (!reaped_) {
            Kill(SIGKILL);
            Wait();
        }
        CloseInput();
        if (output_ >= 0) ::close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of output (without its newline); false when none comes
    // within the limit or the output ended. A last line without its newline
    // is not a line.
    bool ReadLine(std::string& line, std::chrono::milliseconds limit = kChildWait) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                lines_.push_back(line);
                return true;
            }
            if (ReadSome(deadline) <= 0) return false;
        }
    }

    // Everything still to come on its output, up to its end; false (with
    // what came so far) when the output has not ended within the limit.
    bool ReadToEnd(std::string& out, std::chrono::milliseconds limit = kChildWait) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int got = 1;
        while (got > 0) got = ReadSome(deadline);
        out += buffer_;
        buffer_.clear();
        return got == 0;
    }

    // Reads lines until one equals `expected`; false when it does not come.
    bool WaitForLine(const std::string& expected, std::chrono::milliseconds limit = kChildWait) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string line;
        for (;;) {
            const auto left = LeftUntil(deadline);
            if (left.count() <= 0 || !ReadLine(line, left)) return false;
            if (line == expected) return true;
        }
    }

    // Every line read so far.
    const std::vector<std::string>& Lines() const { return lines_; }

    // The lines that arrive within `quiet` (a fixed window: a new line does
    // not extend it); for checking that nothing more is said.
    std::vector<std::string> DrainFor(std::chrono::milliseconds quiet) {
        std::vector<std::string> got;
        const auto deadline = std::chrono::steady_clock::now() + quiet;
        std::string line;
        for (;;) {
            const auto left = LeftUntil(deadline);
            if (left.count() <= 0 || !ReadLine(line, left)) return got;
            got.push_back(line);
        }
    }

    // Writes one line to its input.
    void Send(const std::string& line) {
        const std::string text = line + "\n";
        const char* data = text.data();
        std::size_t left = text.size();
        while (left > 0 && input_ >= 0) {
            const ssize_t n = ::write(input_, data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    // Sends one line and returns the next line of the answer (empty when
    // none comes).
    std::string Ask(const std::string& line) {
        Send(line);
        std::string answer;
        return ReadLine(answer) ? answer : std::string();
    }

    // Ends its input.
    void CloseInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

    // Hands the descriptor of its input (or output) over to the caller,
    // who closes it; for callers that read or write it in their own way.
    int ReleaseInput() { return std::exchange(input_, -1); }
    int ReleaseOutput() { return std::exchange(output_, -1); }

    // Sends `signal` unless it was reaped (its pid may belong to another
    // process by then).
    void Kill(int signal) {
        if (!reaped_ && pid_ > 0) ::kill(pid_, signal);
    }

    // The raw waitpid status once it ended, or nothing within the limit.
    // Also nothing when waitpid fails (it was reaped elsewhere): then there
    // is no status to report, and it counts as ended.
    std::optional<int> Wait(std::chrono::milliseconds limit = kChildWait) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!Reap()) {
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return status_;
    }

    // False once it has ended (and was reaped).
    bool Running() { return !Reap(); }

    // True once it was reaped, or could not be waited for any more.
    bool Ended() const { return reaped_; }

private:
    ChildProcess() = default;

    static std::unique_ptr<ChildProcess> failed(std::string* why, const std::string& what, int error) {
        if (why != nullptr) *why = what + ": " + std::strerror(error);
        return nullptr;
    }

    static std::chrono::milliseconds LeftUntil(std::chrono::steady_clock::time_point deadline) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    }

    // Reads one chunk of output into the buffer: 1 when some came, 0 at the
    // end of the output, -1 when nothing came by the deadline.
    int ReadSome(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            if (output_ < 0) return 0;
            const auto left = LeftUntil(deadline);
            if (left.count() <= 0) return -1;
            pollfd fd{output_, POLLIN, 0};
            const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return -1;
            char chunk[4096];
            const ssize_t got = ::read(output_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ::close(output_);
                output_ = -1;
                return 0;
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
            return 1;
        }
    }

    // One look whether it ended, without waiting; true once it is reaped.
    bool Reap() {
        while (!reaped_) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                reaped_ = true;
                status_ = status;
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else if (got < 0) {
                reaped_ = true;
                status_.reset();
            } else {
                return false;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool reaped_ = false;
    std::optional<int> status_;
    std::string buffer_;
    std::vector<std::string> lines_;
};

// What a program run to its end did.
struct ProgramResult {
    int exitCode = -1;  // -1 when it did not exit normally within the limit
    bool timedOut = false;  // it had not ended within the limit and was killed
    std::string out;  // all it wrote to its standard output
    std::vector<std::string> lines;  // the complete lines of `out`
};

// Runs `path` with `args` to its end, with its input closed, collecting its
// output. A program that has not ended within `limit` is killed. Throws
// std::runtime_error when it cannot be started.
inline ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                                std::chrono::milliseconds limit = kChildWait) {
    std::string why;
    const std::unique_ptr<ChildProcess> child = ChildProcess::Program(path, args, &why);
    if (!child) throw std::runtime_error(why);
    child->CloseInput();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ProgramResult result;
    std::optional<int> status;
    if (child->ReadToEnd(result.out, limit)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        status = child->Wait(std::max(left, std::chrono::milliseconds(0)));
    }
    if (!child->Ended()) {
        result.timedOut = true;
        child->Kill(SIGKILL);
        status = child->Wait();  // killed, it has no exit code
    }
    if (status && WIFEXITED(*status)) result.exitCode = WEXITSTATUS(*status);
    for (std::size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos; at = end + 1) {
        result.lines.push_back(result.out.substr(at, end - at));
    }
    return result;
}

}  // namespace quor::testing
