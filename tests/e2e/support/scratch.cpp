/*
 * Gives each test a private temporary folder and points three process-wide environment variables
 * into it. Agents the test starts later then find their sockets, event names and install folder
 * there; waitUntil is a polling helper beside it. Because the variables are process-wide, a second
 * live Scratch overwrites them, and whichever is destroyed first unsets them for both.
 */
#include "support/scratch.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

constexpr const char* kPipeVariable = "QPYLON_PIPE_DIR";
constexpr const char* kEventVariable = "QPYLON_EVENT_NAMESPACE";
constexpr const char* kProgramFilesVariable = "QPYLON_PROGRAM_FILES";

}  // namespace

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check after the deadline, so a condition that turned true during the final 5 ms
    // sleep still counts, and a zero limit still checks once.
    return done();
}

Scratch::Scratch() {
    // Short names: a socket path must fit in 108 bytes.
    std::string pattern = (std::filesystem::temp_directory_path() / "qe2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    pipes_ = root_ / "p";
    install_ = root_ / "programs" / "QPYLON";
    std::filesystem::create_directories(pipes_);
    std::filesystem::create_directories(install_);

    std::random_device random;
    // Pid 4321 and a draw of 56789 give the prefix e2e4321_56789_.
    eventNamespace_ = "e2e" + std::to_string(::getpid()) + "_" + std::to_string(random() % 1000000) + "_";

    ::setenv(kPipeVariable, pipes_.c_str(), 1);
    ::setenv(kEventVariable, eventNamespace_.c_str(), 1);
    ::setenv(kProgramFilesVariable, (root_ / "programs").c_str(), 1);
}

Scratch::~Scratch() {
    ::unsetenv(kPipeVariable);
    ::unsetenv(kEventVariable);
    ::unsetenv(kProgramFilesVariable);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path Scratch::writeFile(const std::filesystem::path& path, const std::string& content,
                                         std::filesystem::perms permissions) {
    const std::filesystem::path full = path.is_absolute() ? path : root_ / path;
    std::filesystem::create_directories(full.parent_path());
    {
        std::ofstream file(full, std::ios::binary | std::ios::trunc);
        file << content;
        // The file is closed when this block ends, before its permission bits are set.
        if (!file) throw std::runtime_error("cannot write " + full.string());
    }
    std::filesystem::permissions(full, permissions);
    return full;
}

}  // namespace e2e
