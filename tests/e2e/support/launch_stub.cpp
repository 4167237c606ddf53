#include "support/launch_stub.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// Single quotes for the shell; the paths here never hold one.
std::string quoted(const std::string& text) {
    if (text.find('\'') != std::string::npos) throw std::invalid_argument("quote in " + text);
    return "'" + text + "'";
}

bool processGone(pid_t pid) {
    return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH);
}

}  // namespace

LaunchedAgent::LaunchedAgent(int commandFd, int outputFd, std::string servedLock)
    : AgentChannel(commandFd, outputFd), servedLock_(std::move(servedLock)) {}

LaunchedAgent::~LaunchedAgent() {
    ::mkdir(servedLock_.c_str(), 0700);
    closeInput();
    if (pid() > 0 && !waitGone(std::chrono::seconds(10))) kill(SIGKILL);
    // The FIFOs never report an end, the agent being gone or not.
    stopReading();
}

void LaunchedAgent::kill(int signal) {
    if (pid() <= 0) return;
    ::kill(pid(), signal);
    waitGone();
}

bool LaunchedAgent::waitGone(std::chrono::milliseconds limit) {
    // The launcher reaps its children, so a gone process leaves no zombie.
    return waitUntil([&] { return processGone(pid()); }, limit);
}

LaunchStub::LaunchStub(const Scratch& scratch, const std::string& executable, std::vector<std::string> agentArguments)
    : root_(scratch.root()),
      script_(scratch.installDirectory() / executable),
      record_(scratch.root() / (executable + ".launches")),
      name_(executable),
      agentArguments_(std::move(agentArguments)) {
    writeScript();
}

void LaunchStub::writeScript() {
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "echo \"$$ $*\" >> " << quoted(record_.string()) << "\n";
    if (generation_ > 0) {
        const std::string base = (root_ / (name_ + "." + std::to_string(generation_))).string();
        std::string command = quoted(testAgentExecutable());
        for (const std::string& argument : agentArguments_) command += " " + quoted(argument);
        script << "if mkdir " << quoted(base + ".served") << " 2>/dev/null; then\n"
               << "  exec " << command << " <" << quoted(base + ".in") << " >" << quoted(base + ".out") << "\n"
               << "fi\n";
    }
    // Written aside and renamed, so that a launch never runs half a script.
    const std::filesystem::path temporary = script_.string() + ".new";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << script.str();
        if (!file) throw std::runtime_error("cannot write " + temporary.string());
    }
    std::filesystem::permissions(temporary, std::filesystem::perms::owner_all);
    std::filesystem::rename(temporary, script_);
}

std::vector<std::string> LaunchStub::launches() const {
    std::vector<std::string> lines;
    std::ifstream file(record_);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

bool LaunchStub::waitLaunches(std::size_t count, std::chrono::milliseconds limit) const {
    return waitUntil([&] { return launchCount() >= count; }, limit);
}

std::unique_ptr<LaunchedAgent> LaunchStub::serveNext() {
    ++generation_;
    const std::string base = (root_ / (name_ + "." + std::to_string(generation_))).string();
    for (const char* suffix : {".in", ".out"}) {
        if (::mkfifo((base + suffix).c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    }
    // Opened for reading and writing, these opens do not wait for the agent;
    // the agent's own opens then find both ends there.
    const int commandFd = ::open((base + ".in").c_str(), O_RDWR | O_CLOEXEC);
    const int outputFd = ::open((base + ".out").c_str(), O_RDWR | O_CLOEXEC);
    if (commandFd < 0 || outputFd < 0) throw std::runtime_error("cannot open the FIFOs at " + base);
    writeScript();
    return std::make_unique<LaunchedAgent>(commandFd, outputFd, base + ".served");
}

}  // namespace e2e
