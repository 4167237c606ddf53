#pragma once

// Stand-ins for the suite's executables in the scratch install folder, for
// tests of the code that launches them.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/agent_process.h"
#include "support/scratch.h"

namespace e2e {

// A test agent that a launcher started, reached through two FIFOs instead of
// pipes of the test's own. Closing it ends its input; the destructor then
// waits a bounded time for it to go and kills it when it does not.
class LaunchedAgent : public AgentChannel {
public:
    // `servedLock`: the folder whose creation lets one launch serve; the
    // destructor takes it, so that no launch after it waits on FIFOs that
    // nobody holds any more.
    LaunchedAgent(int commandFd, int outputFd, std::string servedLock);
    ~LaunchedAgent() override;

    // Sends `signal` and waits until the process is gone.
    void kill(int signal);
    // True once the process has gone within `limit`.
    bool waitGone(std::chrono::milliseconds limit = kWait);

private:
    std::string servedLock_;
};

// `<install folder>/<executable>`: a shell script that appends one line per
// launch, "<pid> <arguments>", to a record file and ends. After serveNext()
// the next launch instead becomes a test agent (with the given agent
// arguments) that the returned channel talks to; later launches only record
// again until the next serveNext().
class LaunchStub {
public:
    LaunchStub(const Scratch& scratch, const std::string& executable,
               std::vector<std::string> agentArguments = {});

    LaunchStub(const LaunchStub&) = delete;
    LaunchStub& operator=(const LaunchStub&) = delete;

    // The launches so far, oldest first.
    std::vector<std::string> launches() const;
    std::size_t launchCount() const { return launches().size(); }
    bool waitLaunches(std::size_t count, std::chrono::milliseconds limit = kWait) const;

    // Lets the next launch serve; the channel's waitReady() tells when it does.
    std::unique_ptr<LaunchedAgent> serveNext();

private:
    void writeScript();

    std::filesystem::path root_;
    std::filesystem::path script_;
    std::filesystem::path record_;
    std::string name_;
    std::vector<std::string> agentArguments_;
    int generation_ = 0;
};

}  // namespace e2e
