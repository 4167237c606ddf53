// Observables hold their observers weakly, call them outside their lock and
// in name order, and keep going past an observer that throws; a wrapper is
// never reached once it has begun to go away.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ipc_test_support.h"
#include "quor/ipc/observer.h"

namespace {

using quor::ipc::LambdaObserver;
using quor::ipc::Observable;
using quor::ipc::Observer;
using quor::ipc::ObserverWrapper;
using namespace ipctest;

// Exposes the notification entry points that derived classes use.
class TestObservable : public Observable {
public:
    using Observable::Log;
    using Observable::Notify;

    // Notify hands each living observer to the lambda as a strong reference. The tests read their
    // results right after open returns.
    void open(const std::string& name) {
        Notify([&](std::string_view, std::shared_ptr<Observer> observer) { observer->OnOpen(name); });
    }
};

// An observer whose OnOpen runs a function and records that it ran.
std::shared_ptr<LambdaObserver> onOpen(std::function<void()> action) {
    // The slots are, in order, open, received, sent, close and log. Only the open slot does
    // anything; the others are empty lambdas rather than null, so they never throw.
    return std::make_shared<LambdaObserver>(
        [action](std::string_view) { action(); }, [](std::string_view, const Bytes&) {},
        [](std::string_view) {}, [](std::string_view) {}, [](std::string_view, Level, const std::string&) {});
}

// Observers that append their own name to a shared list when opened.
struct CallLog {
    // The lock lets concurrent notifications add calls without racing on the vector.
    std::mutex mutex;
    std::vector<std::string> calls;
    void add(const std::string& who) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(who);
    }
    std::shared_ptr<LambdaObserver> observer(const std::string& who) {
        // Captures this, so the CallLog must outlive every call of the observers it hands out.
        return onOpen([this, who] { add(who); });
    }
};

TEST(Observable, RegistrationKeepsTheFirstLivingObserverAndReplacesDeadOnes) {
    TestObservable observable;
    CallLog log;
    auto first = log.observer("first");
    auto second = log.observer("second");

    // An empty name is refused.
    EXPECT_FALSE(observable.AddObserver("", first));
    EXPECT_TRUE(observable.AddObserver("name", first));
    // A second observer under a name whose observer is still alive is refused, and the first one
    // stays.
    EXPECT_FALSE(observable.AddObserver("name", second));
    observable.open("x");
    EXPECT_EQ(log.calls, std::vector<std::string>{"first"});

    first.reset();  // the entry stays, dead, and is skipped
    observable.open("x");
    EXPECT_EQ(log.calls.size(), 1u);
    // Once the registered observer has died, the same name may be taken again, replacing the dead
    // entry.
    EXPECT_TRUE(observable.AddObserver("name", second));
    observable.open("x");
    EXPECT_EQ(log.calls, (std::vector<std::string>{"first", "second"}));

    // RemoveObserver returns false for an unknown or empty name and for a name already removed.
    EXPECT_FALSE(observable.RemoveObserver("unknown"));
    EXPECT_FALSE(observable.RemoveObserver(""));
    second.reset();
    EXPECT_TRUE(observable.RemoveObserver("name"));  // a dead entry counts
    EXPECT_FALSE(observable.RemoveObserver("name"));
}

TEST(Observable, CallsObserversInUnsignedByteOrderOfTheirNames) {
    TestObservable observable;
    CallLog log;
    std::vector<std::shared_ptr<LambdaObserver>> keep;
    // The expected order compares names as unsigned bytes. "A" (0x41) and "B" (0x42) come before
    // "a" (0x61), and "a\x01" comes before "ab" because 0x01 < 0x62. "\xC3\xA9" comes last because
    // 0xC3 is above every ASCII byte; a signed char comparison would put it first.
    for (const std::string name : {"b", "\xC3\xA9", "ab", "a", "B", "A", "a\x01"}) {
        keep.push_back(log.observer(name));
        ASSERT_TRUE(observable.AddObserver(name, keep.back()));
    }
    observable.open("x");
    EXPECT_EQ(log.calls, (std::vector<std::string>{"A", "B", "a", "a\x01", "ab", "b", "\xC3\xA9"}));
}

TEST(Observable, ObserversMayChangeTheSetFromInsideACallback) {
    TestObservable observable;
    CallLog log;
    auto late = log.observer("late");
    std::shared_ptr<LambdaObserver> victim = log.observer("victim");
    // "a" runs first: it registers "late" (which sorts before "victim") and
    // drops the only strong reference to "victim" before its turn.
    auto first = onOpen([&] {
        log.add("a");
        observable.AddObserver("b-late", late);
        victim.reset();
        observable.RemoveObserver("a");  // removing itself is fine too
    });
    ASSERT_TRUE(observable.AddObserver("a", first));
    ASSERT_TRUE(observable.AddObserver("c-victim", victim));

    // Only "a" ran in the first round. "b-late", registered during the round, is not called in it,
    // and the victim dropped before its turn is skipped, so an observer is only held strongly when
    // its turn comes.
    observable.open("x");
    EXPECT_EQ(log.calls, std::vector<std::string>{"a"});
    // In the second round "a" is gone and "late" runs, while the dead victim is still skipped.
    observable.open("x");
    EXPECT_EQ(log.calls, (std::vector<std::string>{"a", "late"}));
}

