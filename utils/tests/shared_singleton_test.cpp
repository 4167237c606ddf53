#include "utils/shared_singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "wait.h"

namespace {

using utils::object_oriented::SharedSingleton;

// What happened to the instances of one test type, in order.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> events;

    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

// A shared singleton that journals its life and checks, inside each hook,
// whether the holder hands it out at that moment.
template <int Tag>
class Recorder : public SharedSingleton<Recorder<Tag>> {
public:
    static inline Journal journal;
    static inline bool throwInConstructor = false;
    static inline bool throwInInitialize = false;

    Recorder(std::string name, int number) : name_(std::move(name)) {
        if (throwInConstructor) throw std::invalid_argument("constructor refused");
        journal.add("construct " + name_ + " " + std::to_string(number));
    }
    ~Recorder() override { journal.add("destroy " + name_); }

    const std::string& name() const { return name_; }

protected:
    void initialize() override {
        journal.add(std::string("initialize, published: ") + (published() ? "yes" : "no"));
        if (throwInInitialize) throw std::runtime_error("initialize refused");
    }
    void deinitialize() override {
        journal.add(std::string("deinitialize, published: ") + (published() ? "yes" : "no"));
    }

private:
    bool published() const { return SharedSingleton<Recorder>::instance().get() == this; }

    std::string name_;
};

// Each test uses its own Recorder type and leaves no instance behind.
template <class T>
class Holder {
public:
    Holder() { T::journal.take(); }
    ~Holder() {
        SharedSingleton<T>::destroyInstance();
        T::throwInConstructor = false;
        T::throwInInitialize = false;
    }
};

TEST(SharedSingleton, CreationPublishesThenInitialisesAndTeardownReversesIt) {
    using T = Recorder<1>;
    Holder<T> guard;
    EXPECT_EQ(SharedSingleton<T>::instance(), nullptr);

    auto made = SharedSingleton<T>::createInstance("controller", 7);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(SharedSingleton<T>::instance(), made);
    EXPECT_TRUE(made->isInitialized());
    EXPECT_EQ(T::journal.take(), (std::vector<std::string>{"construct controller 7", "initialize, published: yes"}));

    // Dropping our copy leaves the holder's reference.
    const std::weak_ptr<T> weak = made;
    made.reset();
    EXPECT_FALSE(weak.expired());

    SharedSingleton<T>::destroyInstance();
    EXPECT_EQ(T::journal.take(), (std::vector<std::string>{"deinitialize, published: yes", "destroy controller"}));
    EXPECT_EQ(SharedSingleton<T>::instance(), nullptr);
    EXPECT_TRUE(weak.expired());

    // Teardown again, or with nothing created, does nothing.
    SharedSingleton<T>::destroyInstance();
    EXPECT_TRUE(T::journal.take().empty());

    // After teardown a new instance can be created and is initialised anew.
    const auto again = SharedSingleton<T>::createInstance("second", 8);
    EXPECT_EQ(T::journal.take(), (std::vector<std::string>{"construct second 8", "initialize, published: yes"}));
    EXPECT_EQ(SharedSingleton<T>::instance()->name(), "second");
}

TEST(SharedSingleton, SecondCreationThrowsAndLeavesTheFirstInstanceAlone) {
    using T = Recorder<2>;
    Holder<T> guard;
    const auto first = SharedSingleton<T>::createInstance("first", 1);
    T::journal.take();

    try {
        SharedSingleton<T>::createInstance("second", 2);
        FAIL() << "a second creation did not throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SharedSingleton instance already created.");
    }
    // No second object was built, nothing was initialised again.
    EXPECT_TRUE(T::journal.take().empty());
    EXPECT_EQ(SharedSingleton<T>::instance(), first);
    EXPECT_EQ(first->name(), "first");

    // Teardown still runs the first instance's hook exactly once.
    SharedSingleton<T>::destroyInstance();
    EXPECT_EQ(T::journal.take(), std::vector<std::string>{"deinitialize, published: yes"});
}

