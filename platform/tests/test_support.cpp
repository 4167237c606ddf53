/*
 * Provides the platform tests' helpers: a polling wait, a per-test prefix for shared-memory event
 * names, a scan for unreaped children and a capture of spdlog output. EventNamespace sets
 * QPYLON_EVENT_NAMESPACE when built and, when destroyed, unlinks every /dev/shm object under its
 * prefix and restores the old value. LogCapture installs a logger writing into its own in-memory
 * sink as the default and puts the previous default back when destroyed, so captures must end in
 * reverse order of creation.
 */
#include "test_support.h"

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace quor_platform_test {

// The condition is tested at least once, even with a zero limit, and the deadline is checked only
// after a failed test, two milliseconds apart; steady_clock keeps wall-clock changes out of the
// timing.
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

}  // namespace

EventNamespace::EventNamespace() {
    static std::atomic<int> counter{0};
    // The process id separates processes and the static counter separates instances, so the third
    // instance in process 1234 gets "qptest.1234.2."; the trailing dot stops "qptest.1234.1." from
    // being a prefix of "qptest.1234.12.".
    value_ = "qptest." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".";
    if (const char* previous = std::getenv(kNamespaceVariable)) previous_ = previous;
    ::setenv(kNamespaceVariable, value_.c_str(), 1);
}

EventNamespace::~EventNamespace() {
    // shm_unlink takes the name with a leading slash, while /dev/shm lists it without one.
    for (const std::string& name : Objects()) ::shm_unlink(("/" + name).c_str());
    if (previous_) {
        ::setenv(kNamespaceVariable, previous_->c_str(), 1);
    } else {
        ::unsetenv(kNamespaceVariable);
    }
}

// Lists the /dev/shm entries beginning with this instance's prefix, sorted; a directory that
// cannot be opened gives an empty list.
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

std::vector<pid_t> ZombieChildren() {
    std::vector<pid_t> zombies;
    const pid_t self = ::getpid();
    DIR* dir = ::opendir("/proc");
    if (!dir) return zombies;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process gone before its stat file is read yields empty text, which the missing
        // parenthesis below skips.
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
    // base_sink holds mutex_ while calling sink_it_, so locking the same mutex here gives a copy
    // that no concurrent write can tear.
    std::vector<Line> Snapshot() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        // Only the raw payload is kept, without the pattern formatting spdlog would apply.
        lines_.push_back({message.level, std::string(message.payload.data(), message.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<Line> lines_;
};

// The old default is saved before it is replaced; trace level lets messages of every level
// through.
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

// Counts whole-text matches only; a line that merely contains the text does not count.
std::size_t LogCapture::Count(const std::string& text) const {
    const std::vector<std::string> texts = Texts();
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

}  // namespace quor_platform_test
