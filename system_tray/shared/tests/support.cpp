/*
 * Backs the tests with a stub mode of the test binary and some scoped helpers. runAsStub checks
 * argv[0]: under a sibling's file name it writes one launch record into a "launches" folder beside
 * the link and returns an exit code; otherwise it returns nothing and main runs the tests.
 * StubInstall builds a scratch install folder of links to this binary, points QPYLON_PROGRAM_FILES
 * at the scratch root for its lifetime, and reads the records back in launch order. ScratchDir
 * removes its folder on destruction, and ScopedEnv puts an environment variable back as it found
 * it.
 */
#include "support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quor_system_tray_shared_test {

namespace {

constexpr const char* kStubNames[] = {"qpylon.exe", "qpylon_agent.exe", "qpylon_zr.exe"};
constexpr const char* kLaunchFolder = "launches";

// Each byte becomes two lowercase hex digits ("a b" becomes "612062"), so blanks, newlines and
// quotes in an argument fit on one record line.
std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xf]);
    }
    return out;
}

// Reverses toHex two digits at a time; an odd trailing digit is dropped.
std::string fromHex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

std::optional<int> runAsStub(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return std::nullopt;
    const fs::path self(argv[0]);
    const std::string name = self.filename().string();
    // Any other file name means a normal test run.
    if (std::find(std::begin(kStubNames), std::end(kStubNames), name) == std::end(kStubNames)) return std::nullopt;

    // Written under a temporary name and renamed, so a reader never sees half
    // a record. The clock stamp orders records of one test.
    const fs::path folder = self.parent_path() / kLaunchFolder;
    // A failed create_directories is ignored here; it surfaces as a failed write, which returns 2.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The name is the clock count and the pid, e.g. "123456789.4242", so two launches in the same
    // tick still differ.
    const std::string base = std::to_string(stamp) + "." + std::to_string(::getpid());
    const fs::path temporary = folder / ("." + base);
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "exe " << name << "\n";
        out << "pid " << ::getpid() << "\n";
        out << "sid " << ::getsid(0) << "\n";
        // Starts at 1: argv[0] is the link path, already recorded by name.
        for (int i = 1; i < argc; ++i) out << "arg " << toHex(argv[i]) << "\n";
        if (!out) return 2;
    }
    fs::rename(temporary, folder / base, ignored);
    // Returns 3 when the rename failed, which leaves the record under its dot name, where
    // launches() never reads it.
    return ignored ? 3 : 0;
}

// Tests the condition before the deadline, so it is checked at least once even with a zero limit,
// then polls every 5 ms.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "quor_tray_shared_test.XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; canonical resolves any links in the temp path, so
    // paths compare equal later.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(pattern);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is saved before any change so the destructor can restore it, or unset the
    // variable if it had none.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_, old_->c_str(), 1);
    } else {
        ::unsetenv(name_);
    }
}

StubInstall::StubInstall()
    : install_(scratch_.path() / "QPYLON"), programFiles_("QPYLON_PROGRAM_FILES", scratch_.path().string()) {
    fs::create_directories(install_);
    // The links target the running test binary, which, started under a stub name, takes the
    // runAsStub branch in main.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    for (const char* name : kStubNames) fs::create_symlink(self, install_ / name);
}

std::vector<Launch> StubInstall::launches() const {
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code error;
    // The error overload turns a folder that does not exist yet into an empty list instead of a
    // throw.
    for (const auto& entry : fs::directory_iterator(install_ / kLaunchFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] != '.') files.emplace_back(name, entry.path());
    }
    // Stamps have the same number of digits within one run.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        // Shorter names sort first, then text order, which matches the numeric order of the
        // stamps.
        return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
    });
    std::vector<Launch> launches;
    for (const auto& [name, path] : files) {
        Launch launch;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t blank = line.find(' ');
            const std::string key = line.substr(0, blank);
            // A line without a blank gives an empty value.
            const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
            if (key == "exe") {
                launch.executable = value;
            } else if (key == "pid") {
                launch.pid = static_cast<pid_t>(std::stol(value));
            } else if (key == "sid") {
                launch.sessionId = static_cast<pid_t>(std::stol(value));
            } else if (key == "arg") {
                launch.args.push_back(fromHex(value));
            }
        }
        launches.push_back(std::move(launch));
    }
    return launches;
}

bool StubInstall::waitForLaunches(std::size_t count, std::chrono::milliseconds limit) const {
    // The whole folder is read again on every poll.
    return waitUntil([&] { return launches().size() >= count; }, limit);
}

bool processGone(pid_t pid) {
    // A zombie keeps its /proc entry until it is reaped.
    return !fs::exists("/proc/" + std::to_string(pid));
}

}  // namespace quor_system_tray_shared_test
