#include "quor/platform/process_control.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "quor/platform/named_event.h"
#include "utils/log.h"
#include "utils/threading.h"

namespace quor::platform {

namespace {

using EventPtr = std::shared_ptr<Event>;

// How long the listener pauses after a wait that failed before it tries
// again, so that a lasting failure is not retried in a tight loop.
constexpr std::chrono::milliseconds kRetryPause{1000};

EventPtr createEvent(const std::string& name, ResetMode mode, bool& alreadyExisted) {
    std::error_code error;
    return EventPtr(Event::CreateOrOpen(name, mode, false, alreadyExisted, error));
}

// Events whose owner asked to keep them open until the process ends. They
// are closed when the process exits normally, so that their objects do not
// outlive it; the holder itself is never freed, so a late caller can never
// reach a destroyed one.
struct KeptEvents {
    std::mutex mutex;
    std::vector<EventPtr> events;
};

KeptEvents& keptEvents() {
    static KeptEvents* kept = [] {
        auto* created = new KeptEvents();
        std::atexit([] {
            std::vector<EventPtr> closing;
            {
                std::lock_guard<std::mutex> lock(keptEvents().mutex);
                closing.swap(keptEvents().events);
            }
        });
        return created;
    }();
    return *kept;
}

void keepUntilExit(std::vector<EventPtr> events) {
    KeptEvents& kept = keptEvents();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (EventPtr& event : events) {
        if (event) kept.events.push_back(std::move(event));
    }
}

}  // namespace

class ProcessControl::ProcessControlImpl {
public:
    ProcessControlImpl(const std::string& lockdownName, const std::string& identity, bool closeHandles)
        : lockdownName_(lockdownName), identity_(identity), closeHandlesOnDestruction_(closeHandles) {
        std::error_code error;
        stopEvent_ = Event::CreateUnnamed(ResetMode::Manual, false, error);
    }

    ~ProcessControlImpl() {
        // The lockdown event is never reset here: this process never sets it,
        // and resetting it would lift a lockdown that another process
        // imposed, for every process of the suite.
        if (listener_.joinable()) {
            stopEvent_->Set();
            listener_.join();
        }
        std::vector<EventPtr> events;
        {
            std::lock_guard<std::mutex> lock(eventsMutex_);
            events = {std::move(lockdownEvent_), std::move(shutdownEvent_), std::move(removalEvent_),
                      std::move(instanceEvent_)};
        }
        if (!closeHandlesOnDestruction_) keepUntilExit(std::move(events));
    }

    bool Initialize() {
        // Handles being replaced are released outside the lock; the listener
        // may still hold its own reference while it waits on them.
        EventPtr previous;
        bool existed = false;

        {
            std::lock_guard<std::mutex> lock(eventsMutex_);
            if (lockdownEvent_) {
                QUOR_LOG_INFO("Closing handle to global lockdown event");
                previous = std::move(lockdownEvent_);
            }
        }
        previous.reset();
        EventPtr lockdown = createEvent("Global\\" + lockdownName_, ResetMode::Manual, existed);
        if (!lockdown) return false;
        if (lockdown->Wait(std::chrono::milliseconds(0)).status == WaitStatus::Signalled) {
            QUOR_LOG_INFO("The lockdown event is signaled - we're under lockdown!");
            underLockdown_.store(true);
        } else {
            QUOR_LOG_INFO("The lockdown event is not signaled.");
            underLockdown_.store(false);
        }
        setEvent(lockdownEvent_, std::move(lockdown));

        {
            std::lock_guard<std::mutex> lock(eventsMutex_);
            if (instanceEvent_) {
                QUOR_LOG_INFO("Closing handle to local single instance event");
                previous = std::move(instanceEvent_);
            }
        }
        previous.reset();
        EventPtr instance = createEvent("Local\\" + identity_ + "_activate", ResetMode::Automatic, existed);
        if (!instance) return false;
        // Both lines name the lockdown event although they report on the
        // instance event; their wording is kept as it has always been logged.
        if (existed) {
            QUOR_LOG_INFO("The lockdown event already exists. We're not the first rodeo.");
            firstInstance_.store(false);
        } else {
            QUOR_LOG_INFO("The lockdown was never created. We're the first rodeo in town.");
            firstInstance_.store(true);
        }
        setEvent(instanceEvent_, std::move(instance));

        EventPtr previousRemoval;
        {
            std::lock_guard<std::mutex> lock(eventsMutex_);
            if (shutdownEvent_) {
                QUOR_LOG_INFO("Closing handle to local shutdown event");
                previous = std::move(shutdownEvent_);
            }
            if (removalEvent_) {
                QUOR_LOG_INFO("Closing handle to local shutdown with remove user storage event");
                previousRemoval = std::move(removalEvent_);
            }
        }
        previous.reset();
        previousRemoval.reset();
        EventPtr shutdown = createEvent("Local\\" + identity_ + "_shutdown", ResetMode::Automatic, existed);
        if (!shutdown) return false;
        setEvent(shutdownEvent_, std::move(shutdown));
        EventPtr removal =
            createEvent("Local\\" + identity_ + "_shutdown_with_remove_user_storage", ResetMode::Automatic, existed);
        if (!removal) return false;
        setEvent(removalEvent_, std::move(removal));
        return true;
    }

    bool IsFirstInstance() const { return firstInstance_.load(); }
    bool IsUnderLockdown() const { return underLockdown_.load(); }

