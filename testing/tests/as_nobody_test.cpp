/*
 * Tests runInChild and runAsNobody through the ChildOutcome each returns: a preparation and a
 * check go in, and the test compares the outcome's skipped flag and the start of its text with
 * what it expects. Cases cover a passing check, reported failures, a refused preparation, an
 * exception, a child killed by a signal or exiting by itself, a check that hangs past its limit,
 * and a child whose status the kernel discards; the last test checks the identities a check sees
 * under runAsNobody.
 */
#include "quor/testing/as_nobody.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using quor::testing::ChildOutcome;
using quor::testing::runAsNobody;
using quor::testing::runInChild;
using namespace std::chrono_literals;

// A preparation that always agrees and leaves its reason untouched.
bool ready(std::string&) { return true; }

TEST(RunInChild, ReportsTheChildsOutcome) {
    struct Case {
        const char* what;
        std::function<bool(std::string&)> prepare;
        std::function<std::string()> check;
        bool skipped;
        std::string textStart;
    };
    // textStart is a prefix: for "exception" the text must begin with "unexpected exception:
    // boom". A child that dies before returning ("killed", "exits by itself") must fail with a
    // text, not pass with the empty text a normal return gives.
    const Case cases[] = {
        {"passed", ready, [] { return std::string(); }, false, ""},
        {"failures found", ready, [] { return std::string("12: x == y\n"); }, false, "12: x == y\n"},
        {"refused preparation",
         [](std::string& why) {
             why = "not here";
             return false;
         },
         [] { return std::string("never runs"); }, true, "not here"},
        {"exception", ready, []() -> std::string { throw std::runtime_error("boom"); }, false,
         "unexpected exception: boom"},
        {"killed", ready,
         [] {
             ::raise(SIGKILL);
             // Never reached; the return only gives the lambda its string type.
             return std::string();
         },
         false, "child ended abnormally"},
        {"exits by itself", ready,
         []() -> std::string {
             ::_exit(3);
         },
         false, "child ended abnormally"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildOutcome outcome = runInChild(c.prepare, c.check);
        EXPECT_EQ(outcome.skipped, c.skipped);
        EXPECT_EQ(outcome.text.substr(0, c.textStart.size()), c.textStart) << outcome.text;
        // An empty prefix matches any text, so a case that expects none checks the whole text.
        if (c.textStart.empty()) {
            EXPECT_EQ(outcome.text, "");
        }
    }
}

TEST(RunInChild, AHangingCheckIsKilledAndFails) {
    const auto started = std::chrono::steady_clock::now();
    const ChildOutcome outcome = runInChild(ready,
                                            [] {
                                                std::this_thread::sleep_for(60s);
                                                return std::string();
                                            },
                                            300ms);
    // The 30 s bound lies far below the 60 s sleep, so passing shows the child was ended at the
    // 300 ms limit rather than waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_FALSE(outcome.skipped);
    EXPECT_EQ(outcome.text, "child did not end in time: ");
}

// A child whose status is lost must not pass: here the kernel reaps it at
// once, and it was killed before it could say anything.
TEST(RunInChild, AChildThatCannotBeWaitedForFails) {
    // Ignoring SIGCHLD makes the kernel reap the child itself, so its status is lost; the saved
    // action is restored right after the call.
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGCHLD, &ignore, &saved);
    const ChildOutcome outcome = runInChild(ready, [] {
        ::raise(SIGKILL);
        return std::string();
    });
    ::sigaction(SIGCHLD, &saved, nullptr);
    EXPECT_FALSE(outcome.skipped);
    EXPECT_EQ(outcome.text.rfind("cannot wait for the child: ", 0), 0u) << outcome.text;
}

TEST(RunAsNobody, TheCheckRunsWithoutAnyPrivilege) {
    QUOR_EXPECT_CHILD(runAsNobody([] {
        std::string failures;
        QUOR_CHILD_CHECK(failures, ::getuid() == quor::testing::kNobody && ::geteuid() == quor::testing::kNobody);
        QUOR_CHILD_CHECK(failures, ::getgid() == quor::testing::kNobody && ::getegid() == quor::testing::kNobody);
        // getgroups with a count of 0 returns how many supplementary groups remain; none must.
        QUOR_CHILD_CHECK(failures, ::getgroups(0, nullptr) == 0);
        // A failing setuid(0) shows the lost privilege cannot be taken back.
        QUOR_CHILD_CHECK(failures, ::setuid(0) != 0);
        return failures;
    }));
}

}  // namespace
