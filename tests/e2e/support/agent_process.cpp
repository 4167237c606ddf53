/*
 * Runs the test agent and talks to it line by line: commands go to its input with a newline added,
 * and a LineLog thread splits its output into lines that callers search by index with bounded
 * waits. AgentChannel builds on that log. waitReady reads the pid and socket path from the READY
 * line, and command waits for the OK or ERROR answer that names the command's first word.
 * AgentProcess spawns the child, hands both of its pipes to the channel and checks that the READY
 * pid is the child's own. RECV lines are parsed into Received values on each request rather than
 * stored.
 */
#include "support/agent_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

#include "agent/line_format.h"
#include "quor/testing/child_process.h"

namespace e2e {

namespace {

// A write may be partial, so this loops until every byte is out, retrying on EINTR; any other
// failure, or a zero result, returns false with the rest unwritten.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string testAgentExecutable() {
    return QPYLON_TEST_AGENT;
}

// ---------------------------------------------------------------- LineLog

LineLog::LineLog(int fd) : fd_(fd) {
    // The wake pipe lets stop() interrupt run(), whose poll otherwise waits forever on fd_; it
    // must exist before the thread starts polling it.
    if (::pipe2(wakeFd_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    thread_ = std::thread([this] { run(); });
}

LineLog::~LineLog() {
    // The thread is joined before any descriptor is closed, so run() never polls or reads a closed
    // descriptor.
    stop();
    ::close(wakeFd_[0]);
    ::close(fd_);
}

void LineLog::stop() {
    // After the join the thread is no longer joinable, so a second stop(), such as the one in the
    // destructor, returns before touching the already closed write end.
    if (!thread_.joinable()) return;
    const char wake = 'x';
    (void)!::write(wakeFd_[1], &wake, 1);
    thread_.join();
    ::close(wakeFd_[1]);
}

void LineLog::run() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        pollfd ready[2] = {{fd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake is checked before reading, so once stop() writes, collection ends even if
        // output is still waiting in fd_.
        if (ready[1].revents != 0) return;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of file or a read error ends collection; a last fragment with no newline stays in
        // pending and never becomes a line.
        if (n <= 0) return;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        std::lock_guard<std::mutex> lock(mutex_);
        // For example, pending "OK a\nREA" yields the line "OK a" and keeps "REA" until a later
        // read brings its newline.
        while ((end = pending.find('\n')) != std::string::npos) {
            lines_.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        changed_.notify_all();
    }
}

std::vector<std::string> LineLog::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::size_t LineLog::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
}

std::optional<std::size_t> LineLog::find(const std::function<bool(const std::string&)>& match, std::size_t from,
                                         std::chrono::milliseconds limit) {
    // The deadline is fixed once, so spurious or unrelated wakeups never stretch the total wait
    // beyond `limit`.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // `from` advances past each rejected line, so later passes only look at lines that are
        // new.
        for (; from < lines_.size(); ++from)
            if (match(lines_[from])) return from;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            // Lines appended just before the timeout are still checked once before giving up.
            for (; from < lines_.size(); ++from)
                if (match(lines_[from])) return from;
            return std::nullopt;
        }
    }
}

// ---------------------------------------------------------------- Received

std::optional<Received> parseReceived(const std::string& line) {
    std::istringstream words(line);
    std::string tag, verb, path, type;
    Received received;
    // Expects "RECV <connection> <verb> <path> <type>" followed by the payload text; a missing
    // field or a different tag yields nullopt.
    if (!(words >> tag >> received.connection >> verb >> path >> type) || tag != "RECV") return std::nullopt;
    const std::optional<std::string> unescapedPath = qpylon_test_agent::unescapeWord(path);
    const std::optional<std::string> unescapedType = qpylon_test_agent::unescapeWord(type);
    if (!unescapedPath || !unescapedType) return std::nullopt;
    received.verb = verb;
    received.path = *unescapedPath;
    received.type = *unescapedType;
    // Everything after the fifth word, with leading blanks skipped, is the text; it is empty when
    // nothing follows.
    std::getline(words >> std::ws, received.text);
    return received;
}

void Received::failPayload(const std::string& expected) const {
    ADD_FAILURE() << "expected a " << expected << " payload in " << route() << ", got " << type << " {" << text
                  << "}";
}

// ---------------------------------------------------------------- AgentChannel

AgentChannel::AgentChannel(int commandFd, int outputFd) : commandFd_(commandFd), output_(outputFd) {}

AgentChannel::~AgentChannel() {
    closeInput();
}

bool AgentChannel::waitReady(std::chrono::milliseconds limit) {
    const std::optional<std::size_t> index = waitFor(
        // Before READY only a failure to start ("ERROR listen", "ERROR serve") is written.
        [](const std::string& line) { return line.rfind("READY ", 0) == 0 || line.rfind("ERROR ", 0) == 0; },
        0, limit);
    if (!index) return false;
    const std::string line = lines()[*index];
    std::istringstream words(line);
    std::string tag, pid, path;
    words >> tag >> pid >> path;
    // For example, "READY pid=4321 path=/tmp/a.sock" sets pid_ to 4321 and socketPath_ to
    // "/tmp/a.sock"; an ERROR line leaves pid_ at 0.
    if (tag != "READY" || pid.rfind("pid=", 0) != 0 || path.rfind("path=", 0) != 0) return false;
    pid_ = static_cast<pid_t>(std::stol(pid.substr(4)));
    socketPath_ = path.substr(5);
    return true;
}

bool AgentChannel::write(const std::string& line) {
    return commandFd_ >= 0 && writeAll(commandFd_, line + "\n");
}

std::string AgentChannel::command(const std::string& line) {
    // The count is taken before writing, so the answer cannot slip in ahead of the search, and
    // older answers to the same word are skipped.
    const std::size_t from = output_.size();
    // With "SEND 1 x", word is "SEND", and the answer sought begins "OK SEND" or "ERROR SEND:".
    const std::string word = line.substr(0, line.find(' '));
    if (commandFd_ < 0 || !writeAll(commandFd_, line + "\n")) {
        ADD_FAILURE() << "cannot write to the test agent: " << line;
        return {};
    }
    const std::optional<std::size_t> index = waitFor(
        [&](const std::string& answer) {
            return answer.rfind("OK " + word, 0) == 0 || answer.rfind("ERROR " + word + ":", 0) == 0;
        },
        from);
    if (!index) {
        ADD_FAILURE() << "no answer from the test agent to: " << line;
        return {};
    }
    return lines()[*index];
}

void AgentChannel::commandOk(const std::string& line) {
    const std::string answer = command(line);
    EXPECT_EQ(answer.rfind("OK ", 0), 0u) << line << " -> " << answer;
}

std::optional<std::size_t> AgentChannel::waitFor(std::string_view prefix, std::size_t from,
                                                 std::chrono::milliseconds limit) {
    const std::string wanted(prefix);
    return output_.find([&](const std::string& line) { return line.rfind(wanted, 0) == 0; }, from, limit);
}

std::optional<std::size_t> AgentChannel::waitFor(const std::function<bool(const std::string&)>& match,
                                                 std::size_t from, std::chrono::milliseconds limit) {
    return output_.find(match, from, limit);
}

std::vector<Received> AgentChannel::received(int connection) const {
    std::vector<Received> all;
    // Every call parses the whole log again; connection 0 keeps the lines of every connection.
    for (const std::string& line : output_.lines()) {
        std::optional<Received> one = parseReceived(line);
        if (one && (connection == 0 || one->connection == connection)) all.push_back(std::move(*one));
    }
    return all;
}

std::vector<Received> AgentChannel::waitReceived(std::size_t count, int connection,
                                                 std::chrono::milliseconds limit) {
    // On a timeout this still returns what arrived, so callers compare the size themselves.
    waitUntil([&] { return received(connection).size() >= count; }, limit);
    return received(connection);
}

void AgentChannel::closeInput() {
    if (commandFd_ >= 0) ::close(commandFd_);
    // Setting -1 makes this idempotent and makes later write() and command() calls fail rather
    // than use a closed descriptor.
    commandFd_ = -1;
}

// ---------------------------------------------------------------- AgentProcess

std::unique_ptr<quor::testing::ChildProcess> AgentProcess::spawn(const std::vector<std::string>& arguments) {
    std::string why;
    std::unique_ptr<quor::testing::ChildProcess> child =
        quor::testing::ChildProcess::Program(testAgentExecutable(), arguments, &why);
    if (!child) throw std::runtime_error(why);
    return child;
}

// Delegating through spawn() lets a failed start throw before the channel takes ownership of any
// descriptor.
AgentProcess::AgentProcess(const std::vector<std::string>& arguments) : AgentProcess(spawn(arguments)) {}

AgentProcess::AgentProcess(std::unique_ptr<quor::testing::ChildProcess> child)
    : AgentChannel(child->ReleaseInput(), child->ReleaseOutput()), child_(std::move(child)) {
    ready_ = waitReady();
    // A pid mismatch means the READY line did not come from this child, so the agent counts as not
    // ready.
    if (ready_ && pid() != child_->pid()) {
        ADD_FAILURE() << "the ready line names pid " << pid() << ", the child is " << child_->pid();
        ready_ = false;
    }
}

AgentProcess::~AgentProcess() {
    // Input is closed first because end of input is what makes the agent exit; the kill only
    // follows a ten-second wait.
    closeInput();
    if (!waitExit(std::chrono::seconds(10))) kill(SIGKILL);
}

void AgentProcess::kill(int signal) {
    // A recorded status means the child was already reaped, so no signal goes to a pid that may be
    // reused.
    if (status_) return;
    child_->Kill(signal);
    waitExit();
}

std::optional<int> AgentProcess::waitExit(std::chrono::milliseconds limit) {
    if (status_) return status_;
    if (const std::optional<int> status = child_->Wait(limit)) {
        // A normal exit with code 3 gives 3; a death by signal 9 gives 137.
        status_ = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    } else if (child_->Ended()) {
        status_ = -1;  // reaped elsewhere: gone, with no status to report
    }
    return status_;
}

}  // namespace e2e
