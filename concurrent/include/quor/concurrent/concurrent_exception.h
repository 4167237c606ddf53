#pragma once

#include <exception>
#include <string>

namespace quor::concurrent {

// Thrown on misuse of a job queue (wrong state, limits). Constructing one
// writes "ConcurrentException: <message>" at level Debug, so every misuse
// leaves a line on the standard error stream.
class ConcurrentException : public std::exception {
public:
    explicit ConcurrentException(std::string message);
    const char* what() const noexcept override;

private:
    std::string message_;
};

}  // namespace quor::concurrent
