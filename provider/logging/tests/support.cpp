/*
 * Support code for the tests: a polling wait, a per-test scratch environment, and helpers that
 * read log files into message texts, list folders and run programs or shell commands.
 * ScratchEnvironment points TMPDIR, HOME, the XDG folders and the event namespace at a fresh
 * temporary directory for its lifetime, and child processes started meanwhile inherit them. Its
 * destructor restores the previous values, removes leftover shared-memory entries and deletes the
 * directory.
 */
#include "support.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <thread>

namespace quor_provider_logging_test {

namespace fs = std::filesystem;

// Checks the condition first and then every 5 ms; false only once a check fails after the
// deadline, so a condition that holds at once never sleeps.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// ---- ScratchEnvironment --------------------------------------------------------

namespace {

// Keeps "unset" apart from "empty" so the destructor can unset a variable that was not set before.
std::optional<std::string> getEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace

ScratchEnvironment::ScratchEnvironment() {
    std::string pattern = (fs::temp_directory_path() / "quor_provider_logging_test.XXXXXX").string();
    // mkdtemp replaces XXXXXX in place, so pattern then holds the created directory's path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "home" / "Desktop");
    fs::create_directories(root_ / "home" / ".config");

    static std::atomic<int> counter{0};
    // The process id plus a per-process counter keep event names apart between tests in one binary
    // and between binaries running at once.
    namespace_ = "qptest.logev." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".";
    const std::vector<std::pair<std::string, std::string>> values = {
        {"QPYLON_EVENT_NAMESPACE", namespace_},
        {"TMPDIR", (root_ / "tmp").string()},
        {"HOME", (root_ / "home").string()},
        {"XDG_CONFIG_HOME", (root_ / "home" / ".config").string()},
        {"XDG_DATA_HOME", (root_ / "home" / ".local" / "share").string()},
    };
    for (const auto& [name, value] : values) {
        // The previous value is saved before it is overwritten so the destructor can put it back.
        saved_.emplace_back(name, getEnv(name.c_str()));
        setEnv(name, value);
    }
}

ScratchEnvironment::~ScratchEnvironment() {
    // Entries are collected first and unlinked after closedir, so the directory is not changed
    // while it is read; only names with this environment's prefix are touched.
    if (DIR* dir = ::opendir("/dev/shm")) {
        std::vector<std::string> left;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.starts_with(namespace_)) left.push_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : left) ::shm_unlink(("/" + name).c_str());
    }
    for (const auto& [name, value] : saved_) setEnv(name, value);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// Resolves symlinks in the temp path, so paths built from it stay the same however the temp folder
// is reached.
fs::path ScratchEnvironment::temp() const { return fs::canonical(root_ / "tmp"); }

fs::path ScratchEnvironment::logFolder(const std::string& component) const {
    return temp() / ("com.quor.pylon." + component + ".logs");
}

// Relative to the scratch root, not to tmp; missing parent folders are created.
void ScratchEnvironment::file(const std::string& relative, const std::string& content) const {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

void ScratchEnvironment::openToEveryone() const {
    // Root becomes 0755, tmp 1777 (sticky, like a shared temp folder) and home 0777, so a process
    // running as another user can reach and write them.
    const fs::perms reach = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(root_, reach);
    fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(root_ / "home", fs::perms::all);
}

// Only the exit code is returned; the limit is the shared generous timeout.
int RunProgram(const std::string& path, const std::vector<std::string>& args) {
    return quor::testing::runProgram(path, args, kGenerous).exitCode;
}

// ---- Files ------------------------------------------------------------------------

std::string ReadFile(const fs::path& file) {
    std::ifstream input(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

std::vector<std::string> LogTexts(const fs::path& file) {
    // Matches five bracketed fields, a "[N ms]" field and the message up to a trailing \r, since
    // lines end in "\r\n"; the message is capture 1.
    static const std::regex line(R"(\[[^\]]*\] \[[^\]]*\] \[[^\]]*\] \[[^\]]*\] \[[^\]]*\] \[\d+ ms\] (.*)\r)");
    std::vector<std::string> texts;
    const std::string text = ReadFile(file);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // a line still being written
        const std::string one = text.substr(at, end - at);
        std::smatch match;
        // An unparsed line is kept with a "<malformed> " prefix, so it shows in a failing
        // comparison instead of vanishing.
        texts.push_back(std::regex_match(one, match, line) ? match[1].str() : "<malformed> " + one);
        at = end + 1;
    }
    return texts;
}

std::vector<fs::path> LogFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code code;
    // A missing folder sets the error code and yields an empty list instead of throwing; sorting
    // makes the result independent of directory order.
    for (const auto& entry : fs::directory_iterator(folder, code)) {
        if (entry.path().extension() == ".log") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> ListNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code code;
    for (const auto& entry : fs::directory_iterator(folder, code)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Captures standard output only; status stays -1 when popen fails or the command did not exit
// normally.
CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace quor_provider_logging_test
