#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quor::local_connection {

// The log of the pipe connection layer: an ordered list of sinks that every
// message goes to. It has no lock: its owner adds the sinks while setting up,
// before any thread logs through it.
class Log {
public:
    // Handed to the sinks unchanged; the connection layer sends Info, Warning
    // and Error. Receivers treat Debug like Info.
    enum class Level : std::int32_t { Debug = 0, Info = 1, Warning = 2, Error = 3 };

    class SinkInterface {
    public:
        virtual ~SinkInterface() = default;
        virtual void log(Level level, const std::string& message) = 0;
    };

    Log();
    explicit Log(std::unique_ptr<SinkInterface> firstSink);
    ~Log();

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    Log(Log&&) noexcept;
    Log& operator=(Log&&) noexcept;

    // Appends the sink; the list owns it from then on. A null sink is ignored.
    void addSink(std::unique_ptr<SinkInterface> sink);

    // printf-style formatting; a formatting failure gives an empty text.
    static std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Hands level and message to every sink, first added first. A sink that
    // throws does not keep the message from the sinks after it, and nothing
    // escapes to the caller, which is often an io thread.
    void log(Level level, std::string message) noexcept;

private:
    std::vector<std::unique_ptr<SinkInterface>> sinks_;
};

}  // namespace quor::local_connection
