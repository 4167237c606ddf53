/*
 * Tests ProcessControl's single-instance and cross-process signalling. Initialize opens or creates
 * a lockdown event and three events derived from the identity, and SetCallbacks starts one
 * listener thread that turns each signalled event into a callback. Some tests drive the events
 * from this process, through the open and create helpers. Others use helper children started with
 * Child::Helper, whose output lines the test waits for. Most checks compare the captured log lines
 * with exact sequences. Each fixture holds an EventNamespace, so a test's object list holds only
 * the objects it made itself.
 */
#include "quor/platform/process_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quor/platform/named_event.h"
#include "test_support.h"

namespace quor_platform_test {
namespace {

using namespace std::chrono_literals;
using quor::platform::Event;
using quor::platform::ProcessControl;
using quor::platform::ResetMode;
using Lines = std::vector<std::string>;

// What the tray passes.
const std::string kLockdown = "Global\\Lockdown_QPYLON_201708";
const std::string kIdentity = "qpylon_system_tray";
const std::string kLockdownEvent = "Global\\Lockdown_QPYLON_201708";
const std::string kActivateEvent = "Local\\qpylon_system_tray_activate";
const std::string kShutdownEvent = "Local\\qpylon_system_tray_shutdown";
const std::string kRemovalEvent = "Local\\qpylon_system_tray_shutdown_with_remove_user_storage";

// Opens an event that must already exist. If it is missing, this records a non-fatal failure with
// the error text and returns null, so callers still check the pointer before using it.
std::unique_ptr<Event> open(const std::string& name) {
    std::error_code error;
    auto event = Event::Open(name, error);
    EXPECT_TRUE(event) << name << ": " << error.message();
    return event;
}

// Creates the event with the given reset mode, or opens it if it exists. The existed flag is
// thrown away, so an object that is already there is accepted too.
std::unique_ptr<Event> create(const std::string& name, ResetMode mode) {
    bool existed = false;
    std::error_code error;
    auto event = Event::CreateOrOpen(name, mode, false, existed, error);
    EXPECT_TRUE(event) << name << ": " << error.message();
    return event;
}

// The log lines from a given index on.
Lines from(const LogCapture& log, std::size_t first) {
    const Lines all = log.Texts();
    // Clamps the start index so that a mark past the end gives an empty list instead of an
    // iterator out of range. Example: with 3 lines and first = 5, min gives 3 and the result is
    // empty.
    return Lines(all.begin() + static_cast<long>(std::min(first, all.size())), all.end());
}

// Counts each kind of callback. The counters are atomic because the callbacks run on the listener
// thread while the test thread polls them.
struct Calls {
    std::atomic<int> shutdown{0};
    std::atomic<int> activation{0};
    std::atomic<int> removal{0};

    void Register(ProcessControl& control) {
        // The argument order of SetCallbacks is shutdown, then activation, then removal.
        control.SetCallbacks([this] { ++shutdown; }, [this] { ++activation; }, [this] { ++removal; });
    }
};

class ProcessControlTest : public ::testing::Test {
protected:
    EventNamespace ns_;
};

TEST_F(ProcessControlTest, InitializeCreatesTheFourEventsAndLogsEachStep) {
    LogCapture log;
    ProcessControl first(kLockdown, kIdentity, true);
    // The first-instance answer is false until Initialize has run.
    EXPECT_FALSE(first.IsFirstInstance());  // nothing known before Initialize
    ASSERT_TRUE(first.Initialize());
    EXPECT_TRUE(first.IsFirstInstance());
    EXPECT_FALSE(first.IsUnderLockdown());
    // A fresh first instance logs only these two lines. Nothing was open before, so no "Closing
    // handle" line appears.
    EXPECT_EQ(log.Texts(), (Lines{"The lockdown event is not signaled.",
                                  "The lockdown was never created. We're the first rodeo in town."}));

    // Exactly these objects, with the doubled "Global\" collapsed.
    Lines expected;
    for (const std::string& name : {kLockdownEvent, kActivateEvent, kShutdownEvent, kRemovalEvent})
        expected.push_back(quor::platform::EventObjectName(name).substr(1));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ns_.Objects(), expected);

