#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace quor_platform_test {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---- EventNamespace ------------------------------------------------------------

namespace {

constexpr const char* kNamespaceVariable = "QPYLON_EVENT_NAMESPACE";

std::string selfPath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

EventNamespace::EventNamespace() {
    static std::atomic<int> counter{0};
    value_ = "qptest." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".";
    if (const char* previous = std::getenv(kNamespaceVariable)) previous_ = previous;
    ::setenv(kNamespaceVariable, value_.c_str(), 1);
}

EventNamespace::~EventNamespace() {
    for (const std::string& name : Objects()) ::shm_unlink(("/" + name).c_str());
    if (previous_) {
        ::setenv(kNamespaceVariable, previous_->c_str(), 1);
    } else {
        ::unsetenv(kNamespaceVariable);
    }
}

std::vector<std::string> EventNamespace::Objects() const {
    std::vector<std::string> names;
    DIR* dir = ::opendir("/dev/shm");
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.starts_with(value_)) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Child ----------------------------------------------------------------------

std::unique_ptr<Child> Child::Helper(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--helper"};
    all.insert(all.end(), args.begin(), args.end());
    return Spawn(selfPath(), all);
}

std::unique_ptr<Child> Child::Program(const std::string& path, const std::vector<std::string>& args) {
    return Spawn(path, args);
}

std::unique_ptr<Child> Child::Spawn(const std::string& path, const std::vector<std::string>& args) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) return nullptr;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);

    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (rc != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return nullptr;
    }
    std::unique_ptr<Child> child(new Child());
    child->pid_ = pid;
    child->input_ = toChild[1];
    child->output_ = fromChild[0];
    return child;
}

Child::~Child() {
    if (!reaped_) {
        Kill(SIGKILL);
        Wait();
    }
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
}

bool Child::ReadLine(std::string& line, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            lines_.push_back(line);
            return true;
        }
        if (output_ < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{output_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char chunk[4096];
        const ssize_t got = ::read(output_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ::close(output_);
            output_ = -1;
            continue;  // a last line without its newline is not a line
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

bool Child::WaitForLine(const std::string& expected, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0 || !ReadLine(line, left)) return false;
        if (line == expected) return true;
    }
}

std::vector<std::string> Child::DrainFor(std::chrono::milliseconds quiet) {
    std::vector<std::string> got;
    const auto deadline = std::chrono::steady_clock::now() + quiet;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0 || !ReadLine(line, left)) return got;
        got.push_back(line);
    }
}

void Child::CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void Child::Kill(int signal) {
    if (!reaped_ && pid_ > 0) ::kill(pid_, signal);
}

std::optional<int> Child::Wait(std::chrono::milliseconds limit) {
    if (reaped_) return std::nullopt;
    int status = 0;
    pid_t got = 0;
    const bool ended = WaitUntil(
        [&] {
            got = ::waitpid(pid_, &status, WNOHANG);
            return got == pid_ || (got < 0 && errno != EINTR);
        },
        limit);
    if (!ended) return std::nullopt;
    reaped_ = true;
    // A failed waitpid (the child was reaped elsewhere) has no status to report.
    if (got != pid_) return std::nullopt;
    return status;
}

RunResult RunProgram(const std::string& path, const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    RunResult result;
    std::unique_ptr<Child> child = Child::Program(path, args);
    if (!child) return result;
    child->CloseInput();
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (child->ReadLine(line, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now()))) {
    }
    result.lines = child->Lines();
    const std::optional<int> status =
        child->Wait(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (status && WIFEXITED(*status)) result.exitCode = WEXITSTATUS(*status);
    return result;
}

std::vector<pid_t> ZombieChildren() {
    std::vector<pid_t> zombies;
    const pid_t self = ::getpid();
    DIR* dir = ::opendir("/proc");
    if (!dir) return zombies;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat("/proc/" + name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // pid (comm) state ppid ...; comm may hold blanks and parentheses.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == self && state == 'Z') zombies.push_back(static_cast<pid_t>(std::stol(name)));
    }
    ::closedir(dir);
    return zombies;
}

// ---- LogCapture -----------------------------------------------------------------

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<Line> Snapshot() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        lines_.push_back({message.level, std::string(message.payload.data(), message.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<Line> lines_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("platform_test", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

std::vector<LogCapture::Line> LogCapture::Lines() const { return sink_->Snapshot(); }

std::vector<std::string> LogCapture::Texts() const {
    std::vector<std::string> texts;
    for (const Line& line : Lines()) texts.push_back(line.text);
    return texts;
}

bool LogCapture::Contains(const std::string& text) const { return Count(text) > 0; }

std::size_t LogCapture::Count(const std::string& text) const {
    const std::vector<std::string> texts = Texts();
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

}  // namespace quor_platform_test
