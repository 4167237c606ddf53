/*
 * Tests the named event API: how Windows-style "Global\" and "Local\" names map to escaped object
 * names, reset and wait semantics on both multi-wait paths, object lifetime tied to open handles,
 * and behaviour across processes. The cross-process tests use helper children from test_support,
 * which are either this binary in a helper mode or the separate event tool, and talk to them over
 * line-based pipes. The small wrappers create, unnamed and poll turn API failures into non-fatal
 * expectations, so callers still have to ASSERT on the returned pointer. Each fixture holds an
 * EventNamespace, whose value is the prefix seen in every expected object name.
 */
#include "quor/platform/named_event.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "named_event_detail.h"
#include "test_support.h"

namespace quor_platform_test {
namespace {

using namespace std::chrono_literals;
using quor::platform::Event;
using quor::platform::EventObjectName;
using quor::platform::ResetMode;
using quor::platform::WaitAny;
using quor::platform::WaitResult;
using quor::platform::WaitStatus;

// Wraps CreateOrOpen. A failure is recorded with EXPECT, not ASSERT, and a null pointer is
// returned, so the caller must still check the result. `existed` is optional and is written only
// when it is non-null.
std::unique_ptr<Event> create(const std::string& name, ResetMode mode, bool signalled = false,
                              bool* existed = nullptr) {
    // CreateOrOpen needs a real bool reference even when the caller passes no out-pointer.
    bool wasThere = false;
    std::error_code error;
    auto event = Event::CreateOrOpen(name, mode, signalled, wasThere, error);
    EXPECT_TRUE(event) << name << ": " << error.message();
    if (existed) *existed = wasThere;
    return event;
}

// Makes an event with no name and not signalled. It can be reached only through the returned
// handle.
std::unique_ptr<Event> unnamed(ResetMode mode) {
    std::error_code error;
    auto event = Event::CreateUnnamed(mode, false, error);
    EXPECT_TRUE(event) << error.message();
    return event;
}

// Zero-timeout wait. On an automatic-reset event it consumes the signal, unlike IsSignalled, as
// AutoResetSetTwiceIsTakenOnce shows.
bool poll(Event& event) { return event.Wait(0ms).status == WaitStatus::Signalled; }

// ---- names -------------------------------------------------------------------------

class EventNames : public ::testing::Test {
protected:
    // Gives this suite its own namespace prefix; ns_.value() is folded into every expected object
    // name below.
    EventNamespace ns_;
};

TEST_F(EventNames, DesktopNamesMapToObjectsByScope) {
    // Machine-wide objects share one prefix: slash, namespace, then "qpylon_event.global.".
    const std::string global = "/" + ns_.value() + "qpylon_event.global.";
    // Per-user objects add the effective uid, so two accounts using the same "Local\" name get
    // different objects.
    const std::string local = "/" + ns_.value() + "qpylon_event.local." + std::to_string(::geteuid()) + ".";
    const struct {
        std::string name;
        std::string object;  // empty: not a usable name
    } cases[] = {
        {"Global\\Lockdown_QPYLON_201708", global + "Lockdown_QPYLON_201708"},
        {"Global\\Global\\Lockdown_QPYLON_201708", global + "Lockdown_QPYLON_201708"},
        {"Global\\Global\\Global\\X", global + "X"},
        {"Local\\qpylon_system_tray_shutdown", local + "qpylon_system_tray_shutdown"},
        {"qpylon_system_tray_shutdown", local + "qpylon_system_tray_shutdown"},
        {"Local\\Local\\X", local + "X"},
        // One "Global\" anywhere in the run of prefixes leaves the user's scope.
        {"Local\\Global\\X", global + "X"},
        {"Global\\Local\\X", global + "X"},
        // Only leading prefixes count; the rest is escaped, never a path.
        {"X\\Global\\Y", local + "X%5CGlobal%5CY"},
        {"Global\\a/b", global + "a%2Fb"},
        {"Global\\..", global + ".."},
        {"Local\\100%", local + "100%25"},
        {"Local\\t\xC3\xBC r", local + "t%C3%BC%20r"},
        {"global\\X", local + "global%5CX"},
        {"", ""},
        {"Global\\", ""},
        {"Local\\Global\\", ""},
        {std::string(300, 'a'), ""},
    };
    // An empty expected object means EventObjectName returns an empty string: an empty name, a
    // name that is only prefixes, or a 300-character name.
    for (const auto& c : cases) EXPECT_EQ(EventObjectName(c.name), c.object) << c.name;
}

// The namespace variable is percent-escaped just like the name: "a/b " becomes "a%2Fb%20". Once it
// is unset, the prefix is empty and the result starts "/qpylon_event.global.".
TEST_F(EventNames, NamespaceVariableIsEscapedIntoTheObjectName) {
    ::setenv("QPYLON_EVENT_NAMESPACE", "a/b ", 1);
    EXPECT_EQ(EventObjectName("Global\\X"), "/a%2Fb%20qpylon_event.global.X");
    ::unsetenv("QPYLON_EVENT_NAMESPACE");
    EXPECT_EQ(EventObjectName("Global\\X"), "/qpylon_event.global.X");
}

// Each case uses fresh letters, so the first open must create. Whether the second open finds the
// existing event decides whether a Set through the first handle shows through the second.
TEST_F(EventNames, NamesThatMeanTheSameObjectOpenTheSameEvent) {
    const struct {
        std::string first;
        std::string second;
        bool same;
    } cases[] = {
        {"Global\\A", "Global\\Global\\A", true},
        {"Local\\B", "B", true},
        {"Local\\C", "Local\\Local\\C", true},
        {"Local\\D", "Global\\D", false},
        {"E", "Global\\E", false},
        {"Local\\Global\\F", "Global\\F", true},
    };
    for (const auto& c : cases) {
        // Starts true so that the following EXPECT_FALSE proves CreateOrOpen actually wrote false.
        bool existed = true;
        const auto first = create(c.first, ResetMode::Manual, false, &existed);
        EXPECT_FALSE(existed) << c.first;
        const auto second = create(c.second, ResetMode::Manual, false, &existed);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(existed, c.same) << c.first << " / " << c.second;
        first->Set();
        // For {"E", "Global\\E"} the scopes differ, local against global, so the second event
        // stays clear.
        EXPECT_EQ(second->IsSignalled(), c.same) << c.first << " / " << c.second;
    }
}

// Both CreateOrOpen and Open must refuse with the same errc. An empty remainder gives
// invalid_argument, while a remainder that is only too long gives filename_too_long.
TEST_F(EventNames, UnusableNamesAreRefused) {
    const struct {
        std::string name;
        std::errc error;
    } cases[] = {
        {"", std::errc::invalid_argument},
        {"Global\\", std::errc::invalid_argument},
        {"Global\\Local\\", std::errc::invalid_argument},
        {"Local\\" + std::string(300, 'x'), std::errc::filename_too_long},
    };
    for (const auto& c : cases) {
        bool existed = false;
        std::error_code error;
        EXPECT_FALSE(Event::CreateOrOpen(c.name, ResetMode::Manual, false, existed, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(Event::Open(c.name, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// ---- semantics, on both wait paths --------------------------------------------------

enum class WaitPath { Waitv, Fallback };
// Google Test finds this overload by argument-dependent lookup when it prints a WaitPath parameter
// in failure messages.
void PrintTo(WaitPath path, std::ostream* out) { *out << (path == WaitPath::Waitv ? "futex_waitv" : "fallback"); }

class EventSemantics : public ::testing::TestWithParam<WaitPath> {
protected:
    // Forces the fallback multi-wait implementation for the Fallback instance. TearDown turns it
    // back off so later suites run on the default path.
    void SetUp() override { quor::platform::detail::SetMultiWaitFallbackForTesting(GetParam() == WaitPath::Fallback); }
    void TearDown() override { quor::platform::detail::SetMultiWaitFallbackForTesting(false); }

    EventNamespace ns_;
};

// The name generator gives the instances the suffixes Waitv and Fallback instead of numeric
// indices.
INSTANTIATE_TEST_SUITE_P(Paths, EventSemantics, ::testing::Values(WaitPath::Waitv, WaitPath::Fallback),
                         [](const auto& info) { return info.param == WaitPath::Waitv ? "Waitv" : "Fallback"; });

TEST_P(EventSemantics, ManualResetStaysSignalledUntilReset) {
    const auto event = create("Local\\manual", ResetMode::Manual);
    ASSERT_TRUE(event);
    // A manual event stays signalled across repeated zero-timeout waits until Reset clears it.
    EXPECT_FALSE(poll(*event));
    event->Set();
    EXPECT_TRUE(poll(*event));
    EXPECT_TRUE(poll(*event));
    EXPECT_TRUE(event->IsSignalled());
    event->Reset();
    EXPECT_FALSE(poll(*event));
}

TEST_P(EventSemantics, AutoResetSetTwiceIsTakenOnce) {
    const auto event = create("Local\\auto", ResetMode::Automatic);
    ASSERT_TRUE(event);
    // Two Sets on an automatic event do not count up: the first poll takes the only signal and the
    // second finds nothing.
    event->Set();
    event->Set();
    EXPECT_TRUE(event->IsSignalled());  // looking does not consume
    EXPECT_TRUE(poll(*event));
    EXPECT_FALSE(poll(*event));
    EXPECT_FALSE(event->IsSignalled());
}

// The second opener asks for Automatic and not signalled, but it gets the creator's Manual mode
// and signalled state.
TEST_P(EventSemantics, CreatorsModeAndInitialStateWin) {
    const auto first = create("Local\\creator", ResetMode::Manual, true);
    bool existed = false;
    const auto second = create("Local\\creator", ResetMode::Automatic, false, &existed);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(existed);
    EXPECT_EQ(second->Mode(), ResetMode::Manual);
    EXPECT_TRUE(poll(*second));
    // The second poll succeeds only because the creator's Manual mode is in force.
    EXPECT_TRUE(poll(*second));  // manual: still there
}

TEST_P(EventSemantics, WaitAnyTakesTheLowestSignalledIndex) {
    const auto a = create("Local\\a", ResetMode::Automatic);
    const auto b = create("Local\\b", ResetMode::Manual);
    const auto c = create("Local\\c", ResetMode::Automatic);
    // An unnamed event sits in the list to show that it takes part in WaitAny like the named ones.
    const auto d = unnamed(ResetMode::Automatic);
    ASSERT_TRUE(a && b && c && d);
    Event* events[] = {a.get(), b.get(), c.get(), d.get()};
    // Maps one zero-timeout WaitAny to the winning index, or to -1 when nothing is signalled.
    const auto next = [&] {
        const WaitResult result = WaitAny(events, 0ms);
        return result.status == WaitStatus::Signalled ? static_cast<int>(result.index) : -1;
    };

    d->Set();
    c->Set();
    a->Set();
    // With d, c and a set, index 0 wins. Only a is consumed, so c is still signalled afterwards.
    EXPECT_EQ(next(), 0);
    EXPECT_FALSE(a->IsSignalled());  // only the winner is consumed
    EXPECT_TRUE(c->IsSignalled());
    b->Set();
    // Then b (manual) wins twice. After Reset the remaining automatic events come out in index
    // order, c as 2 and d as 3, and the list is empty, giving -1.
    EXPECT_EQ(next(), 1);
    EXPECT_EQ(next(), 1);  // manual stays and keeps winning
    b->Reset();
    EXPECT_EQ(next(), 2);
    EXPECT_EQ(next(), 3);
    EXPECT_EQ(next(), -1);
}

TEST_P(EventSemantics, BlockedWaitWakesForNamedAndUnnamedEvents) {
    const auto stop = unnamed(ResetMode::Manual);
    const auto named = create("Local\\work", ResetMode::Automatic);
    ASSERT_TRUE(stop && named);
    Event* events[] = {stop.get(), named.get()};

    // Round 0 wakes the waiter through the automatic named event at index 1. Round 1 wakes it
    // through the manual unnamed event at index 0.
    for (int round = 0; round < 2; ++round) {
        auto waiting = std::async(std::launch::async, [&] { return WaitAny(events, quor::platform::kWaitForever); });
        // The 50 ms timeout shows the waiter is really blocked and did not return early.
        EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);  // nothing signalled yet
        if (round == 0) {
            named->Set();
        } else {
            stop->Set();
        }
        // A generous bound allows for slow scheduling while still catching a lost wake-up.
        ASSERT_EQ(waiting.wait_for(kGenerous), std::future_status::ready);
        const WaitResult result = waiting.get();
        EXPECT_EQ(result.status, WaitStatus::Signalled);
        EXPECT_EQ(result.index, round == 0 ? 1u : 0u);
    }
    // The single-event wait sleeps and wakes the same way.
    auto single = std::async(std::launch::async, [&] { return named->Wait(quor::platform::kWaitForever); });
    EXPECT_EQ(single.wait_for(50ms), std::future_status::timeout);
    named->Set();
    ASSERT_EQ(single.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(single.get().status, WaitStatus::Signalled);
}

TEST_P(EventSemantics, WaitsGiveUpAfterTheirTimeout) {
    const auto a = create("Local\\quiet-a", ResetMode::Automatic);
    const auto b = unnamed(ResetMode::Manual);
    ASSERT_TRUE(a && b);
    Event* both[] = {a.get(), b.get()};
    // A count of 1 tests the single-event path and a count of 2 tests the multi-event path.
    // Neither event is signalled, so both must time out.
    for (const std::size_t count : {1u, 2u}) {
        const auto start = std::chrono::steady_clock::now();
        const WaitResult result = WaitAny(std::span<Event* const>(both, count), 60ms);
        EXPECT_EQ(result.status, WaitStatus::Timeout) << count;
        // The elapsed time must be at least the timeout, which rules out an early return counted
        // as a timeout.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms) << count;
    }
}

TEST_P(EventSemantics, UnusableWaitListsFail) {
    const auto a = unnamed(ResetMode::Manual);
    ASSERT_TRUE(a);
    a->Set();
    std::vector<Event*> tooMany(quor::platform::kMaxWaitEvents + 1, a.get());
    // An empty list, a list holding a null entry, and a list one longer than kMaxWaitEvents all
    // fail with invalid_argument, even though a is signalled.
    const std::vector<std::vector<Event*>> lists = {{}, {a.get(), nullptr}, tooMany};
    for (const auto& list : lists) {
        const WaitResult result = WaitAny(list, 0ms);
        EXPECT_EQ(result.status, WaitStatus::Failed) << list.size();
        EXPECT_EQ(result.error, std::errc::invalid_argument) << list.size();
    }
    // Exactly kMaxWaitEvents entries are accepted, even when every entry is the same event.
    std::vector<Event*> most(quor::platform::kMaxWaitEvents, a.get());
    EXPECT_EQ(WaitAny(most, 0ms).status, WaitStatus::Signalled);
}

// ---- lifetime ----------------------------------------------------------------------

class EventLifetime : public ::testing::Test {
protected:
    EventNamespace ns_;
};

TEST_F(EventLifetime, TheLastHandleEndsTheEventAndRemovesItsObject) {
    auto first = create("Local\\life", ResetMode::Manual, true);
    bool existed = false;
    auto second = create("Local\\life", ResetMode::Manual, false, &existed);
    EXPECT_TRUE(existed);
    // Two handles to one name are backed by a single object in the namespace.
    EXPECT_EQ(ns_.Objects().size(), 1u);

    // Closing one handle leaves the object in place, and the state it was created with (signalled)
    // is kept.
    first.reset();
    std::error_code error;
    auto third = Event::Open("Local\\life", error);
    ASSERT_TRUE(third) << error.message();
    EXPECT_TRUE(third->IsSignalled());

    second.reset();
    third.reset();
    // Once the last handle closes, the object is removed and Open reports
    // no_such_file_or_directory.
    EXPECT_TRUE(ns_.Objects().empty());
    EXPECT_FALSE(Event::Open("Local\\life", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);

    // Re-creating the name gives fresh state: not existed, the new Automatic mode, and not
    // signalled, even though the old event was signalled.
    auto again = create("Local\\life", ResetMode::Automatic, false, &existed);
    EXPECT_FALSE(existed);
    EXPECT_FALSE(again->IsSignalled());
}

TEST_F(EventLifetime, ForkedCopyClosingDoesNotEndTheParentsEvent) {
    auto event = create("Local\\forked", ResetMode::Manual);
    ASSERT_TRUE(event);
    const pid_t child = ::fork();
    if (child == 0) {
        // Exits with _exit, so the child runs no further test code or gtest teardown.
        event.reset();  // the child lets go of its copy of the handle
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // Waiting for the child first ensures its close has happened before the parent checks that the
    // event is still there.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    bool existed = false;
    const auto again = create("Local\\forked", ResetMode::Manual, false, &existed);
    EXPECT_TRUE(existed) << "the parent still holds the event";
    event->Set();
    EXPECT_TRUE(again->IsSignalled());
}

// ---- across processes --------------------------------------------------------------

class CrossProcessEvents : public ::testing::Test {
protected:
    EventNamespace ns_;
};

enum class HolderEnd { Exits, Killed };
// Prints HolderEnd parameters in failure messages.
void PrintTo(HolderEnd end, std::ostream* out) { *out << (end == HolderEnd::Exits ? "exits" : "killed"); }

class EventHolderEnd : public ::testing::TestWithParam<HolderEnd> {
protected:
    EventNamespace ns_;
};

INSTANTIATE_TEST_SUITE_P(Ends, EventHolderEnd, ::testing::Values(HolderEnd::Exits, HolderEnd::Killed),
                         [](const auto& info) { return info.param == HolderEnd::Exits ? "Exits" : "Killed"; });

TEST_P(EventHolderEnd, NameIsFreeAgainOnceTheOnlyHolderIsGone) {
    // The helper creates the event manual and signalled, reports "created", and keeps it open.
    auto holder = Child::Helper({"hold", "Local\\held", "manual", "signalled"});
    ASSERT_TRUE(holder);
    std::string line;
    ASSERT_TRUE(holder->ReadLine(line));
    EXPECT_EQ(line, "created");

    {
        // While it runs: the name exists, with the holder's mode and state.
        bool existed = false;
        // Opening with Automatic and not signalled changes neither the holder's mode nor its
        // state.
        const auto seen = create("Local\\held", ResetMode::Automatic, false, &existed);
        ASSERT_TRUE(seen);
        EXPECT_TRUE(existed);
        EXPECT_EQ(seen->Mode(), ResetMode::Manual);
        EXPECT_TRUE(seen->IsSignalled());
    }
    // A second holder opens the existing event and reports "existed". It is then told to finish
    // and waited for, so afterwards the first holder is the only process holding the event.
    auto second = Child::Helper({"hold", "Local\\held", "auto", "clear"});
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->ReadLine(line));
    EXPECT_EQ(line, "existed");
    second->CloseInput();
    ASSERT_TRUE(second->Wait());

    // The holder either ends normally once its input is closed, or is killed with SIGKILL, which
    // it cannot catch. In both cases the name must become free.
    if (GetParam() == HolderEnd::Exits) {
        holder->CloseInput();
    } else {
        holder->Kill(SIGKILL);
    }
    const auto status = holder->Wait();
    ASSERT_TRUE(status);
    // WIFSIGNALED must be true in the Killed case and false in the Exits case.
    EXPECT_EQ(GetParam() == HolderEnd::Killed, WIFSIGNALED(*status));

    std::error_code error;
    EXPECT_FALSE(Event::Open("Local\\held", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    bool existed = true;
    // The freed name is created anew with the requester's Automatic mode and a clear state.
    const auto fresh = create("Local\\held", ResetMode::Automatic, false, &existed);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(existed);
    EXPECT_EQ(fresh->Mode(), ResetMode::Automatic);
    EXPECT_FALSE(fresh->IsSignalled());
}

// Collects "woke" lines from several waiter processes.
std::size_t wakes(std::vector<std::unique_ptr<Child>>& waiters, std::chrono::milliseconds window) {
    std::size_t count = 0;
    for (auto& waiter : waiters) {
        for (const std::string& line : waiter->DrainFor(window / static_cast<long>(waiters.size())))
            count += line == "woke";
    }
    return count;
}

TEST_F(CrossProcessEvents, AutoResetSignalWakesExactlyOneWaiterOnce) {
    const auto event = create("Local\\job", ResetMode::Automatic);
    const auto stop = create("Local\\job_stop", ResetMode::Manual);
    ASSERT_TRUE(event && stop);
    // Two sets before anybody waits count as one.
    event->Set();
    event->Set();

    std::vector<std::unique_ptr<Child>> waiters;
    for (int i = 0; i < 3; ++i) {
        // Each helper waits on the job event and also on the manual stop event, which is used to
        // end it.
        waiters.push_back(Child::Helper({"waiter", "Local\\job", "Local\\job_stop"}));
        ASSERT_TRUE(waiters.back());
    }
    for (auto& waiter : waiters) ASSERT_TRUE(waiter->WaitForLine("ready"));

    std::size_t total = 0;
    // Drains in short windows until the first wake arrives. The longer drain that follows gives
    // any extra, wrong wake time to show up.
    ASSERT_TRUE(WaitUntil([&] {
        total += wakes(waiters, 30ms);
        return total >= 1;
    }));
    total += wakes(waiters, 600ms);
    EXPECT_EQ(total, 1u);

    // Every waiter now sleeps; one more set wakes exactly one of them.
    event->Set();
    ASSERT_TRUE(WaitUntil([&] {
        total += wakes(waiters, 30ms);
        return total >= 2;
    }));
    total += wakes(waiters, 600ms);
    EXPECT_EQ(total, 2u);
    EXPECT_FALSE(event->IsSignalled());

    // The manual stop event releases all three waiters; each must report "stopped" and exit with
    // status 0.
    stop->Set();
    for (auto& waiter : waiters) {
        EXPECT_TRUE(waiter->WaitForLine("stopped"));
        const auto status = waiter->Wait();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
}

TEST_F(CrossProcessEvents, ManualResetReleasesEveryWaiterAndStaysSet) {
    const auto event = create("Local\\gate", ResetMode::Manual);
    ASSERT_TRUE(event);
    std::vector<std::unique_ptr<Child>> waiters;
    for (int i = 0; i < 3; ++i) {
        // Each waiter is started and confirmed ready before the next, so all three are blocked
        // before the Set.
        waiters.push_back(Child::Helper({"wait-any", "1", "20000", "Local\\gate"}));
        ASSERT_TRUE(waiters.back());
        ASSERT_TRUE(waiters.back()->WaitForLine("ready"));
    }
    event->Set();
    for (auto& waiter : waiters) {
        std::string line;
        ASSERT_TRUE(waiter->ReadLine(line));
        EXPECT_EQ(line, "0");
    }
    // A late helper reports two results. Both must be "0" while the gate is set, showing it stays
    // set, and "timeout" after Reset.
    const auto check = [](const std::string& expected) {
        auto late = Child::Helper({"wait-any", "2", "0", "Local\\gate"});
        ASSERT_TRUE(late);
        std::string line;
        ASSERT_TRUE(late->WaitForLine("ready"));
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(late->ReadLine(line));
            EXPECT_EQ(line, expected);
        }
    };
    check("0");
    event->Reset();
    check("timeout");
}

TEST_F(CrossProcessEvents, WaitAnyPrefersTheLowestIndexAcrossProcesses) {
    const auto a = create("Local\\pa", ResetMode::Automatic);
    const auto b = create("Local\\pb", ResetMode::Automatic);
    const auto c = create("Local\\pc", ResetMode::Manual);
    ASSERT_TRUE(a && b && c);
    c->Set();
    b->Set();
    a->Set();
    // With a and b (automatic) and c (manual) all set, four results come out as 0, 1, 2, 2. a and
    // b are consumed once each, while c stays set and keeps winning.
    auto waiter = Child::Helper({"wait-any", "4", "0", "Local\\pa", "Local\\pb", "Local\\pc"});
    ASSERT_TRUE(waiter);
    ASSERT_TRUE(waiter->WaitForLine("ready"));
    std::vector<std::string> seen;
    std::string line;
    while (seen.size() < 4 && waiter->ReadLine(line)) seen.push_back(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "2", "2"}));

    // A waiter that sleeps on all three wakes for the one that is set.
    c->Reset();
    auto sleeper = Child::Helper({"wait-any", "1", "20000", "Local\\pa", "Local\\pb", "Local\\pc"});
    ASSERT_TRUE(sleeper);
    ASSERT_TRUE(sleeper->WaitForLine("ready"));
    b->Set();
    ASSERT_TRUE(sleeper->ReadLine(line));
    EXPECT_EQ(line, "1");
}

TEST_F(CrossProcessEvents, ToolCreatesSetsResetsWaitsAndQueries) {
    const std::string tool = QPYLON_EVENT_TOOL;
    using Lines = std::vector<std::string>;

    // Absent events.
    RunResult r = RunProgram(tool, {"query", "Local\\tool"});
    // Exit code 1 marks a missing event for query and set, and a timeout for wait.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.lines, Lines{"absent"});
    EXPECT_EQ(RunProgram(tool, {"set", "Local\\tool"}).exitCode, 1);

    // An event this process holds.
    const auto event = create("Global\\tool", ResetMode::Manual);
    ASSERT_TRUE(event);
    // The repeated "Global\" collapses, so this query finds the event created as "Global\tool".
    r = RunProgram(tool, {"query", "Global\\Global\\tool"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.lines, Lines{"manual not-signalled"});
    EXPECT_EQ(RunProgram(tool, {"set", "Global\\tool"}).exitCode, 0);
    EXPECT_TRUE(event->IsSignalled());
    EXPECT_EQ(RunProgram(tool, {"query", "Global\\tool"}).lines, Lines{"manual signalled"});
    EXPECT_EQ(RunProgram(tool, {"reset", "Global\\tool"}).exitCode, 0);
    EXPECT_FALSE(event->IsSignalled());

    // wait: times out, or wakes when this process sets the event it made.
    r = RunProgram(tool, {"wait", "Local\\tool_wait", "30"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.lines, Lines{"timeout"});
    auto waiting = Child::Program(tool, {"wait", "Local\\tool_wait", "20000"});
    ASSERT_TRUE(waiting);
    std::unique_ptr<Event> opened;
    // Polls until the tool's wait has made the event under that name, so that Set has an object to
    // reach.
    ASSERT_TRUE(WaitUntil([&] {
        std::error_code error;
        opened = Event::Open("Local\\tool_wait", error);
        return opened != nullptr;
    }));
    opened->Set();
    std::string line;
    ASSERT_TRUE(waiting->ReadLine(line));
    EXPECT_EQ(line, "signalled");
    auto status = waiting->Wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    // create holds the event until it is interrupted.
    auto holder = Child::Program(tool, {"create", "Local\\tool_held", "--manual", "--signalled"});
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->ReadLine(line));
    EXPECT_EQ(line, "created");
    EXPECT_EQ(RunProgram(tool, {"query", "Local\\tool_held"}).lines, Lines{"manual signalled"});
    // After SIGTERM the tool exits 0, and its event is gone, so query reports absent.
    holder->Kill(SIGTERM);
    status = holder->Wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(RunProgram(tool, {"query", "Local\\tool_held"}).lines, Lines{"absent"});

    // Usage errors.
    for (const Lines& args : {Lines{}, Lines{"set"}, Lines{"blink", "X"}, Lines{"wait", "X", "soon"},
                              Lines{"set", "X", "extra"}, Lines{"create", "X", "--later"}}) {
        EXPECT_EQ(RunProgram(tool, args).exitCode, 2) << ::testing::PrintToString(args);
    }
    EXPECT_EQ(RunProgram(tool, {"set", "Global\\"}).exitCode, 3);
}

// Machine-wide events are usable by every account, per-user ones by their
// owner only. Needs root to act as another user.
TEST_F(CrossProcessEvents, GlobalEventsServeOtherUsersAndLocalOnesDoNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    // A narrow umask must not narrow a machine-wide event.
    const mode_t previous = ::umask(077);
    const auto global = create("Global\\shared", ResetMode::Manual);
    const auto local = create("Local\\private", ResetMode::Manual);
    ::umask(previous);
    ASSERT_TRUE(global && local);

    // The helper runs as another user and reports, for each name, whether it could set it.
    auto other = Child::Helper({"as-nobody", "Global\\shared", "Local\\private"});
    ASSERT_TRUE(other);
    std::string line;
    ASSERT_TRUE(other->ReadLine(line));
    EXPECT_EQ(line, "Global\\shared: set");
    ASSERT_TRUE(other->ReadLine(line));
    EXPECT_EQ(line, "Local\\private: absent");  // another user's "Local\" is another object
    EXPECT_TRUE(global->IsSignalled());
    EXPECT_FALSE(local->IsSignalled());
}

TEST_F(CrossProcessEvents, PerUserNamePlantedByAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    // The per-user object name is computed here, under this process's uid, and handed to a helper
    // running as another user, which creates that object ahead of this process.
    const std::string object = EventObjectName("Local\\planted");
    auto other = Child::Helper({"as-nobody-plant", object});
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->WaitForLine("planted"));
    // It keeps the object open (and locked), as a holder would.

    bool existed = false;
    std::error_code error;
    // Both creating and opening must refuse an object that another user owns, with
    // permission_denied.
    EXPECT_FALSE(Event::CreateOrOpen("Local\\planted", ResetMode::Manual, false, existed, error));
    EXPECT_EQ(error, std::errc::permission_denied);
    EXPECT_FALSE(Event::Open("Local\\planted", error));
    EXPECT_EQ(error, std::errc::permission_denied);
}

}  // namespace
}  // namespace quor_platform_test
