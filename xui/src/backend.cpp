#include "xui/backend.h"

#include <thread>

#include "utils/log.h"
#include "xui/application.h"
#include "xui/dispatcher.h"
#include "xui/render.h"
#include "xui/window.h"

namespace xui {

IUiLoop::~IUiLoop() = default;
ISurfaceClient::~ISurfaceClient() = default;
IWindowSurface::~IWindowSurface() = default;
IShell::~IShell() = default;
INotifyIconHost::~INotifyIconHost() = default;
Backend::~Backend() = default;

// ---------------------------------------------------------------------------
// Notification-area callbacks

namespace detail {

bool NotifyIconCallbackCell::alive() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

void NotifyIconCallbackCell::deliverMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    // Delivered under the cell's lock, so that a reset on another thread waits
    // for it; the lock is recursive, so the callback may reset its own cell.
    std::lock_guard lock(mutex_);
    if (!alive_ || !callbacks_.onMessage) return;
    auto callback = callbacks_.onMessage;
    InvokeGuarded("notification-area icon callback", [&] { callback(message, wParam, lParam); });
}

void NotifyIconCallbackCell::deliverTaskbarCreated() {
    std::lock_guard lock(mutex_);
    if (!alive_ || !callbacks_.onTaskbarCreated) return;
    auto callback = callbacks_.onTaskbarCreated;
    InvokeGuarded("taskbar-created callback", [&] { callback(); });
}

void NotifyIconCallbackCell::reset() {
    NotifyIconCallbacks dropped;
    {
        std::lock_guard lock(mutex_);
        alive_ = false;
        dropped = std::move(callbacks_);
        callbacks_ = {};
    }
}

}  // namespace detail

NotifyIconRegistration& NotifyIconRegistration::operator=(NotifyIconRegistration&& other) noexcept {
    if (this != &other) {
        reset();
        cell_ = std::move(other.cell_);
    }
    return *this;
}

NotifyIconRegistration::~NotifyIconRegistration() { reset(); }

void NotifyIconRegistration::reset() {
    if (auto cell = std::exchange(cell_, nullptr)) cell->reset();
}

// ---------------------------------------------------------------------------
// Installation

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<Backend> backend;
    std::thread::id uiThread;
    std::shared_ptr<DispatcherQueue> queue;
};

Installed& installed() {
    static Installed* state = new Installed();  // outlives every static that might ask
    return *state;
}

}  // namespace

void InstallBackend(std::shared_ptr<Backend> backend) {
    if (!backend) throw hresult_invalid_argument(u"No backend to install.");
    auto& state = installed();
    {
        std::lock_guard lock(state.mutex);
        if (state.backend) throw hresult_illegal_method_call(u"A window backend is installed already.");
        state.backend = backend;
        state.uiThread = std::this_thread::get_id();
    }
    auto queue = DispatcherQueue::CreateForCurrentThread(backend->loop());
    DispatcherQueue::SetForCurrentThread(queue);
    {
        std::lock_guard lock(state.mutex);
        state.queue = queue;
    }
    if (auto engine = backend->textEngine()) SetTextEngine(engine);
    if (auto decoder = backend->imageDecoder()) SetImageDecoder(decoder);
    detail::FollowSystemTheme(true);
}

void UninstallBackend() {
    auto& state = installed();
    std::shared_ptr<Backend> backend;
    std::shared_ptr<DispatcherQueue> queue;
    {
        std::lock_guard lock(state.mutex);
        backend = state.backend;
        queue = state.queue;
    }
    if (!backend) return;
    detail::CloseAllWindowsForGood();
    detail::FollowSystemTheme(false);
    if (queue) queue->ShutdownNow();
    if (queue && queue->HasThreadAccess()) DispatcherQueue::SetForCurrentThread(nullptr);
    // Back to the layer's headless engines.
    SetTextEngine(nullptr);
    SetImageDecoder(nullptr);
    std::lock_guard lock(state.mutex);
    state.backend.reset();
    state.queue.reset();
    state.uiThread = {};
}

std::shared_ptr<Backend> CurrentBackend() {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    return state.backend;
}

Backend& RequireBackend() {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    if (!state.backend) throw hresult_illegal_method_call(u"No window backend is installed.");
    return *state.backend;
}

bool IsUiThread() {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    return state.backend && state.uiThread == std::this_thread::get_id();
}

void NotifySystemThemeChanged() { detail::SystemThemeChanged(); }

}  // namespace xui