TEST(Observable, AnObserverThatThrowsIsLoggedAndTheOthersStillRun) {
    LogCapture capture;
    TestObservable observable;
    CallLog log;
    auto throwsStd = onOpen([] { throw std::runtime_error("broken handler"); });
    auto throwsOther = onOpen([] { throw 42; });
    // A LambdaObserver with an empty slot throws std::bad_function_call.
    auto emptySlot = std::make_shared<LambdaObserver>(nullptr, nullptr, nullptr, nullptr, nullptr);
    auto last = log.observer("last");
    ASSERT_TRUE(observable.AddObserver("1-std", throwsStd));
    ASSERT_TRUE(observable.AddObserver("2-other", throwsOther));
    ASSERT_TRUE(observable.AddObserver("3-empty", emptySlot));
    ASSERT_TRUE(observable.AddObserver("4-last", last));

    // Each observer's exception is caught and logged under its name: a std::exception with its
    // what() text, anything else as an unknown exception. The prefixes 1- to 4- order the throwers
    // before "last", which still runs.
    EXPECT_NO_THROW(observable.open("x"));
    EXPECT_EQ(log.calls, std::vector<std::string>{"last"});
    EXPECT_TRUE(capture.contains("1-std threw: broken handler"));
    EXPECT_TRUE(capture.contains("2-other threw an unknown exception"));
    EXPECT_TRUE(capture.contains("3-empty threw: bad_function_call"));
}

TEST(Observable, LogReachesEveryLivingObserverWithNameLevelAndText) {
    TestObservable observable;
    auto a = std::make_shared<Recorder>();
    auto b = std::make_shared<Recorder>();
    auto gone = std::make_shared<Recorder>();
    ASSERT_TRUE(observable.AddObserver("a", a));
    ASSERT_TRUE(observable.AddObserver("b", b));
    ASSERT_TRUE(observable.AddObserver("c", gone));
    gone.reset();

    // The name passed to Log is the connection's, not the observer's, and "%s" reaches the
    // observers as plain text. The dead observer "c" is skipped.
    observable.Log("conn-1", Level::Warning, "text with %s inside");
    for (const auto& recorder : {a, b}) {
        const std::vector<Event> lines = recorder->of(Event::Kind::Log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].name, "conn-1");
        EXPECT_EQ(lines[0].level, Level::Warning);
        EXPECT_EQ(lines[0].text, "text with %s inside");
    }
}

// ---------------------------------------------------------------------------

// What a wrapper saw, kept outside it so that it can be read after the
// wrapper is gone.
struct Seen {
    // These are atomics because, in the threaded test, the io thread counts while the owner thread
    // destroys the wrapper.
    std::atomic<int> opens{0};
    std::atomic<int> received{0};
    std::atomic<int> sent{0};
    std::atomic<int> closes{0};
    std::atomic<int> logs{0};
    // Set only after StopEvents has returned in the destructor.
    std::atomic<bool> destroyed{false};
    // Counts events that reach the wrapper after destroyed was set. Every test expects zero.
    std::atomic<int> afterDestruction{0};
};

