#include "quor/util/singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using quor::util::singleton;

static_assert(!std::is_copy_constructible_v<singleton<int>> && !std::is_copy_assignable_v<singleton<int>>);

// What happened to the Recorder instances, in order.
std::vector<std::string> journal;

// A singleton that journals its life and checks, inside each hook, whether
// the holder hands it out at that moment.
template <int Tag>
class Recorder : public singleton<Recorder<Tag>> {
public:
    static inline bool throwInConstructor = false;
    static inline bool throwInInitialize = false;

    explicit Recorder(std::string name) : name_(std::move(name)) {
        if (throwInConstructor) throw std::invalid_argument("constructor refused");
        journal.push_back("construct " + name_);
    }
    ~Recorder() override { journal.push_back("destroy " + name_); }

    const std::string& name() const { return name_; }

protected:
    void initialize() override {
        journal.push_back(std::string("initialize, published: ") + (published() ? "yes" : "no"));
        if (throwInInitialize) throw std::runtime_error("initialize refused");
    }
    void deinitialize() override {
        journal.push_back(std::string("deinitialize, published: ") + (published() ? "yes" : "no"));
    }

private:
    bool published() const { return singleton<Recorder>::instance() == this; }

    std::string name_;
};

std::vector<std::string> take() {
    return std::exchange(journal, {});
}

// Each test uses its own Recorder type and leaves no instance behind.
template <class T>
struct Cleanup {
    ~Cleanup() {
        singleton<T>::destroy_instance();
        T::throwInConstructor = false;
        T::throwInInitialize = false;
        journal.clear();
    }
};

TEST(Singleton, CreationPublishesThenInitialisesAndTeardownReversesIt) {
    using T = Recorder<1>;
    Cleanup<T> cleanup;
    EXPECT_EQ(singleton<T>::instance(), nullptr);

    T* made = singleton<T>::create_instance("configuration");
    EXPECT_EQ(singleton<T>::instance(), made);
    EXPECT_TRUE(made->is_initialized());
    EXPECT_EQ(take(), (std::vector<std::string>{"construct configuration", "initialize, published: yes"}));

    singleton<T>::destroy_instance();
    // The hook runs while the instance is still reachable, then it is deleted.
    EXPECT_EQ(take(), (std::vector<std::string>{"deinitialize, published: yes", "destroy configuration"}));
    EXPECT_EQ(singleton<T>::instance(), nullptr);

    // Teardown again, or with nothing created, does nothing.
    singleton<T>::destroy_instance();
    EXPECT_TRUE(take().empty());

    // A new instance after teardown is initialised anew.
    singleton<T>::create_instance("again");
    EXPECT_EQ(take(), (std::vector<std::string>{"construct again", "initialize, published: yes"}));
}

TEST(Singleton, SecondCreationThrowsAndKeepsTheFirstInstance) {
    using T = Recorder<2>;
    Cleanup<T> cleanup;
    T* first = singleton<T>::create_instance("first");
    take();

    try {
        singleton<T>::create_instance("second");
        FAIL() << "a second creation did not throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SharedSingleton instance already created.");
    }
    // Nothing was built, replaced or deleted: a pointer taken before stays good.
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(singleton<T>::instance(), first);
    EXPECT_EQ(first->name(), "first");

    singleton<T>::destroy_instance();
    EXPECT_EQ(take(), (std::vector<std::string>{"deinitialize, published: yes", "destroy first"}));
}

TEST(Singleton, FailuresDuringCreation) {
    {
        // The constructor throws: the holder stays empty and usable.
        using T = Recorder<3>;
        Cleanup<T> cleanup;
        T::throwInConstructor = true;
        EXPECT_THROW(singleton<T>::create_instance("broken"), std::invalid_argument);
        EXPECT_EQ(singleton<T>::instance(), nullptr);
        T::throwInConstructor = false;
        EXPECT_NE(singleton<T>::create_instance("fine"), nullptr);
    }
    {
        // The initialise hook throws: published but not initialised, so the
        // teardown deletes it without the de-initialise hook.
        using T = Recorder<4>;
        Cleanup<T> cleanup;
        T::throwInInitialize = true;
        EXPECT_THROW(singleton<T>::create_instance("half"), std::runtime_error);
        ASSERT_NE(singleton<T>::instance(), nullptr);
        EXPECT_FALSE(singleton<T>::instance()->is_initialized());
        take();
        singleton<T>::destroy_instance();
        EXPECT_EQ(take(), std::vector<std::string>{"destroy half"});
        EXPECT_EQ(singleton<T>::instance(), nullptr);
    }
}

TEST(Singleton, HooksRunOnceWhenCalledAgain) {
    using T = Recorder<5>;
    Cleanup<T> cleanup;
    T* made = singleton<T>::create_instance("once");
    made->initialize_once();
    made->deinitialize_once();
    made->deinitialize_once();
    singleton<T>::destroy_instance();
    EXPECT_EQ(take(), (std::vector<std::string>{"construct once", "initialize, published: yes",
                                                   "deinitialize, published: yes", "destroy once"}));
}

// Several singletons torn down in a fixed order each go through their own
// hook and destructor before the next one starts.
TEST(Singleton, TeardownInAFixedOrder) {
    using A = Recorder<6>;
    using B = Recorder<7>;
    Cleanup<A> cleanupA;
    Cleanup<B> cleanupB;
    singleton<A>::create_instance("a");
    singleton<B>::create_instance("b");
    take();

    singleton<B>::destroy_instance();
    EXPECT_EQ(singleton<B>::instance(), nullptr);
    EXPECT_NE(singleton<A>::instance(), nullptr) << "tearing down one singleton touched another";
    singleton<A>::destroy_instance();
    EXPECT_EQ(take(), (std::vector<std::string>{"deinitialize, published: yes", "destroy b",
                                                "deinitialize, published: yes", "destroy a"}));
}

class Counted : public singleton<Counted> {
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

TEST(Singleton, RacingCreationsMakeExactlyOneInstance) {
    Counted::constructed = 0;  // from zero on every run, --gtest_repeat included
    Counted::initialized = 0;
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> refused{0};
    std::vector<Counted*> won(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            try {
                won[i] = singleton<Counted>::create_instance();
            } catch (const std::runtime_error&) {
                ++refused;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(Counted::constructed, 1);
    EXPECT_EQ(Counted::initialized, 1);
    EXPECT_EQ(refused, kThreads - 1);
    for (Counted* made : won) {
        if (made) {
            EXPECT_EQ(made, singleton<Counted>::instance());
        }
    }
    singleton<Counted>::destroy_instance();
}

}  // namespace
