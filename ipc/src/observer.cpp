/*
 * Keeps a registry of observers by name and sends events to the ones still alive. Each observer is
 * held only as a weak pointer, so registering never keeps it alive. Notify copies the registry
 * under the lock and then calls a visitor on each observer outside the lock. A visitor may
 * therefore add or remove observers without deadlocking on the non-recursive mutex. An exception
 * from one observer is logged and the remaining observers still run. ObserverWrapper routes its
 * observer's callbacks through a CallGate, which StopEvents and the destructor close.
 */
#include "quor/ipc/observer.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "utils/log.h"

namespace quor::ipc {

Observer::~Observer() = default;

// ---------------------------------------------------------------------------

Observable::Observable() = default;

Observable::~Observable() = default;

bool Observable::AddObserver(std::string_view name, std::shared_ptr<Observer> observer) {
    // An empty name is never registered, so an empty name is also never found by RemoveObserver.
    if (name.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = observers_.find(name);
    if (found != observers_.end()) {
        // A name whose observer has already been destroyed can be reused, because its stale entry
        // is dropped. A live entry keeps its place and the call returns false, so one observer
        // never silently replaces another.
        if (!found->second.expired()) return false;
        observers_.erase(found);
    }
    // Only a weak pointer is stored. The caller must keep the shared_ptr alive, or the entry
    // expires and Notify skips it. A null observer gives an entry that is expired from the start.
    observers_.emplace(std::string(name), std::weak_ptr<Observer>(observer));
    return true;
}

bool Observable::RemoveObserver(std::string_view name) {
    if (name.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = observers_.find(name);
    // An expired entry still counts as present, so removing it returns true.
    if (found == observers_.end()) return false;
    observers_.erase(found);
    return true;
}

void Observable::Notify(const Visit& visit) const {
    // A visit that tests false is dropped before the lock is taken.
    if (!visit) return;
    std::vector<std::pair<std::string, std::weak_ptr<Observer>>> round;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // This is a snapshot. Observers added or removed while this round is delivered only affect
        // the next Notify.
        round.assign(observers_.begin(), observers_.end());
    }
    for (const auto& [name, weak] : round) {
        // Observers destroyed since the snapshot are skipped. The shared_ptr obtained here keeps
        // the observer alive until its call returns.
        std::shared_ptr<Observer> observer = weak.lock();
        if (!observer) continue;
        // One observer's failure must not keep the event from the others, nor
        // escape into the io thread that delivers it.
        try {
            visit(name, std::move(observer));
        } catch (const std::exception& e) {
            QUOR_LOG_ERROR("Observable::Notify: the observer %s threw: %s", name.c_str(), e.what());
        } catch (...) {
            QUOR_LOG_ERROR("Observable::Notify: the observer %s threw an unknown exception", name.c_str());
        }
    }
}

void Observable::Log(std::string_view name, local_connection::Log::Level level, const std::string& message) const {
    // The visitor ignores its own name argument. Every observer receives the source name given to
    // Log, copied into the capture along with the message.
    Notify([name = std::string(name), level, message](std::string_view, std::shared_ptr<Observer> observer) {
        observer->OnLog(name, level, message);
    });
}

// ---------------------------------------------------------------------------

LambdaObserver::LambdaObserver(const OpenFunction& onOpen, const ReceivedFunction& onMessageReceived,
                               const SentFunction& onMessageSent, const CloseFunction& onClose,
                               const LogFunction& onLog)
    : onOpen_(onOpen),
      onMessageReceived_(onMessageReceived),
      onMessageSent_(onMessageSent),
      onClose_(onClose),
      onLog_(onLog) {}

void LambdaObserver::OnOpen(std::string_view name) {
    onOpen_(name);
}

void LambdaObserver::OnMessageReceived(std::string_view name, const std::vector<std::uint8_t>& bytes) {
    onMessageReceived_(name, bytes);
}

void LambdaObserver::OnMessageSent(std::string_view name) {
    onMessageSent_(name);
}

void LambdaObserver::OnClose(std::string_view name) {
    onClose_(name);
}

void LambdaObserver::OnLog(std::string_view name, local_connection::Log::Level level, const std::string& message) {
    onLog_(name, level, message);
}

// ---------------------------------------------------------------------------

namespace detail {

// Each entry pushes the thread id once, so nested entries on one thread give duplicates. Leave
// removes one of them per call.
bool CallGate::Enter() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return false;
    inside_.push_back(std::this_thread::get_id());
    return true;
}

void CallGate::Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find(inside_.begin(), inside_.end(), std::this_thread::get_id());
    if (found != inside_.end()) inside_.erase(found);
    // This wakes a Close that is waiting for the calling threads to drain.
    left_.notify_all();
}

void CallGate::Close() {
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = false;
    const std::thread::id self = std::this_thread::get_id();
    // Close waits until every thread still inside is the closing thread itself. StopEvents called
    // from inside a callback therefore returns instead of waiting on its own call. New Enter calls
    // fail as soon as open_ is false.
    left_.wait(lock, [&] {
        return std::all_of(inside_.begin(), inside_.end(), [&](std::thread::id id) { return id == self; });
    });
}

}  // namespace detail

namespace {

// Runs `call` if the gate lets it through, and leaves the gate afterwards,
// also when the call throws.
template <typename Call>
void throughGate(detail::CallGate& gate, Call&& call) {
    if (!gate.Enter()) return;
    struct Exit {
        detail::CallGate& gate;
        ~Exit() { gate.Leave(); }
    } exit{gate};
    call();
}

}  // namespace

ObserverWrapper::ObserverWrapper() : gate_(std::make_shared<detail::CallGate>()) {
    // The functions keep the gate alive, not the wrapper: past the gate the
    // wrapper is known to live until the call returns.
    const std::shared_ptr<detail::CallGate> gate = gate_;
    // A raw pointer is enough here, because a call that passed the gate finishes before Close
    // returns, and the destructor calls Close.
    ObserverWrapper* const self = this;
    // Each of the five lambdas forwards its event to the wrapper's method of the same name, but
    // only while the gate is open.
    observer_ = std::make_shared<LambdaObserver>(
        [gate, self](std::string_view name) { throughGate(*gate, [&] { self->OnOpen(name); }); },
        [gate, self](std::string_view name, const std::vector<std::uint8_t>& bytes) {
            throughGate(*gate, [&] { self->OnMessageReceived(name, bytes); });
        },
        [gate, self](std::string_view name) { throughGate(*gate, [&] { self->OnMessageSent(name); }); },
        [gate, self](std::string_view name) { throughGate(*gate, [&] { self->OnClose(name); }); },
        [gate, self](std::string_view name, local_connection::Log::Level level, const std::string& message) {
            throughGate(*gate, [&] { self->OnLog(name, level, message); });
        });
}

ObserverWrapper::~ObserverWrapper() {
    StopEvents();
}

bool ObserverWrapper::Subscribe(std::string_view name, Observable& observable) {
    // The observable keeps only a weak pointer to observer_, which this wrapper owns. The
    // subscription therefore lapses with the wrapper. A name that is already live makes this
    // return false.
    return observable.AddObserver(name, std::static_pointer_cast<Observer>(observer_));
}

void ObserverWrapper::StopEvents() {
    // Once this returns, no new callback enters, and callbacks on other threads have finished. One
    // running lower on this thread's own stack may still be active. Calling it twice just waits on
    // the same condition again.
    gate_->Close();
}

}  // namespace quor::ipc
