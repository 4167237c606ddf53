#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace utils::object_oriented {

// Base and holder of a process-wide instance that is shared: the holder keeps
// one std::shared_ptr, users take copies (or weak references) of it.
//
//   class Controller : public SharedSingleton<Controller> { ... };
//   SharedSingleton<Controller>::createInstance(type, config);
//   auto controller = SharedSingleton<Controller>::instance();   // may be empty
//   SharedSingleton<Controller>::destroyInstance();
//
// Creation constructs the instance, publishes it and then runs its
// initialise hook once; teardown runs the de-initialise hook once (only when
// the instance was initialised) and drops the holder's reference. The object
// itself goes away with its last owner; waiting for other owners to let go
// is the caller's business.
//
// Creating, tearing down and taking the instance are safe from any thread.
// The hooks run on the creating or tearing-down thread with no lock held, so
// they may use the holder themselves.
template <class T>
class SharedSingleton {
public:
    SharedSingleton(const SharedSingleton&) = delete;
    SharedSingleton& operator=(const SharedSingleton&) = delete;

    virtual ~SharedSingleton() = default;

    // Makes the one instance from `args`, publishes it and initialises it.
    // Throws std::runtime_error("SharedSingleton instance already created.")
    // when an instance exists or another thread is creating one; the existing
    // instance is left alone and no second object is constructed. An
    // exception from T's constructor leaves the holder empty; one from the
    // initialise hook leaves the instance published but not initialised.
    template <class... Args>
    static std::shared_ptr<T> createInstance(Args&&... args) {
        {
            std::lock_guard lock(holderMutex());
            if (holder() || creating()) throw std::runtime_error("SharedSingleton instance already created.");
            creating() = true;
        }
        std::shared_ptr<T> made;
        try {
            made = std::make_shared<T>(std::forward<Args>(args)...);
        } catch (...) {
            std::lock_guard lock(holderMutex());
            creating() = false;
            throw;
        }
        {
            std::lock_guard lock(holderMutex());
            holder() = made;
            creating() = false;
        }
        made->initializeOnce();
        return made;
    }

    // A copy of the holder's reference; empty before creation and after
    // teardown.
    static std::shared_ptr<T> instance() {
        std::lock_guard lock(holderMutex());
        return holder();
    }

    // Runs the de-initialise hook (once, and only when the initialise hook
    // ran) and drops the holder's reference. Without an instance it does
    // nothing. The instance stays reachable through instance() while its hook
    // runs.
    static void destroyInstance() {
        std::shared_ptr<T> current = instance();
        if (!current) return;
        current->deinitializeOnce();
        std::lock_guard lock(holderMutex());
        if (holder() == current) holder().reset();
    }

    // Runs the initialise hook when it has not run yet. The holder calls it
    // right after creation.
    void initializeOnce() {
        if (initialized_) return;
        initialize();
        initialized_ = true;
    }

    // Runs the de-initialise hook once, when the initialise hook ran.
    void deinitializeOnce() {
        if (!initialized_ || deinitialized_.exchange(true)) return;
        deinitialize();
    }

    bool isInitialized() const { return initialized_; }

protected:
    SharedSingleton() = default;

    // Hooks for the derived class; both do nothing unless it overrides them.
    virtual void initialize() {}
    virtual void deinitialize() {}

private:
    static std::mutex& holderMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::shared_ptr<T>& holder() {
        static std::shared_ptr<T> instance;
        return instance;
    }
    static bool& creating() {
        static bool flag = false;
        return flag;
    }

    std::atomic<bool> initialized_{false};
    std::atomic<bool> deinitialized_{false};
};

}  // namespace utils::object_oriented