    // The creator's modes: manual lockdown, automatic instance events.
    auto lockdown = open(kLockdownEvent);
    auto shutdown = open(kShutdownEvent);
    ASSERT_TRUE(lockdown && shutdown);
    EXPECT_EQ(lockdown->Mode(), ResetMode::Manual);
    EXPECT_EQ(shutdown->Mode(), ResetMode::Automatic);

    // Taking the mark here means from() returns only the lines logged by the second instance.
    std::size_t mark = log.Texts().size();
    ProcessControl second(kLockdown, kIdentity, true);
    ASSERT_TRUE(second.Initialize());
    EXPECT_FALSE(second.IsFirstInstance());
    EXPECT_EQ(from(log, mark), (Lines{"The lockdown event is not signaled.",
                                      "The lockdown event already exists. We're not the first rodeo."}));

    // Again: every handle is closed and made anew.
    mark = log.Texts().size();
    // Running Initialize again logs the close of each old handle just before that event is
    // reopened. This instance is now not first, because the second one holds the instance event.
    ASSERT_TRUE(first.Initialize());
    EXPECT_FALSE(first.IsFirstInstance());  // `second` holds the instance event
    EXPECT_EQ(from(log, mark), (Lines{"Closing handle to global lockdown event", "The lockdown event is not signaled.",
                                      "Closing handle to local single instance event",
                                      "The lockdown event already exists. We're not the first rodeo.",
                                      "Closing handle to local shutdown event",
                                      "Closing handle to local shutdown with remove user storage event"}));
}

TEST_F(ProcessControlTest, ShutdownOtherInstanceInTheFirstInstanceSetsNothingUnlessForced) {
    LogCapture log;
    ProcessControl control(kLockdown, kIdentity, true);
    ASSERT_TRUE(control.Initialize());
    // This separate handle lets the test check the shutdown event's state from outside the object.
    auto shutdown = open(kShutdownEvent);
    ASSERT_TRUE(shutdown);

    std::size_t mark = log.Texts().size();
    // With true, the call checks whether this is the first instance. Because it is, the shutdown
    // event stays unset.
    control.ShutdownOtherInstance(true);
    EXPECT_EQ(from(log, mark), Lines{"This is the first instance, no local shutdown event sent."});
    EXPECT_FALSE(shutdown->IsSignalled());

    mark = log.Texts().size();
    // With false, the first-instance check is skipped and the event is set even though no other
    // instance runs.
    control.ShutdownOtherInstance(false);
    EXPECT_EQ(from(log, mark), Lines{"Control function sends local shutdown event"});
    EXPECT_TRUE(shutdown->IsSignalled());
}

enum class FirstEnds { Exits, Killed };
// Gives GoogleTest readable parameter values in failure messages.
void PrintTo(FirstEnds end, std::ostream* out) { *out << (end == FirstEnds::Exits ? "exits" : "killed"); }

class FirstInstanceEnd : public ::testing::TestWithParam<FirstEnds> {
protected:
    EventNamespace ns_;
};

// The name generator makes the test names end in Exits or Killed instead of a numeric index.
INSTANTIATE_TEST_SUITE_P(Ends, FirstInstanceEnd, ::testing::Values(FirstEnds::Exits, FirstEnds::Killed),
                         [](const auto& info) { return info.param == FirstEnds::Exits ? "Exits" : "Killed"; });

TEST_P(FirstInstanceEnd, LaterStartIsFirstAgainOnceTheFirstHasEnded) {
    // The helper child runs ProcessControl and prints its Initialize results, then "listening"
    // once its callbacks are in place.
    auto first = Child::Helper({"process-control", kIdentity, kLockdown, "0"});
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->WaitForLine("initialize=1 first=1 lockdown=0"));
    ASSERT_TRUE(first->WaitForLine("listening"));
    {
        ProcessControl second(kLockdown, kIdentity, true);
        ASSERT_TRUE(second.Initialize());
        EXPECT_FALSE(second.IsFirstInstance());
    }
    if (GetParam() == FirstEnds::Exits) {
        // Closing the child's input lets it end normally and print "exit". SIGKILL ends it with no
        // cleanup at all.
        first->CloseInput();
        EXPECT_TRUE(first->WaitForLine("exit"));
    } else {
        first->Kill(SIGKILL);
    }
    ASSERT_TRUE(first->Wait());
    // It kept its events until it ended (as the tray does); a normal end
    // leaves none of their objects behind.
    if (GetParam() == FirstEnds::Exits) {
        EXPECT_EQ(ns_.Objects(), Lines{});
    }

