#pragma once

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "quor/util/non_copyable.h"

namespace quor::util {

// Base and holder of a process-wide heap instance that one owner creates and
// tears down (the configuration, the feature-flag store, the tray icon):
//
//   class features : public singleton<features> { ... };
//   singleton<features>::create_instance();
//   if (auto* store = singleton<features>::instance()) ...
//   singleton<features>::destroy_instance();
//
// Creation constructs the instance, publishes it and then runs its initialise
// hook once; teardown runs the de-initialise hook once (only when the instance
// was initialised) and deletes the instance. instance() hands out a plain
// pointer, null before creation and after teardown: callers check for null
// and must not keep the pointer past the teardown.
//
// A second creation while an instance exists throws instead of replacing it:
// replacing would delete an object that other threads may still be using and
// would skip its de-initialise hook.
template <class T>
class singleton : public non_copyable {
public:
    virtual ~singleton() = default;

    // Makes the one instance from `args`, publishes it and initialises it.
    // Throws std::runtime_error("SharedSingleton instance already created.")
    // when an instance exists or another thread is creating one; no second
    // object is constructed then. An exception from T's constructor leaves
    // the holder empty; one from the initialise hook leaves the instance
    // published but not initialised.
    template <class... Args>
    static T* create_instance(Args&&... args) {
        {
            std::lock_guard lock(mutex_);
            if (instance_.load() != nullptr || busy_) throw std::runtime_error("SharedSingleton instance already created.");
            busy_ = true;
        }
        T* made = nullptr;
        try {
            made = new T(std::forward<Args>(args)...);
        } catch (...) {
            std::lock_guard lock(mutex_);
            busy_ = false;
            throw;
        }
        {
            std::lock_guard lock(mutex_);
            instance_.store(made);
            busy_ = false;
        }
        made->initialize_once();
        return made;
    }

    // The instance, or null before creation and after teardown.
    static T* instance() { return instance_.load(); }

    // Runs the de-initialise hook (once, and only when the initialise hook
    // ran), unpublishes the instance and deletes it. Without an instance, or
    // while another thread is tearing it down, it does nothing. The instance
    // is still reachable through instance() while its hook runs.
    static void destroy_instance() {
        T* current = nullptr;
        {
            std::lock_guard lock(mutex_);
            current = instance_.load();
            if (current == nullptr || busy_) return;
            busy_ = true;
        }
        try {
            current->deinitialize_once();
        } catch (...) {
            finish_teardown(current);
            throw;
        }
        finish_teardown(current);
    }

    // Runs the initialise hook when it has not run yet. The holder calls it
    // right after creation.
    void initialize_once() {
        if (initialized_) return;
        initialize();
        initialized_ = true;
    }

    // Runs the de-initialise hook once, when the initialise hook ran.
    void deinitialize_once() {
        if (!initialized_ || deinitialized_) return;
        deinitialized_ = true;
        deinitialize();
    }

    bool is_initialized() const { return initialized_; }

protected:
    singleton() = default;

    // Hooks for the derived class; both do nothing unless it overrides them.
    virtual void initialize() {}
    virtual void deinitialize() {}

private:
    static void finish_teardown(T* current) {
        {
            std::lock_guard lock(mutex_);
            instance_.store(nullptr);
            busy_ = false;
        }
        delete current;
    }

    static inline std::mutex mutex_;
    static inline std::atomic<T*> instance_{nullptr};
    static inline bool busy_ = false;  // a creation or teardown is under way

    bool initialized_ = false;
    bool deinitialized_ = false;
};

}  // namespace quor::util