    void SetCallbacks(std::function<void()> shutdown, std::function<void()> activation,
                      std::function<void()> removal) {
        if (listener_.joinable()) return;
        if (!stopEvent_) {
            // Without it the listener could never be stopped and the
            // destructor would wait for ever.
            QUOR_LOG_ERROR("Control function: no stop event, the listener is not started.");
            return;
        }
        shutdownCallback_ = std::move(shutdown);
        activationCallback_ = std::move(activation);
        removalCallback_ = std::move(removal);
        listener_ = std::thread([this] { Listen(); });
    }

    void ShutdownOtherInstance(bool onlyIfAnotherInstance) {
        if (onlyIfAnotherInstance && firstInstance_.load()) {
            QUOR_LOG_INFO("This is the first instance, no local shutdown event sent.");
            return;
        }
        QUOR_LOG_INFO("Control function sends local shutdown event");
        EventPtr shutdown;
        {
            std::lock_guard<std::mutex> lock(eventsMutex_);
            shutdown = shutdownEvent_;
        }
        if (shutdown) shutdown->Set();
    }

private:
    enum class Role { Stop, Lockdown, Shutdown, Instance, Removal };

    void setEvent(EventPtr& slot, EventPtr event) {
        std::lock_guard<std::mutex> lock(eventsMutex_);
        slot = std::move(event);
    }

    // Calls one of the owner's callbacks; an exception from it must not end
    // the process from this thread.
    static void call(const std::function<void()>& callback) {
        if (!callback) return;
        try {
            callback();
        } catch (const std::exception& e) {
            QUOR_LOG_ERROR("Control function: callback failed: %s", e.what());
        } catch (...) {
            QUOR_LOG_ERROR("Control function: callback failed.");
        }
    }

    void Listen() {
        utils::threading::setCurrentThreadName("Process Control");
        QUOR_LOG_INFO("Entering control function");
        for (;;) {
            // Only the events that exist take part, in their order of
            // precedence; the references keep them alive during the wait even
            // if Initialize replaces them meanwhile.
            std::vector<std::pair<Role, EventPtr>> watched;
            {
                std::lock_guard<std::mutex> lock(eventsMutex_);
                const std::array<std::pair<Role, EventPtr>, 4> named = {{{Role::Lockdown, lockdownEvent_},
                                                                          {Role::Shutdown, shutdownEvent_},
                                                                          {Role::Instance, instanceEvent_},
                                                                          {Role::Removal, removalEvent_}}};
                for (const auto& entry : named) {
                    if (entry.second) watched.push_back(entry);
                }
            }
            std::vector<Event*> handles{stopEvent_.get()};
            for (const auto& entry : watched) handles.push_back(entry.second.get());

            const WaitResult result = WaitAny(handles, kWaitForever);
            if (result.status != WaitStatus::Signalled) {
                QUOR_LOG_ERROR("Control function: WaitForMulti(): Unhandled return value: 0x%08x",
                               static_cast<unsigned>(result.error.value()));
                if (stopEvent_->Wait(kRetryPause).status == WaitStatus::Signalled) {
                    QUOR_LOG_INFO("Control function sees shutdown event");
                    return;
                }
                continue;
            }
            const Role role = result.index == 0 ? Role::Stop : watched[result.index - 1].first;
            switch (role) {
                case Role::Stop:
                    QUOR_LOG_INFO("Control function sees shutdown event");
                    return;
                case Role::Lockdown:
                    QUOR_LOG_INFO("Control function sees lockdown event");
                    underLockdown_.store(true);
                    call(shutdownCallback_);
                    return;
                case Role::Shutdown:
                    QUOR_LOG_INFO("Control function sees remote local shutdown event");
                    call(shutdownCallback_);
                    return;
                case Role::Instance:
                    QUOR_LOG_INFO("Control function sees activation event");
                    call(activationCallback_);
                    break;
                case Role::Removal:
                    QUOR_LOG_INFO("Control function sees shutdown with remove user storage event");
                    call(removalCallback_);
                    break;
            }
        }
    }

    const std::string lockdownName_;
    const std::string identity_;
    std::function<void()> shutdownCallback_;
    std::function<void()> activationCallback_;
    std::function<void()> removalCallback_;
    std::atomic<bool> firstInstance_{false};
    std::atomic<bool> underLockdown_{false};
    const bool closeHandlesOnDestruction_;
    std::thread listener_;
    std::unique_ptr<Event> stopEvent_;
    // Guards the four handles: Initialize replaces them while the listener
    // may be collecting them for its next wait.
    std::mutex eventsMutex_;
    EventPtr lockdownEvent_;
    EventPtr instanceEvent_;
    EventPtr shutdownEvent_;
    EventPtr removalEvent_;
};

ProcessControl::ProcessControl(const std::string& lockdownName, const std::string& identity,
                               bool closeHandlesOnDestruction)
    : impl_(std::make_unique<ProcessControlImpl>(lockdownName, identity, closeHandlesOnDestruction)) {}

ProcessControl::~ProcessControl() = default;

bool ProcessControl::Initialize() { return impl_->Initialize(); }

bool ProcessControl::IsFirstInstance() const { return impl_->IsFirstInstance(); }

bool ProcessControl::IsUnderLockdown() const { return impl_->IsUnderLockdown(); }

void ProcessControl::SetCallbacks(std::function<void()> shutdown, std::function<void()> activation,
                                  std::function<void()> removal) {
    impl_->SetCallbacks(std::move(shutdown), std::move(activation), std::move(removal));
}

void ProcessControl::ShutdownOtherInstance(bool onlyIfAnotherInstance) {
    impl_->ShutdownOtherInstance(onlyIfAnotherInstance);
}

}  // namespace quor::platform
