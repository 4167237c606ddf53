#include "quor/platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <thread>

#include "utils/log.h"

extern char** environ;

namespace quor::platform {

namespace {

// Reaps one child when it ends. Waiting for this pid alone leaves every
// other child of the process to whoever started it, and SIGCHLD keeps its
// disposition.
void reapWhenDone(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::exception& e) {
        QUOR_LOG_WARN("Process %d will not be reaped: %s", static_cast<int>(pid), e.what());
    }
}

class SpawnSetup {
public:
    SpawnSetup() {
        fileActionsReady_ = ::posix_spawn_file_actions_init(&fileActions_) == 0;
        attributesReady_ = ::posix_spawnattr_init(&attributes_) == 0;
    }
    ~SpawnSetup() {
        if (fileActionsReady_) ::posix_spawn_file_actions_destroy(&fileActions_);
        if (attributesReady_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool prepare(bool detached) {
        if (!fileActionsReady_ || !attributesReady_) return false;
        // Standard input from /dev/null; standard output and error stay the
        // parent's; nothing else crosses, whether or not it is close-on-exec.
        if (::posix_spawn_file_actions_addopen(&fileActions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0)
            return false;
        if (::posix_spawn_file_actions_addclosefrom_np(&fileActions_, STDERR_FILENO + 1) != 0) return false;

        // The child starts with no blocked signal and default dispositions,
        // whatever this thread blocks or this process ignores.
        sigset_t none;
        sigset_t all;
        ::sigemptyset(&none);
        ::sigfillset(&all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (detached) flags |= POSIX_SPAWN_SETSID;
        return ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
               ::posix_spawnattr_setflags(&attributes_, flags) == 0;
    }

    const posix_spawn_file_actions_t* fileActions() const { return &fileActions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t fileActions_{};
    posix_spawnattr_t attributes_{};
    bool fileActionsReady_ = false;
    bool attributesReady_ = false;
};

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

Process::Process(std::string executable) : executable_(std::move(executable)) {}

Process::~Process() = default;

void Process::addArgument(const std::string& argument) { arguments_.push_back(argument); }

bool Process::start(bool detached, const std::vector<StandardStream>& redirect) {
    try {
        if (executable_.empty() || !redirect.empty()) return false;
        // An argument cut short at a NUL byte would reach the child changed.
        if (holdsNul(executable_)) return false;
        for (const std::string& argument : arguments_) {
            if (holdsNul(argument)) return false;
        }

        // Every argument is its own argv element: no shell, no joining, no
        // quoting.
        std::vector<char*> argv;
        argv.reserve(arguments_.size() + 2);
        argv.push_back(const_cast<char*>(executable_.c_str()));
        for (const std::string& argument : arguments_) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);

        SpawnSetup setup;
        if (!setup.prepare(detached)) return false;
        pid_t pid = 0;
        // A child that cannot execute the file is reaped by posix_spawn
        // itself and reported here.
        if (::posix_spawn(&pid, executable_.c_str(), setup.fileActions(), setup.attributes(), argv.data(),
                          environ) != 0)
            return false;
        pid_ = pid;
        reapWhenDone(pid);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace quor::platform