    // This runs after both kinds of end, so even objects left behind by a killed child do not make
    // `later` a second instance.
    ProcessControl later(kLockdown, kIdentity, true);
    ASSERT_TRUE(later.Initialize());
    EXPECT_TRUE(later.IsFirstInstance());
}

TEST_F(ProcessControlTest, SecondProcessShutsTheFirstDown) {
    auto first = Child::Helper({"process-control", kIdentity, kLockdown, "0"});
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->WaitForLine("listening"));

    // This child initializes, finds it is not first, and sends the shutdown event to the running
    // child.
    auto second = Child::Helper({"shutdown-other", kIdentity, kLockdown});
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->WaitForLine("done"));
    EXPECT_NE(std::find(second->Lines().begin(), second->Lines().end(), "initialize=1 first=0"),
              second->Lines().end());
    EXPECT_NE(std::find(second->Lines().begin(), second->Lines().end(), "Control function sends local shutdown event"),
              second->Lines().end());

    ASSERT_TRUE(first->WaitForLine("exit"));
    const Lines& lines = first->Lines();
    // The remote shutdown must be logged before the single shutdown callback, and the listener
    // must have been entered only once.
    const auto seen = std::find(lines.begin(), lines.end(), "Control function sees remote local shutdown event");
    ASSERT_NE(seen, lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "callback shutdown"), 1);
    EXPECT_LT(seen, std::find(lines.begin(), lines.end(), "callback shutdown"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Entering control function"), 1);
    const auto status = first->Wait();
    ASSERT_TRUE(status);
    // The first child must end through a normal exit with status 0, not through a signal.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(ProcessControlTest, EventToolShutsARunningInstanceDown) {
    auto running = Child::Helper({"process-control", kIdentity, kLockdown, "0"});
    ASSERT_TRUE(running);
    ASSERT_TRUE(running->WaitForLine("listening"));

    // An outside tool that knows only the event's name is enough to reach the listener.
    const RunResult set = RunProgram(QPYLON_EVENT_TOOL, {"set", "Local\\qpylon_system_tray_shutdown"});
    EXPECT_EQ(set.exitCode, 0);
    EXPECT_TRUE(running->WaitForLine("Control function sees remote local shutdown event"));
    EXPECT_TRUE(running->WaitForLine("callback shutdown"));
    EXPECT_TRUE(running->WaitForLine("exit"));
    const auto status = running->Wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(ProcessControlTest, ActivationAndRemovalFromAnotherProcessKeepTheListenerRunning) {
    LogCapture log;
    ProcessControl control(kLockdown, kIdentity, true);
    ASSERT_TRUE(control.Initialize());
    Calls calls;
    calls.Register(control);
    const std::string tool = QPYLON_EVENT_TOOL;

    // Each round waits for the count to reach i before setting the event again. Otherwise two sets
    // of an automatic-reset event could be taken in a single wake-up.
    for (int i = 1; i <= 2; ++i) {
        ASSERT_EQ(RunProgram(tool, {"set", kActivateEvent}).exitCode, 0);
        ASSERT_TRUE(WaitUntil([&] { return calls.activation == i; })) << i;
    }
    ASSERT_EQ(RunProgram(tool, {"set", kRemovalEvent}).exitCode, 0);
    ASSERT_TRUE(WaitUntil([&] { return calls.removal == 1; }));
    ASSERT_EQ(RunProgram(tool, {"set", kShutdownEvent}).exitCode, 0);
    ASSERT_TRUE(WaitUntil([&] { return calls.shutdown == 1; }));
    EXPECT_EQ(calls.activation, 2);

    // After a shutdown the listener has ended: nothing further is seen.
    ASSERT_EQ(RunProgram(tool, {"set", kActivateEvent}).exitCode, 0);
    // This gives a still-running listener time to react. The count staying at 2 shows it has
    // stopped.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls.activation, 2);
    const Lines texts = log.Texts();
    const Lines expectedTail = {"Entering control function",
                                "Control function sees activation event",
                                "Control function sees activation event",
                                "Control function sees shutdown with remove user storage event",
                                "Control function sees remote local shutdown event"};
    // Only the tail is compared, because the earlier lines come from Initialize.
    ASSERT_GE(texts.size(), expectedTail.size());
    EXPECT_EQ(Lines(texts.end() - static_cast<long>(expectedTail.size()), texts.end()), expectedTail);
}

TEST_F(ProcessControlTest, LockdownFromAnotherProcessShutsDownAndIsNeverLifted) {
    // This process stands for whoever imposes the lockdown.
    auto lockdown = create(kLockdownEvent, ResetMode::Manual);
    ASSERT_TRUE(lockdown);

    auto running = Child::Helper({"process-control", kIdentity, kLockdown, "1"});
    ASSERT_TRUE(running);
    ASSERT_TRUE(running->WaitForLine("initialize=1 first=1 lockdown=0"));
    ASSERT_TRUE(running->WaitForLine("listening"));
    // The event is manual-reset, so it stays set after the child's listener wakes.
    lockdown->Set();
    EXPECT_TRUE(running->WaitForLine("Control function sees lockdown event"));
    EXPECT_TRUE(running->WaitForLine("callback shutdown"));
    EXPECT_TRUE(running->WaitForLine("lockdown=1"));
    EXPECT_TRUE(running->WaitForLine("exit"));
    ASSERT_TRUE(running->Wait());
    // If the child had reset the event, it would read unset here.
    ASSERT_TRUE(lockdown->IsSignalled()) << "a process that only saw the lockdown lifted it";

    // A start under lockdown learns it at once, and does not lift it either.
    auto starting = Child::Helper({"process-control", kIdentity, kLockdown, "1"});
    ASSERT_TRUE(starting);
    EXPECT_TRUE(starting->WaitForLine("The lockdown event is signaled - we're under lockdown!"));
    EXPECT_TRUE(starting->WaitForLine("initialize=1 first=1 lockdown=1"));
    // Its listener sees the lockdown at once as well.
    EXPECT_TRUE(starting->WaitForLine("callback shutdown"));
    EXPECT_TRUE(starting->WaitForLine("exit"));
    ASSERT_TRUE(starting->Wait());
    const Lines& lines = starting->Lines();
    // The starting child must log no reset of the lockdown event.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Reset global lockdown event"), 0);
    EXPECT_TRUE(lockdown->IsSignalled());
}

// The second SetCallbacks is ignored: one listener entry is logged, and only the first set of
// counters moves.
TEST_F(ProcessControlTest, SecondSetCallbacksKeepsTheFirstCallbacksAndThread) {
    LogCapture log;
    ProcessControl control(kLockdown, kIdentity, true);
    ASSERT_TRUE(control.Initialize());
    Calls first;
    Calls second;
    first.Register(control);
    second.Register(control);
    auto activate = open(kActivateEvent);
    ASSERT_TRUE(activate);
    activate->Set();
    ASSERT_TRUE(WaitUntil([&] { return first.activation == 1; }));
    // This gives any callbacks from the second registration time to show up before the check.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(second.activation, 0);
    EXPECT_EQ(log.Count("Entering control function"), 1u);
}

TEST_F(ProcessControlTest, DestroyingWhileListeningEndsTheListenerWithoutCallbacks) {
    LogCapture log;
    Calls calls;
    {
        ProcessControl control(kLockdown, kIdentity, true);
        ASSERT_TRUE(control.Initialize());
        calls.Register(control);
        // Waiting until the listener is inside its loop means the destructor runs while it waits.
        ASSERT_TRUE(WaitUntil([&] { return log.Contains("Entering control function"); }));
    }
    // Destruction wakes the listener through its own shutdown event, whose log line differs from
    // the remote shutdown's, and no callback runs.
    EXPECT_EQ(log.Texts().back(), "Control function sees shutdown event");
    EXPECT_EQ(calls.shutdown + calls.activation + calls.removal, 0);
}

TEST_F(ProcessControlTest, CallbackThatThrowsDoesNotEndTheListener) {
    LogCapture log;
    ProcessControl control(kLockdown, kIdentity, true);
    ASSERT_TRUE(control.Initialize());
    std::atomic<int> activations{0};
    // The shutdown and removal callbacks are left empty.
    control.SetCallbacks({}, [&] {
        // The callback throws only on the first activation.
        if (++activations == 1) throw std::runtime_error("boom");
    }, {});
    auto activate = open(kActivateEvent);
    ASSERT_TRUE(activate);
    activate->Set();
    // The exception is caught and logged with its message. The listener keeps going, as the second
    // set reaching a count of 2 shows.
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("Control function: callback failed: boom"); }));
    activate->Set();
    ASSERT_TRUE(WaitUntil([&] { return activations == 2; }));
}

