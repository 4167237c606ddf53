/*
 * Tests the reader-writer lock guards, ReferenceCounter and thread naming from utils/threading.
 * Contender starts a thread in its constructor that takes the given guard and raises a flag once
 * it holds it. Its destructor joins that thread, so each test can check whether a second party got
 * in while the test's own guard is held, then release it and wait. The ReferenceCounter tests
 * follow the count through acquire, copies of holders and a manual decrement. The naming cases
 * each run on a fresh thread so no name carries over between cases.
 */
#include "utils/threading.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "wait.h"

namespace {

using namespace std::chrono_literals;
using quor_utils_test::waitUntil;
using utils::threading::ReaderLockGuard;
using utils::threading::RWLock;
using utils::threading::WriterLockGuard;

class Guarded : public RWLock {};

// Takes the lock with Guard on another thread and reports when it has it.
template <class Guard>
class Contender {
public:
    // The thread captures this and writes acquired_, which is safe to touch only because acquired_
    // is declared, and so constructed, before thread_ starts.
    explicit Contender(const RWLock& lock)
        : thread_([this, &lock] {
              Guard guard(lock);
              acquired_ = true;
          }) {}
    // Joining here means a Contender that never gets the lock blocks the end of its scope, so each
    // test releases its own guard before that.
    ~Contender() { thread_.join(); }
    bool acquired() const { return acquired_; }

private:
    std::atomic<bool> acquired_{false};
    std::thread thread_;
};

TEST(RWLock, ReadersShareAndAWriterIsAlone) {
    const Guarded lock;  // guards work on const objects (const member functions)
    {
        // optional lets the test drop its guard mid-scope with reset().
        std::optional<ReaderLockGuard> reader(std::in_place, lock);
        {
            Contender<ReaderLockGuard> otherReader(lock);
            EXPECT_TRUE(waitUntil([&] { return otherReader.acquired(); })) << "readers do not share";
        }
        Contender<WriterLockGuard> writer(lock);
        // The fixed 50 ms pause gives a faulty lock time to let the writer in; it can reveal a
        // failure but not prove exclusion.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(writer.acquired()) << "a writer got in beside a reader";
        reader.reset();
        EXPECT_TRUE(waitUntil([&] { return writer.acquired(); }));
    }
    {
        std::optional<WriterLockGuard> writer(std::in_place, lock);
        Contender<ReaderLockGuard> reader(lock);
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(reader.acquired()) << "a reader got in beside a writer";
        writer.reset();
        EXPECT_TRUE(waitUntil([&] { return reader.acquired(); }));
    }
}

TEST(ReferenceCounter, CountsHoldersAndRefusesToGoBelowZero) {
    utils::threading::ReferenceCounter counter;
    try {
        // Decrement at zero must throw out_of_range and leave the count at zero.
        counter.decrement();
        FAIL() << "decrement at zero did not throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Attempt to decrement past zero.");
    }
    EXPECT_EQ(counter.count(), 0);

    auto a = counter.acquire();
    auto b = counter.acquire();
    auto c = counter.acquire();
    EXPECT_EQ(counter.count(), 3);
    a.reset();
    // A copy keeps the count after its original is reset: 3, then 2 after a, still 2 after b while
    // the copy lives, then 1.
    auto copyOfB = b;
    b.reset();
    EXPECT_EQ(counter.count(), 2) << "a copy of a holder must keep its count";
    copyOfB.reset();
    EXPECT_EQ(counter.count(), 1);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each take and drop a holder 1000 times; with only c still held the count
        // must be back to 1, so no update was lost.
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) auto holder = counter.acquire();
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter.count(), 1);
}

TEST(ReferenceCounter, AHolderEndsQuietlyWhenItsCountWasTakenByHand) {
    utils::threading::ReferenceCounter counter;
    auto holder = counter.acquire();
    // Taking the holder's count away by hand leaves its release nothing to decrement; reset must
    // then end quietly instead of throwing.
    counter.decrement();
    ASSERT_EQ(counter.count(), 0);
    holder.reset();  // would throw out of the destructor and end the process
    EXPECT_EQ(counter.count(), 0);
    auto next = counter.acquire();
    EXPECT_EQ(counter.count(), 1) << "the counter must still count after that";
}

std::string kernelName() {
    char name[64] = {};
    // Reads the name the kernel keeps for the thread, to compare with the longer name kept by
    // currentThreadName.
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(ThreadName, KeepsTheFullNameAndGivesTheKernelAPrefix) {
    struct Case {
        std::string given;
        std::string kept;
        std::string kernel;
    };
    // The kernel copy is a prefix of whole characters: 15 bytes for the ASCII name, 14 for seven
    // two-byte characters; a trailing incomplete sequence leaves both names empty.
    const std::vector<Case> cases = {
        {"Process Control", "Process Control", "Process Control"},
        {"(Periodic Timer) System Tray Icon Upkeep", "(Periodic Timer) System Tray Icon Upkeep", "(Periodic Timer"},
        // 18 bytes of two-byte characters: the kernel gets 7 whole ones.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"broken \xC3", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string kept;
        std::string kernel;
        std::thread([&] {
            // Naming the thread first shows that an invalid or empty name replaces the earlier one
            // rather than leaving it in place.
            utils::threading::setCurrentThreadName("previous name");
            utils::threading::setCurrentThreadName(c.given);
            kept = utils::threading::currentThreadName();
            kernel = kernelName();
        }).join();
        EXPECT_EQ(kept, c.kept) << c.given;
        EXPECT_EQ(kernel, c.kernel) << c.given;
    }
    std::string unnamed = "x";
    // A thread that was never named reports an empty name.
    std::thread([&] { unnamed = utils::threading::currentThreadName(); }).join();
    EXPECT_EQ(unnamed, "");
}

}  // namespace
