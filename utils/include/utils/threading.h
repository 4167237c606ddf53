#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "utils/non_copyable.h"

namespace utils::threading {

// A reader/writer lock that classes inherit (or hold) to carry their own lock.
// Many readers or one writer; not recursive: a thread that holds it in either
// mode and asks for it again blocks for ever. Taken only through the guards.
class RWLock : public object_oriented::NonCopyable {
public:
    RWLock() = default;
    virtual ~RWLock() = default;

private:
    friend class RWLockGuard;
    mutable std::shared_mutex mutex_;
};

// Common base of the two guards.
class RWLockGuard {
public:
    virtual ~RWLockGuard() = default;

protected:
    explicit RWLockGuard(const RWLock& lock) : lock_(&lock) {}
    std::shared_mutex& mutex() const { return lock_->mutex_; }

private:
    const RWLock* lock_;
};

// Holds the lock shared for its whole lifetime.
class ReaderLockGuard : public RWLockGuard, public object_oriented::NonCopyable {
public:
    explicit ReaderLockGuard(const RWLock& lock) : RWLockGuard(lock) { mutex().lock_shared(); }
    ~ReaderLockGuard() override { mutex().unlock_shared(); }
};

// Holds the lock exclusively for its whole lifetime.
class WriterLockGuard : public RWLockGuard, public object_oriented::NonCopyable {
public:
    explicit WriterLockGuard(const RWLock& lock) : RWLockGuard(lock) { mutex().lock(); }
    ~WriterLockGuard() override { mutex().unlock(); }
};

class ReferenceHolder;

// Counts outstanding users; each ReferenceHolder made by acquire() counts one
// while it lives.
class ReferenceCounter : public object_oriented::NonCopyable {
public:
    ReferenceCounter() = default;
    virtual ~ReferenceCounter();

    void increment();
    // Throws std::out_of_range("Attempt to decrement past zero.") at zero.
    void decrement();
    std::shared_ptr<ReferenceHolder> acquire();
    std::int32_t count() const;

private:
    std::int32_t count_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
};

// Keeps one count of its counter, which must outlive it. Made only by
// ReferenceCounter::acquire. Its destructor gives the count back; when the
// counter is already at zero (decremented by hand), it leaves it there.
class ReferenceHolder : public object_oriented::NonCopyable {
public:
    virtual ~ReferenceHolder();

private:
    friend class ReferenceCounter;
    explicit ReferenceHolder(ReferenceCounter& counter);
    ReferenceCounter* counter_;
};

// Names the calling thread. The full name is kept for this thread (see
// currentThreadName); the kernel, which takes at most 15 bytes, gets the
// longest prefix that fits without cutting a character. A name that is not
// valid UTF-8 becomes the empty name.
void setCurrentThreadName(const std::string& name);

// The name last given to the calling thread by setCurrentThreadName; empty
// when it was never named.
const std::string& currentThreadName();

}  // namespace utils::threading
