#include "quor/system_tray/tray_icon.h"

#include <exception>
#include <utility>

#include "quor/system_tray/configuration.h"
#include "utils/log.h"
#include "utils/string.h"

namespace quor::system_tray {

using ::utils::threading::WriterLockGuard;

namespace {

std::shared_ptr<xui::INotifyIconHost> installedHost() {
    auto backend = xui::CurrentBackend();
    return backend ? backend->notifyIconHost() : nullptr;
}

const char* messageName(xui::NotifyIconMessage message) {
    switch (message) {
        case xui::NotifyIconMessage::Add:
            return "add";
        case xui::NotifyIconMessage::Modify:
            return "modify";
        case xui::NotifyIconMessage::Delete:
            return "delete";
    }
    return "unknown";
}

// UTF-8 text from the agent to UTF-16; text that is not valid UTF-8 becomes
// empty, with a warning naming what it was.
std::u16string balloonText(const std::string& text, const char* what) {
    std::u16string converted = ::utils::string::utf8ToUtf16(text);
    if (converted.empty() && !text.empty()) {
        QUOR_LOG_WARN("Notification %s is not valid UTF-8 (%zu bytes); it is left empty", what, text.size());
    }
    return converted;
}

}  // namespace

TrayIcon::TrayIcon(std::uint32_t iconId, Callback callback, xui::WindowHandle window, TrayIconOptions options)
    : iconId_(iconId),
      window_(window),
      host_(options.host ? std::move(options.host) : installedHost()),
      callback_(std::move(callback)),
      upkeepTimer_(std::make_unique<::utils::timer::Periodic>(
          options.upkeepInterval, [this] { onUpkeepTick(); }, upkeep_timer_name, false)) {
    if (!host_) {
        QUOR_LOG_ERROR("No notification area to show the tray icon in");
        return;
    }
    if (window_ == 0) return;
    // In place of subclassing the window: the host hands the icon's clicks
    // and the panel's restart to us until the registration goes.
    registration_ = host_->registerCallbacks(
        window_, xui::NotifyIconCallbacks{
                     [this](std::uint32_t message, std::uint64_t, std::int64_t lParam) { onShellMessage(message, lParam); },
                     [this] { onTaskbarCreated(); }});
}

TrayIcon::~TrayIcon() {
    // First, so that no click or restart is delivered from here on; a
    // delivery in progress on another thread is waited for (it may itself
    // take the locks below, so none of them is held here yet).
    registration_.reset();
    hide();
    {
        WriterLockGuard lock(*this);
        if (iconHandle_ != 0 && host_) {
            try {
                host_->destroyIcon(iconHandle_);
            } catch (const std::exception& e) {
                QUOR_LOG_ERROR("Could not free the tray icon's image: %s", e.what());
            } catch (...) {
                QUOR_LOG_ERROR("Could not free the tray icon's image");
            }
        }
        iconHandle_ = 0;
    }
    upkeepTimer_.reset();
    callback_ = nullptr;
}

void TrayIcon::show() {
    std::lock_guard serial(showHideMutex_);
    {
        WriterLockGuard lock(*this);
        if (window_ == 0) return;
        auto data = buildIconDataLocked();
        data.uFlags = xui::NIF_MESSAGE | xui::NIF_ICON | xui::NIF_TIP;
        fillTooltipLocked(data);
        // The answer does not matter: an icon the host refused now is put
        // back by the upkeep or when the panel announces itself again.
        sendLocked(xui::NotifyIconMessage::Add, data);
        iconAdded_.store(true);
        upkeepArmed_ = true;
    }
    // Outside the icon's lock: starting a running timer waits for its tick in
    // progress, and that tick may be waiting for this lock.
    if (upkeepTimer_) {
        try {
            upkeepTimer_->start();
        } catch (const std::exception& e) {
            QUOR_LOG_ERROR("Could not start the tray icon upkeep: %s", e.what());
        }
    }
}

void TrayIcon::hide() {
    std::lock_guard serial(showHideMutex_);
    {
        WriterLockGuard lock(*this);
        // A tick that is already waiting for the lock finds this and sends
        // nothing, so no refresh follows the removal.
        upkeepArmed_ = false;
        if (window_ != 0) {
            auto data = buildIconDataLocked();
            sendLocked(xui::NotifyIconMessage::Delete, data);
            iconAdded_.store(false);
        }
    }
    // Stopping waits for a tick in progress, which may be waiting for the
    // icon's lock: it is stopped only once that lock is free again.
    if (upkeepTimer_) upkeepTimer_->stop();
}

void TrayIcon::upkeep() {
    WriterLockGuard lock(*this);
    upkeepLocked();
}

void TrayIcon::showNotification(const std::string& title, const std::string& message, std::uint32_t timeout) {
    // Converted before the lock: the agent's texts may be long.
    const std::u16string wideTitle = balloonText(title, "title");
    const std::u16string wideMessage = balloonText(message, "text");

    WriterLockGuard lock(*this);
    if (windowShown_ || window_ == 0) return;
    auto data = buildIconDataLocked();
    // Only the balloon: icon, tooltip and message stay as they are.
    data.uFlags = xui::NIF_INFO;
    xui::NotifyIconData::copyText(data.szInfoTitle, wideTitle);
    xui::NotifyIconData::copyText(data.szInfo, wideMessage);
    data.uTimeout = timeout;
    data.dwInfoFlags = 0;
    sendLocked(xui::NotifyIconMessage::Modify, data);
}

void TrayIcon::setWindowShown() {
    WriterLockGuard lock(*this);
    windowShown_ = true;
}

void TrayIcon::setWindowHidden() {
    WriterLockGuard lock(*this);
    windowShown_ = false;
}

bool TrayIcon::isIconAdded() const {
    return iconAdded_.load();
}

xui::NotifyIconData TrayIcon::buildIconDataLocked() {
    if (iconHandle_ == 0 && host_) {
        try {
            iconHandle_ = host_->loadIcon(icon_resource, icon_size, icon_size);
        } catch (const std::exception& e) {
            QUOR_LOG_ERROR("Could not load the tray icon's image: %s", e.what());
        }
        // Tried again on every use; said once until it works.
        if (iconHandle_ == 0 && !iconLoadFailureLogged_) {
            QUOR_LOG_WARN("The tray icon's image \"IDI_ICON1\" could not be loaded; the icon is shown without it");
            iconLoadFailureLogged_ = true;
        } else if (iconHandle_ != 0) {
            iconLoadFailureLogged_ = false;
        }
    }
    xui::NotifyIconData data;
    data.hWnd = window_;
    data.uID = iconId_;
    data.uFlags = xui::NIF_MESSAGE | xui::NIF_ICON | xui::NIF_TIP;
    data.uCallbackMessage = callback_message;
    data.hIcon = iconHandle_;
    return data;
}

void TrayIcon::fillTooltipLocked(xui::NotifyIconData& data) {
    std::string title;
    if (auto* config = util::singleton<configuration>::instance()) title = config->get_title();
    const std::u16string tip = ::utils::string::utf8ToUtf16(title);
    if (tip.empty() && !title.empty()) {
        if (!tooltipFailureLogged_) {
            QUOR_LOG_WARN("The tray title is not valid UTF-8 (%zu bytes); the tooltip is left empty", title.size());
            tooltipFailureLogged_ = true;
        }
    } else {
        tooltipFailureLogged_ = false;
    }
    xui::NotifyIconData::copyText(data.szTip, tip);
}

void TrayIcon::upkeepLocked() {
    if (window_ == 0) return;
    auto data = buildIconDataLocked();
    data.uFlags = xui::NIF_MESSAGE | xui::NIF_ICON | xui::NIF_TIP;
    fillTooltipLocked(data);
    sendLocked(xui::NotifyIconMessage::Modify, data);
}

void TrayIcon::sendLocked(xui::NotifyIconMessage message, const xui::NotifyIconData& data) {
    if (!host_) return;
    // The host's answer is not looked at (a refused call is retried by the
    // upkeep); only an exception is worth a line, and it must not escape the
    // upkeep's thread or a caller on the agent's thread.
    try {
        host_->shellNotifyIcon(message, data);
    } catch (const std::exception& e) {
        QUOR_LOG_ERROR("The notification area failed the tray icon's %s: %s", messageName(message), e.what());
    } catch (...) {
        QUOR_LOG_ERROR("The notification area failed the tray icon's %s", messageName(message));
    }
}

void TrayIcon::onUpkeepTick() {
    // Nothing may escape the timer's thread.
    try {
        WriterLockGuard lock(*this);
        if (!upkeepArmed_) return;
        upkeepLocked();
    } catch (const std::exception& e) {
        QUOR_LOG_ERROR("The tray icon upkeep failed: %s", e.what());
    } catch (...) {
        QUOR_LOG_ERROR("The tray icon upkeep failed");
    }
}

void TrayIcon::onShellMessage(std::uint32_t message, std::int64_t lParam) {
    if (message != callback_message) return;
    // A copy: the callback may tear this icon down (the application's
    // cleanup), and nothing of the object is touched once it has run.
    const Callback callback = callback_;
    if (callback) callback(lParam);
}

void TrayIcon::onTaskbarCreated() {
    if (!iconAdded_.load()) return;
    QUOR_LOG_INFO("The notification area came back; adding the tray icon again");
    hide();
    show();
}

}  // namespace quor::system_tray
