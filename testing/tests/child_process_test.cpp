/*
 * Tests runProgram and ChildProcess with /bin/sh scripts: captured output and its complete lines,
 * exit codes, kills at the time limit, start failures, line-by-line talk, and children the kernel
 * reaps itself, for which no status may be reported. ChildrenReapedElsewhere sets SIGCHLD to be
 * ignored for its lifetime and puts the saved action back when destroyed, so everything started
 * while it lives loses its status.
 */
#include "quor/testing/child_process.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using quor::testing::ChildProcess;
using quor::testing::ProgramResult;
using quor::testing::runProgram;
using namespace std::chrono_literals;

using Lines = std::vector<std::string>;

// Lets the kernel reap every child while it lives, as a process that ignores
// SIGCHLD gets; waitpid then finds no child to report on.
class ChildrenReapedElsewhere {
public:
    ChildrenReapedElsewhere() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGCHLD, &ignore, &saved_);
    }
    ~ChildrenReapedElsewhere() { ::sigaction(SIGCHLD, &saved_, nullptr); }
    ChildrenReapedElsewhere(const ChildrenReapedElsewhere&) = delete;
    ChildrenReapedElsewhere& operator=(const ChildrenReapedElsewhere&) = delete;

private:
    // The SIGCHLD action from before construction, restored by the destructor.
    struct sigaction saved_ {};
};

TEST(RunProgram, ReportsWhatTheProgramWroteAndHowItEnded) {
    struct Case {
        const char* what;
        const char* script;
        std::string out;
        Lines lines;
        int exitCode;
    };
    // "a last line without newline": out keeps "partial" but runProgram splits only at '\n', so
    // "a\n\npartial" gives {"a", ""}. "killed by a signal": WIFEXITED is false, so exitCode stays
    // -1 although timedOut is false. "its input is closed": cat sees the end of its input at once.
    const Case cases[] = {
        {"lines and an exit code", "printf 'a\\nb\\n'; exit 3", "a\nb\n", {"a", "b"}, 3},
        {"a last line without newline", "printf 'a\\n\\npartial'", "a\n\npartial", {"a", ""}, 0},
        {"no output", "exit 0", "", {}, 0},
        {"killed by a signal", "echo before; kill -9 $$", "before\n", {"before"}, -1},
        {"its input is closed", "cat; echo done", "done\n", {"done"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult result = runProgram("/bin/sh", {"-c", c.script});
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.lines, c.lines);
        EXPECT_EQ(result.exitCode, c.exitCode);
    }
}

TEST(RunProgram, KillsAProgramThatOutlivesTheLimit) {
    struct Case {
        const char* what;
        const char* script;
        std::string out;
    };
    // With output open, ReadToEnd runs out the limit; with output closed, ReadToEnd succeeds and
    // Wait then runs out the rest. Either way Ended is false, so runProgram kills it and reports
    // timedOut.
    const Case cases[] = {
        // exec: the killed process is the sleeping one, and no grandchild
        // outlives the test holding its output open.
        {"output open", "echo started; exec sleep 60", "started\n"},
        {"output closed", "echo started; exec >&-; exec sleep 60", "started\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        const ProgramResult result = runProgram("/bin/sh", {"-c", c.script}, 300ms);
        // The 60 s sleep ensures that a pass within 30 s means the kill happened.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "it waited for the program's own end";
        EXPECT_TRUE(result.timedOut);
        EXPECT_EQ(result.exitCode, -1);
        EXPECT_EQ(result.out, c.out);
    }
}

TEST(RunProgram, ThrowsWhenTheProgramCannotStart) {
    EXPECT_THROW(runProgram("/nonexistent/program", {}), std::runtime_error);
    std::string why;
    // posix_spawn fails on the missing path, and why becomes "cannot start " + path + ": " + the
    // error text.
    EXPECT_FALSE(ChildProcess::Program("/nonexistent/program", {}, &why));
    EXPECT_NE(why.find("cannot start /nonexistent/program"), std::string::npos) << why;
}

TEST(ChildProcess, TalksLineByLineAndReportsTheRawStatus) {
    const auto child = ChildProcess::Program("/bin/sh", {"-c", "while read -r l; do echo \"got $l\"; done; exit 5"});
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->Running());
    EXPECT_EQ(child->Ask("one"), "got one");
    child->Send("two");
    // WaitForLine reads through ReadLine, so "got two" is also recorded in Lines.
    EXPECT_TRUE(child->WaitForLine("got two"));
    EXPECT_EQ(child->Lines(), (Lines{"got one", "got two"}));
    // Ending its input ends the read loop, so the shell exits with 5.
    child->CloseInput();
    const std::optional<int> status = child->Wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 5) << *status;
    // Once reaped, Reap returns true at once and Wait returns the stored status again.
    EXPECT_EQ(child->Wait(), status) << "a second wait reports the same end";
    EXPECT_FALSE(child->Running());
    std::string line;
    // read returned 0 after the shell exited, so the output is closed and ReadLine fails without
    // waiting the second.
    EXPECT_FALSE(child->ReadLine(line, 1s)) << "the output ended";
}

TEST(ChildProcess, AChildThatCannotBeWaitedForHasNoStatus) {
    const ChildrenReapedElsewhere reaper;
    const auto child = ChildProcess::Program("/bin/sh", {"-c", "exit 0"});
    ASSERT_TRUE(child);
    child->CloseInput();
    // waitpid fails, so Reap marks it reaped with no status: Wait returns nothing yet Ended is
    // true.
    EXPECT_FALSE(child->Wait()) << "the kernel reaped it: no status to report";
    EXPECT_TRUE(child->Ended());
    EXPECT_FALSE(child->Running());

    const ProgramResult result = runProgram("/bin/sh", {"-c", "echo hello"});
    EXPECT_FALSE(result.timedOut);
    // Ended is true after Wait, so no kill and no timeout, but without a status exitCode keeps its
    // -1.
    EXPECT_EQ(result.exitCode, -1) << "no exit code without a status";
    EXPECT_EQ(result.out, "hello\n");
}

}  // namespace
