#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "utils/non_copyable.h"

namespace quor::platform {

// A standard stream of a child process.
enum class StandardStream { Input, Output, Error };

// Another executable to start: built with its full path, given its arguments
// one by one, then started; the child runs on by itself and is never waited
// for by the caller.
class Process : public std::enable_shared_from_this<Process>, public utils::object_oriented::NonCopyable {
public:
    explicit Process(std::string executable);
    // Neither waits for nor ends the child.
    ~Process();

    // Appends one argument; it reaches the child as exactly one argv element,
    // whatever it contains.
    void addArgument(const std::string& argument);

    // Starts the executable with argv = {executable, arguments...}, the
    // parent's environment and current directory, standard input from
    // /dev/null, standard output and error shared with the parent, and no
    // other descriptor. `detached` puts the child in a session of its own.
    // Redirecting standard streams is not offered: a non-empty `redirect`
    // fails. False on any failure (nothing to start, an argument holding a
    // NUL byte, the system refusing); never throws. The child is reaped when
    // it ends, so it never lingers as a zombie.
    bool start(bool detached, const std::vector<StandardStream>& redirect = {});

    const std::string& executable() const { return executable_; }
    const std::vector<std::string>& arguments() const { return arguments_; }
    // The child's process id after a successful start, else 0.
    pid_t processId() const { return pid_; }

private:
    std::string executable_;
    std::vector<std::string> arguments_;
    pid_t pid_ = 0;
};

}  // namespace quor::platform
