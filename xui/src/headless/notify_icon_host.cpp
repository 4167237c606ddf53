/*
 * A fake notification-area host for tests. It logs every icon call, keeps the icons currently
 * added per window handle and id, tracks loaded icon handles, and holds weak references to the
 * callback cells windows register. Tests can switch the area or icon loading off, inspect what was
 * sent, and push icon events or a taskbar restart back to windows. Those go through the UI loop
 * rather than being delivered at once, and reach a window only if its cell still exists when the
 * job runs. All state is under one mutex, which is released before anything is posted.
 */
#include "utils/log.h"
#include "xui/headless.h"

namespace xui::headless {

FakeNotifyIconHost::FakeNotifyIconHost(std::shared_ptr<IUiLoop> loop) : loop_(std::move(loop)) {}

// Every call is logged, accepted or not. Returns false when the area is unavailable, on a second
// Add, and on Modify or Delete of an unknown icon.
bool FakeNotifyIconHost::shellNotifyIcon(NotifyIconMessage message, const NotifyIconData& data) {
    std::lock_guard lock(mutex_);
    bool accepted = available_;
    calls_.push_back(Call{message, data, accepted});
    if (!accepted) return false;
    auto key = std::make_pair(data.hWnd, data.uID);
    switch (message) {
    case NotifyIconMessage::Add: {
        if (icons_.count(key) != 0) return false;  // the platform refuses a second Add of one icon
        icons_[key] = data;
        // The callback message lives in its own map, which Delete and restartTaskbar leave alone,
        // so sendIconEvent can still find it after the icon is gone.
        if (data.uFlags & NIF_MESSAGE) callbackMessages_[key] = data.uCallbackMessage;
        return true;
    }
    case NotifyIconMessage::Modify: {
        auto it = icons_.find(key);
        if (it == icons_.end()) return false;
        NotifyIconData& icon = it->second;
        // Only the parts named in uFlags are copied; the rest keep their stored values. Each
        // Modify with NIF_INFO appends a balloon, even an identical one.
        if (data.uFlags & NIF_MESSAGE) {
            icon.uCallbackMessage = data.uCallbackMessage;
            callbackMessages_[key] = data.uCallbackMessage;
        }
        if (data.uFlags & NIF_ICON) icon.hIcon = data.hIcon;
        if (data.uFlags & NIF_TIP) icon.szTip = data.szTip;
        if (data.uFlags & NIF_INFO) {
            icon.szInfoTitle = data.szInfoTitle;
            icon.szInfo = data.szInfo;
            icon.uTimeout = data.uTimeout;
            icon.dwInfoFlags = data.dwInfoFlags;
            balloons_.push_back(data);
        }
        return true;
    }
    case NotifyIconMessage::Delete:
        // True only when the icon existed.
        return icons_.erase(key) != 0;
    }
    return false;
}

IconHandle FakeNotifyIconHost::loadIcon(std::u16string_view name, std::int32_t, std::int32_t) {
    std::lock_guard lock(mutex_);
    // The name is recorded even when loading fails, and a failed load returns handle 0; the size
    // arguments are ignored. Handles come from a counter and stay live until destroyIcon.
    loadedNames_.emplace_back(name);
    if (!loadable_) return 0;
    IconHandle handle = nextIcon_++;
    liveIcons_.emplace(handle, std::u16string(name));
    return handle;
}

void FakeNotifyIconHost::destroyIcon(IconHandle icon) {
    std::lock_guard lock(mutex_);
    // An unknown handle changes nothing.
    liveIcons_.erase(icon);
}

NotifyIconRegistration FakeNotifyIconHost::registerCallbacks(WindowHandle window, NotifyIconCallbacks callbacks) {
    auto cell = std::make_shared<detail::NotifyIconCallbackCell>(window, std::move(callbacks));
    std::lock_guard lock(mutex_);
    // A later registration for the same window replaces the earlier one. The map holds only weak
    // references, so delivery depends on other owners keeping the cell alive.
    registrations_[window] = cell;
    return NotifyIconRegistration(cell);
}

std::vector<FakeNotifyIconHost::Call> FakeNotifyIconHost::calls() const {
    std::lock_guard lock(mutex_);
    // A copy is returned so the caller reads it without holding the lock.
    return calls_;
}

void FakeNotifyIconHost::clearCalls() {
    std::lock_guard lock(mutex_);
    // Only the call log and balloons are cleared; icons and handles stay.
    calls_.clear();
    balloons_.clear();
}

std::optional<NotifyIconData> FakeNotifyIconHost::icon(WindowHandle window, std::uint32_t uID) const {
    std::lock_guard lock(mutex_);
    auto it = icons_.find(std::make_pair(window, uID));
    if (it == icons_.end()) return std::nullopt;
    return it->second;
}

std::size_t FakeNotifyIconHost::iconCount() const {
    std::lock_guard lock(mutex_);
    return icons_.size();
}

std::vector<NotifyIconData> FakeNotifyIconHost::balloons() const {
    std::lock_guard lock(mutex_);
    return balloons_;
}

void FakeNotifyIconHost::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void FakeNotifyIconHost::setIconsLoadable(bool loadable) {
    std::lock_guard lock(mutex_);
    loadable_ = loadable;
}

std::vector<std::u16string> FakeNotifyIconHost::loadedIconNames() const {
    std::lock_guard lock(mutex_);
    return loadedNames_;
}

std::size_t FakeNotifyIconHost::liveIconHandles() const {
    std::lock_guard lock(mutex_);
    return liveIcons_.size();
}

bool FakeNotifyIconHost::hasRegistration(WindowHandle window) const {
    std::lock_guard lock(mutex_);
    auto it = registrations_.find(window);
    if (it == registrations_.end()) return false;
    auto cell = it->second.lock();
    // True only if the cell still exists and reports itself alive.
    return cell && cell->alive();
}

// Uses the message the icon registered, with uID as wParam and code as lParam; an icon without a
// callback message is only logged.
void FakeNotifyIconHost::sendIconEvent(WindowHandle window, std::uint32_t uID, std::int64_t code) {
    std::uint32_t message = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = callbackMessages_.find(std::make_pair(window, uID));
        if (it == callbackMessages_.end()) {
            QUOR_LOG_WARN("Fake notification area: icon %u of window %llu has no callback message",
                          static_cast<unsigned>(uID), static_cast<unsigned long long>(window));
            return;
        }
        message = it->second;
    }
    sendMessage(window, message, uID, code);
}

void FakeNotifyIconHost::sendMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                                     std::int64_t lParam) {
    std::weak_ptr<detail::NotifyIconCallbackCell> weak;
    {
        std::lock_guard lock(mutex_);
        auto it = registrations_.find(window);
        // A window without a registration gets nothing. The job keeps only a weak reference, so a
        // cell gone by the time the loop runs gets nothing either.
        if (it == registrations_.end()) return;
        weak = it->second;
    }
    loop_->post([weak, message, wParam, lParam] {
        if (auto cell = weak.lock()) cell->deliverMessage(message, wParam, lParam);
    });
}

// Icons are dropped as a restart would drop them, then each registered window is told by its own
// posted job; callback messages and registrations stay.
void FakeNotifyIconHost::restartTaskbar() {
    std::vector<std::weak_ptr<detail::NotifyIconCallbackCell>> cells;
    {
        std::lock_guard lock(mutex_);
        icons_.clear();
        for (auto& [window, cell] : registrations_) cells.push_back(cell);
    }
    for (auto& weak : cells) {
        loop_->post([weak] {
            if (auto cell = weak.lock()) cell->deliverTaskbarCreated();
        });
    }
}

}  // namespace xui::headless