TEST(SharedSingleton, TeardownDropsOnlyTheHoldersReference) {
    using T = Recorder<3>;
    Holder<T> guard;
    std::shared_ptr<T> user = SharedSingleton<T>::createInstance("shared", 3);
    const std::weak_ptr<T> weak = user;
    T::journal.take();

    SharedSingleton<T>::destroyInstance();
    // The hook ran and the holder is empty, but a user still keeps the object.
    EXPECT_EQ(T::journal.take(), std::vector<std::string>{"deinitialize, published: yes"});
    EXPECT_EQ(SharedSingleton<T>::instance(), nullptr);
    EXPECT_FALSE(weak.expired());

    // A new instance can already exist beside the old one that is still used.
    const auto next = SharedSingleton<T>::createInstance("next", 4);
    T::journal.take();
    EXPECT_NE(next, user);

    // The old object's hook does not run again when it finally goes away,
    // and tearing down the new one does not touch the old one.
    user->deinitializeOnce();
    user.reset();
    EXPECT_EQ(T::journal.take(), std::vector<std::string>{"destroy shared"});
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(SharedSingleton<T>::instance(), next);
}

TEST(SharedSingleton, FailuresDuringCreation) {
    {
        // The constructor throws: the holder stays empty and can be used later.
        using T = Recorder<4>;
        Holder<T> guard;
        T::throwInConstructor = true;
        EXPECT_THROW(SharedSingleton<T>::createInstance("broken", 0), std::invalid_argument);
        EXPECT_EQ(SharedSingleton<T>::instance(), nullptr);
        T::throwInConstructor = false;
        EXPECT_NE(SharedSingleton<T>::createInstance("fine", 1), nullptr);
    }
    {
        // The initialise hook throws: the instance is published but not
        // initialised, so teardown skips the de-initialise hook.
        using T = Recorder<5>;
        Holder<T> guard;
        T::throwInInitialize = true;
        EXPECT_THROW(SharedSingleton<T>::createInstance("half", 2), std::runtime_error);
        const auto half = SharedSingleton<T>::instance();
        ASSERT_NE(half, nullptr);
        EXPECT_FALSE(half->isInitialized());
        T::journal.take();
        SharedSingleton<T>::destroyInstance();
        EXPECT_TRUE(T::journal.take().empty()) << "de-initialise hook ran without initialise";
    }
}

// A type whose constructor creates its own singleton again, as a constructor
// that calls back into code using the holder might.
class SelfCreating : public SharedSingleton<SelfCreating> {
public:
    static inline std::string inner;
    SelfCreating() {
        try {
            SharedSingleton<SelfCreating>::createInstance();
        } catch (const std::runtime_error& error) {
            inner = error.what();
        }
    }
};

TEST(SharedSingleton, CreationFromInsideTheConstructorThrowsInsteadOfDeadlocking) {
    quor_utils_test::mustFinish("nested creation", [] { SharedSingleton<SelfCreating>::createInstance(); });
    EXPECT_EQ(SelfCreating::inner, "SharedSingleton instance already created.");
    EXPECT_NE(SharedSingleton<SelfCreating>::instance(), nullptr);
    SharedSingleton<SelfCreating>::destroyInstance();
}

class Counted : public SharedSingleton<Counted> {
public:
    static inline std::atomic<int> constructed{0};
    static inline std::atomic<int> initialized{0};
    Counted() {
        ++constructed;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // widen the race window
    }

protected:
    void initialize() override { ++initialized; }
};

TEST(SharedSingleton, RacingCreationsMakeExactlyOneInstance) {
    Counted::constructed = 0;  // from zero on every run, --gtest_repeat included
    Counted::initialized = 0;
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> refused{0};
    std::vector<std::shared_ptr<Counted>> won(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            try {
                won[i] = SharedSingleton<Counted>::createInstance();
            } catch (const std::runtime_error&) {
                ++refused;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(Counted::constructed, 1);
    EXPECT_EQ(Counted::initialized, 1);
    EXPECT_EQ(refused, kThreads - 1);
    int winners = 0;
    for (const auto& made : won) {
        if (!made) continue;
        ++winners;
        EXPECT_EQ(made, SharedSingleton<Counted>::instance());
    }
    EXPECT_EQ(winners, 1);
    SharedSingleton<Counted>::destroyInstance();
}

}  // namespace