// Where an event cannot be created, Initialize says so, and the listener
// waits on the events that exist without failing waits in a loop.
TEST_F(ProcessControlTest, EventsThatCannotBeCreatedFailInitializeAndAreLeftOutOfTheWait) {
    // Longest identity whose shutdown event still fits an object name; its
    // removal event then does not.
    const std::size_t prefix = quor::platform::EventObjectName("Local\\x").size() - 2;
    const std::size_t fits = NAME_MAX - prefix - std::string("_shutdown").size();
    // 300 characters make the lockdown name, or every event named from the identity, too long.
    const std::string tooLong(300, 'n');
    const struct {
        const char* what;
        std::string lockdown;
        std::string identity;
        bool first;
        std::vector<std::string> present;
    } cases[] = {
        {"lockdown", "Global\\" + tooLong, kIdentity, false, {}},
        {"instance", kLockdown, tooLong, false, {kLockdownEvent}},
        {"removal", kLockdown, std::string(fits, 'i'), true,
         {kLockdownEvent, "Local\\" + std::string(fits, 'i') + "_activate",
          "Local\\" + std::string(fits, 'i') + "_shutdown"}},
    };
    // Cases: a bad lockdown name creates nothing and is not first. A bad identity leaves only the
    // lockdown event and is not first. The long identity is first and lacks only the removal
    // event.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Calls calls;
        {
            ProcessControl control(c.lockdown, c.identity, true);
            EXPECT_FALSE(control.Initialize());
            EXPECT_EQ(control.IsFirstInstance(), c.first);
            EXPECT_EQ(ns_.Objects().size(), c.present.size());
            calls.Register(control);
            // The events that exist still work.
            if (c.present.size() > 1) {
                auto activate = open(c.present[1]);
                ASSERT_TRUE(activate);
                activate->Set();
                ASSERT_TRUE(WaitUntil([&] { return calls.activation == 1; }));
            }
            std::this_thread::sleep_for(200ms);
            // No error-level lines: a listener that waited on a missing event and failed over and
            // over would log errors.
            for (const auto& line : log.Lines()) EXPECT_LT(line.level, spdlog::level::err) << line.text;
        }
        // Each case enters the listener once and ends with the shutdown seen on destruction.
        EXPECT_EQ(log.Count("Entering control function"), 1u);
        EXPECT_EQ(log.Texts().back(), "Control function sees shutdown event");
    }
}

TEST_F(ProcessControlTest, CloseHandlesOnDestructionDecidesWhetherTheIdentityOutlivesTheObject) {
    // With false, destruction leaves the handles open, so the identity stays taken and `later` is
    // not first.
    for (const bool close : {true, false}) {
        // A new namespace for each pass stops the objects left by one pass from reaching the
        // other.
        EventNamespace ns;  // a fresh identity space for each case
        {
            ProcessControl control(kLockdown, kIdentity, close);
            ASSERT_TRUE(control.Initialize());
            ASSERT_TRUE(control.IsFirstInstance());
        }
        ProcessControl later(kLockdown, kIdentity, true);
        ASSERT_TRUE(later.Initialize());
        EXPECT_EQ(later.IsFirstInstance(), close) << "close handles: " << close;
    }
}

}  // namespace
}  // namespace quor_platform_test
