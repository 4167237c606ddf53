/*
 * Tests Process launching by starting this test binary again in its "--helper dump-argv" mode. In
 * that mode the child writes its argv and facts about its own state to a file, which readView
 * parses. launch adds the arguments, starts the child, destroys the Process at once and polls for
 * the file. The fixture gives each test a fresh temporary folder and removes it in TearDown.
 */
#include "quor/platform/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace quor_platform_test {
namespace {

namespace fs = std::filesystem;
using quor::platform::Process;

// The path of the running binary, so the child runs the same test code.
std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

// Turns each pair of hex digits into one byte; a final odd digit is ignored. Example: "4142" gives
// "AB".
std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// What a "dump-argv" child wrote about itself.
struct ChildView {
    std::vector<std::string> argv;
    std::map<std::string, std::string> facts;
};

// Each line holds a key, a space and a value. The "arg" lines are hex-encoded and kept in order,
// so blanks, tabs and newlines in arguments survive. Any other key goes into facts, where a later
// repeat overwrites the earlier one.
ChildView readView(const fs::path& file) {
    ChildView view;
    std::ifstream in(file);
    std::string key;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields >> key;
        std::string value;
        std::getline(fields, value);
        // Only the one separating space is removed, so blanks that belong to the value stay.
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        if (key == "arg") {
            view.argv.push_back(unhex(value));
        } else {
            view.facts[key] = value;
        }
    }
    return view;
}

class ProcessLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quor_platform_process." + std::to_string(::getpid()) + "." + std::to_string(counter_++));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Starts this binary in its dump-argv mode and returns what the child saw.
    ChildView launch(const std::vector<std::string>& arguments, bool detached, pid_t* pid = nullptr) {
        const fs::path out = dir_ / "view";
        // Removing an old file means the wait below can only succeed on this child's output.
        fs::remove(out);
        bool started = false;
        {
            Process process(self());
            for (const std::string& argument : {std::string("--helper"), std::string("dump-argv"), out.string()})
                process.addArgument(argument);
            for (const std::string& argument : arguments) process.addArgument(argument);
            started = process.start(detached);
            // The id is read while the Process object still exists.
            if (pid) *pid = process.processId();
        }  // dropped at once, as the launchers do; the child runs on
        EXPECT_TRUE(started);
        if (!started) return {};
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(out); })) << "the child wrote nothing";
        return readView(out);
    }

    static inline int counter_ = 0;
    fs::path dir_;
};

TEST_F(ProcessLaunch, ChildGetsExactArgvAndAClearStartAndIsReaped) {
    // A descriptor without close-on-exec must not reach the child; an ignored
    // or blocked signal must not either.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    ::setenv("QUOR_PLATFORM_TEST_MARKER", "inherited value", 1);

    // Arguments with blanks, quotes, shell characters, an empty string, a tab, UTF-8 bytes and a
    // newline must arrive byte for byte, so nothing may pass through a shell or be split.
    const std::vector<std::string> arguments = {
        "--notray", "--page", "Device settings", "with  two  blanks", "\"quoted\"", "--", "", "tab\there",
        "back\\slash", "$HOME", "*", "t\xC3\xBC r", "new\nline"};
    pid_t pid = 0;
    const ChildView view = launch(arguments, true, &pid);

    ::close(leaky);
    ::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::unsetenv("QUOR_PLATFORM_TEST_MARKER");

    std::vector<std::string> expected = {self(), "--helper", "dump-argv", (dir_ / "view").string()};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(view.argv, expected);
    EXPECT_EQ(view.facts.at("argc"), std::to_string(expected.size()));
    EXPECT_EQ(view.facts.at("pid"), std::to_string(pid));
    // A detached child leads a session of its own, so its session id equals its pid.
    EXPECT_EQ(view.facts.at("sid"), std::to_string(pid)) << "detached: a session of its own";
    EXPECT_EQ(view.facts.at("stdin"), "/dev/null");
    EXPECT_EQ(view.facts.at("fds"), "0 1 2");
    // The marker comes back hex-encoded and shows that the environment is passed on unchanged.
    EXPECT_EQ(unhex(view.facts.at("marker")), "inherited value");
    EXPECT_EQ(view.facts.at("sigpipe"), "default");
    EXPECT_EQ(view.facts.at("blocked-usr1"), "0");

    // Reaped when it ends, without SIGCHLD being ignored for everybody.
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid)); }))
        << "the child is left as a zombie";
    EXPECT_TRUE(ZombieChildren().empty());
    struct sigaction action {};
    ::sigaction(SIGCHLD, nullptr, &action);
    // Reaping must leave SIGCHLD's disposition at the default.
    EXPECT_EQ(action.sa_handler, SIG_DFL);
}

TEST_F(ProcessLaunch, NotDetachedStaysInTheParentsSession) {
    pid_t pid = 0;
    const ChildView view = launch({}, false, &pid);
    EXPECT_EQ(view.facts.at("sid"), std::to_string(::getsid(0)));
    // Four entries: the binary and the three helper arguments, with nothing added.
    EXPECT_EQ(view.argv.size(), 4u);
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
}

TEST_F(ProcessLaunch, FailuresReturnFalseWithoutThrowingOrLeavingAChild) {
    const fs::path plain = dir_ / "not_executable";
    std::ofstream(plain) << "just text\n";
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path garbage = dir_ / "garbage";
    std::ofstream(garbage) << "\x01\x02\x03 not a program";
    // This file has every owner permission bit but is not a valid program.
    fs::permissions(garbage, fs::perms::owner_all);

    const struct {
        const char* what;
        std::string executable;
        std::vector<std::string> arguments;
        std::vector<quor::platform::StandardStream> redirect;
    } cases[] = {
        {"missing file", (dir_ / "missing").string(), {}, {}},
        {"directory", dir_.string(), {}, {}},
        {"empty path", "", {}, {}},
        {"relative name, no search", "true", {}, {}},
        {"garbage", garbage.string(), {}, {}},
        {"NUL in an argument", self(), {"--helper", std::string("a\0b", 3)}, {}},
        {"NUL in the path", self() + std::string(1, '\0'), {}, {}},
        {"redirection", self(), {}, {quor::platform::StandardStream::Output}},
    };
    for (const auto& c : cases) {
        Process process(c.executable);
        for (const std::string& argument : c.arguments) process.addArgument(argument);
        bool started = true;
        EXPECT_NO_THROW(started = process.start(true, c.redirect)) << c.what;
        EXPECT_FALSE(started) << c.what;
        // After a failed start the process id stays 0.
        EXPECT_EQ(process.processId(), 0) << c.what;
    }
    // Root may execute a file without any execute bit only when some bit is
    // set; this one has none, so it fails for everybody.
    Process noExec(plain.string());
    EXPECT_FALSE(noExec.start(true));
    // The failed starts must leave no unreaped child behind.
    EXPECT_TRUE(ZombieChildren().empty());
}

}  // namespace
}  // namespace quor_platform_test