class CountingWrapper : public ObserverWrapper {
public:
    explicit CountingWrapper(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    ~CountingWrapper() override {
        // StopEvents runs before destroyed is set, so any event delivered after it would be caught
        // by afterDestruction.
        StopEvents();
        seen_->destroyed = true;
    }

    void OnOpen(std::string_view) override { note(seen_->opens); }
    void OnMessageReceived(std::string_view, const Bytes&) override {
        note(seen_->received);
        // Tests use this hook to block inside a delivery or to delete the wrapper from within it.
        if (onReceived) onReceived();
    }
    void OnMessageSent(std::string_view) override { note(seen_->sent); }
    void OnClose(std::string_view) override { note(seen_->closes); }
    void OnLog(std::string_view, Level, const std::string&) override { note(seen_->logs); }

    std::function<void()> onReceived;

private:
    void note(std::atomic<int>& counter) {
        if (seen_->destroyed) ++seen_->afterDestruction;
        ++counter;
    }
    std::shared_ptr<Seen> seen_;
};

void notifyAll(TestObservable& observable) {
    // Delivers each of the five event kinds once to every observer in one round, so a test can see
    // which kinds still reach a wrapper.
    observable.Notify([](std::string_view, std::shared_ptr<Observer> o) {
        o->OnOpen("id");
        o->OnMessageReceived("id", Bytes{1});
        o->OnMessageSent("id");
        o->OnClose("id");
        o->OnLog("id", Level::Info, "line");
    });
}

TEST(ObserverWrapper, DeliversEveryEventToTheDerivedClassAndSubscribesOncePerName) {
    TestObservable observable;
    auto seen = std::make_shared<Seen>();
    CountingWrapper wrapper(seen);
    // The wrapper subscribes itself under a name. A name it already holds and the empty name are
    // refused.
    EXPECT_TRUE(wrapper.Subscribe("window", observable));
    EXPECT_FALSE(wrapper.Subscribe("window", observable));
    EXPECT_FALSE(wrapper.Subscribe("", observable));

    notifyAll(observable);
    EXPECT_EQ(seen->opens, 1);
    EXPECT_EQ(seen->received, 1);
    EXPECT_EQ(seen->sent, 1);
    EXPECT_EQ(seen->closes, 1);
    EXPECT_EQ(seen->logs, 1);
}

TEST(ObserverWrapper, ADestroyedWrapperIsSkippedAndItsNameCanBeTakenAgain) {
    TestObservable observable;
    auto seen = std::make_shared<Seen>();
    {
        CountingWrapper wrapper(seen);
        ASSERT_TRUE(wrapper.Subscribe("window", observable));
    }
    // Destroying the wrapper ended its subscription, so nothing reaches it, and a new wrapper may
    // take the same name.
    notifyAll(observable);
    EXPECT_EQ(seen->opens, 0);

    auto next = std::make_shared<Seen>();
    CountingWrapper again(next);
    EXPECT_TRUE(again.Subscribe("window", observable));
    notifyAll(observable);
    EXPECT_EQ(next->opens, 1);
}

TEST(ObserverWrapper, AReferenceHeldPastTheWrappersDestructionNoLongerReachesIt) {
    TestObservable observable;
    auto seen = std::make_shared<Seen>();
    std::shared_ptr<Observer> retained;
    {
        CountingWrapper wrapper(seen);
        ASSERT_TRUE(wrapper.Subscribe("window", observable));
        // A notification takes a strong reference to the wrapper's observer;
        // this one keeps it beyond the wrapper's life.
        observable.Notify([&](std::string_view, std::shared_ptr<Observer> o) { retained = std::move(o); });
    }
    // The retained reference outlived the wrapper, yet calls through it reach no counter at all,
    // not even the one counting calls after destruction.
    ASSERT_TRUE(retained);
    retained->OnOpen("id");
    retained->OnMessageReceived("id", Bytes{1});
    retained->OnMessageSent("id");
    retained->OnClose("id");
    retained->OnLog("id", Level::Info, "line");
    EXPECT_EQ(seen->afterDestruction, 0);
    EXPECT_EQ(seen->opens + seen->received + seen->sent + seen->closes + seen->logs, 0);
}

TEST(ObserverWrapper, DestructionOnAnotherThreadWaitsForTheEventBeingDelivered) {
    TestObservable observable;
    auto seen = std::make_shared<Seen>();
    auto wrapper = std::make_unique<CountingWrapper>(seen);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> handlerDone{false};
    // The handler signals entry and then blocks until release. The destructor on the owner thread
    // therefore starts while a delivery is inside the wrapper.
    wrapper->onReceived = [&] {
        entered.set_value();
        released.wait();
        handlerDone = true;
    };
    ASSERT_TRUE(wrapper->Subscribe("window", observable));

    std::thread io([&] {
        observable.Notify([](std::string_view, std::shared_ptr<Observer> o) { o->OnMessageReceived("id", Bytes{1}); });
    });
    entered.get_future().wait();

    std::atomic<bool> destructorReturned{false};
    std::thread owner([&] {
        wrapper.reset();
        destructorReturned = true;
    });
    // The handler is still inside: the destructor must not finish meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After 100 ms the destructor has not returned and destroyed is still false, showing that
    // StopEvents waits while the handler runs.
    EXPECT_FALSE(destructorReturned);
    EXPECT_FALSE(seen->destroyed);

    // Releasing the handler lets the delivery finish, and then the destructor completes.
    release.set_value();
    owner.join();
    io.join();
    EXPECT_TRUE(handlerDone);
    EXPECT_TRUE(destructorReturned);
    EXPECT_EQ(seen->afterDestruction, 0);
}

TEST(ObserverWrapper, AWrapperMayDestroyItselfFromInsideItsOwnHandler) {
    TestObservable observable;
    auto seen = std::make_shared<Seen>();
    auto* wrapper = new CountingWrapper(seen);
    // The wrapper deletes itself during OnMessageReceived, the second event of notifyAll's round.
    wrapper->onReceived = [wrapper] { delete wrapper; };
    ASSERT_TRUE(wrapper->Subscribe("window", observable));

    notifyAll(observable);  // the later events of the same round find it gone
    // The rest of that round finds the wrapper gone: sent, close and log never reach it.
    EXPECT_TRUE(seen->destroyed);
    EXPECT_EQ(seen->received, 1);
    EXPECT_EQ(seen->sent + seen->closes + seen->logs, 0);
    EXPECT_EQ(seen->afterDestruction, 0);
}

}  // namespace
