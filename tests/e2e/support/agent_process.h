#pragma once

// Drives a test agent process: writes its commands, collects the lines it
// writes, waits for them with bounded waits, and stops it.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <google/protobuf/text_format.h>

#include "support/scratch.h"

namespace quor::testing {
class ChildProcess;
}

namespace e2e {

// The lines written to a descriptor, collected by a thread of their own.
class LineLog {
public:
    // Takes the descriptor over.
    explicit LineLog(int fd);
    ~LineLog();

    LineLog(const LineLog&) = delete;
    LineLog& operator=(const LineLog&) = delete;

    std::vector<std::string> lines() const;
    std::size_t size() const;
    // The index of the first line at or after `from` that `match` accepts,
    // once it has arrived within `limit`.
    std::optional<std::size_t> find(const std::function<bool(const std::string&)>& match, std::size_t from,
                                    std::chrono::milliseconds limit);
    // Stops collecting (the writer may live on).
    void stop();

private:
    void run();

    int fd_;
    int wakeFd_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

// One RECV line: an envelope that the agent received.
struct Received {
    int connection = 0;
    std::string verb;
    std::string path;
    std::string type;  // empty when the envelope had no payload
    std::string text;  // the payload in text format

    // "VERB path", the way the tests compare sequences.
    std::string route() const { return verb + " " + path; }

    // The payload parsed as `T`; fails the test when it is not one.
    template <class T>
    T payload() const {
        T message;
        if (type != T::descriptor()->full_name() ||
            !google::protobuf::TextFormat::ParseFromString(text, &message)) {
            failPayload(T::descriptor()->full_name());
        }
        return message;
    }

private:
    void failPayload(const std::string& expected) const;
};

std::optional<Received> parseReceived(const std::string& line);

// A conversation with a test agent: commands to its input, lines from its
// output.
class AgentChannel {
public:
    // Takes both descriptors over.
    AgentChannel(int commandFd, int outputFd);
    virtual ~AgentChannel();

    AgentChannel(const AgentChannel&) = delete;
    AgentChannel& operator=(const AgentChannel&) = delete;

    // Waits for the READY line; fills pid and socket path. False when it does
    // not come.
    bool waitReady(std::chrono::milliseconds limit = kWait);
    pid_t pid() const { return pid_; }
    const std::string& socketPath() const { return socketPath_; }

    // Writes one line without waiting for an answer.
    bool write(const std::string& line);
    // Writes one command and waits for its answer, "OK <word> ..." or
    // "ERROR <word>: ..."; returns that line, or "" (and a test failure) when
    // it does not come.
    std::string command(const std::string& line);
    // command(), failing the test unless the answer is OK.
    void commandOk(const std::string& line);

    std::vector<std::string> lines() const { return output_.lines(); }
    std::size_t lineCount() const { return output_.size(); }
    // The index of the first line at or after `from` that begins with
    // `prefix`, within `limit`.
    std::optional<std::size_t> waitFor(std::string_view prefix, std::size_t from = 0,
                                       std::chrono::milliseconds limit = kWait);
    std::optional<std::size_t> waitFor(const std::function<bool(const std::string&)>& match, std::size_t from = 0,
                                       std::chrono::milliseconds limit = kWait);
    // Waits until `count` envelopes have arrived on `connection` (0: any);
    // returns what arrived so far in any case.
    std::vector<Received> waitReceived(std::size_t count, int connection = 0,
                                       std::chrono::milliseconds limit = kWait);
    std::vector<Received> received(int connection = 0) const;

    // End of input: the agent closes its connections and exits.
    void closeInput();

protected:
    void stopReading() { output_.stop(); }

private:
    int commandFd_;
    LineLog output_;
    pid_t pid_ = 0;
    std::string socketPath_;
};

// A test agent started as a child of the test, with pipes on its standard
// input and output. The destructor closes its input, waits a bounded time for
// it to end and kills it when it does not.
class AgentProcess : public AgentChannel {
public:
    // Starts the agent with these arguments (e.g. {"--zr"}) and waits for it
    // to be ready.
    explicit AgentProcess(const std::vector<std::string>& arguments = {});
    ~AgentProcess() override;

    bool ready() const { return ready_; }

    // Sends `signal` and reaps the agent.
    void kill(int signal);
    // The exit status once the agent has ended within `limit` (a signal
    // number as 128 + signal).
    std::optional<int> waitExit(std::chrono::milliseconds limit = kWait);

private:
    static std::unique_ptr<quor::testing::ChildProcess> spawn(const std::vector<std::string>& arguments);
    explicit AgentProcess(std::unique_ptr<quor::testing::ChildProcess> child);

    // Owns the process; its pipes belong to the channel.
    std::unique_ptr<quor::testing::ChildProcess> child_;
    bool ready_ = false;
    std::optional<int> status_;
};

// The path of the agent executable.
std::string testAgentExecutable();

}  // namespace e2e
