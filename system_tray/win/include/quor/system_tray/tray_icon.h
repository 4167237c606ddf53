#pragma once

// The program's icon in the desktop's notification area.
//
//   singleton<TrayIcon>::create_instance(iconId, onTrayIconEvent, windowHandle);
//   singleton<TrayIcon>::instance()->show();                   // the application, at launch
//   if (auto* icon = singleton<TrayIcon>::instance())
//       icon->showNotification(title, text, timeoutMs);        // any thread
//   singleton<TrayIcon>::destroy_instance();                   // the application, at teardown
//
// While the icon is shown, a timer thread ("(Periodic Timer) System Tray Icon
// Upkeep") re-sends the icon and its tooltip once a second, so a title changed
// in the configuration reaches the tooltip within about a second, and an icon
// the panel lost comes back. Clicks reach the callback on the UI thread with
// the host's lParam (the event code in its low 16 bits). When the panel's
// notification area comes back after a restart, an icon that was added is
// removed and added again.
//
// No balloon is shown while the tray window is on screen (setWindowShown /
// setWindowHidden): such a notification is dropped, not queued.
//
// Texts are cut to their fields (tooltip 127, balloon title 63, balloon text
// 255 UTF-16 units) without splitting a surrogate pair; text that is not valid
// UTF-8 is logged and shown empty.
//
// Locks: every operation takes the icon's own lock (the RWLock base) for
// writing; the tooltip's title is read under the configuration's reader lock
// while the icon's lock is held, never the other way round. show and hide are
// also serialised among themselves by a second mutex, taken before the icon's
// lock, and start or stop the upkeep timer only after the icon's lock is
// released: stopping waits for a tick in progress, and that tick may be
// waiting for the icon's lock.
//
// Lifetime: the destructor first releases the host's callback registration
// (waiting for a delivery in progress on another thread), so no callback
// reaches a destroyed icon; it then removes the icon and frees its image.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "quor/util/singleton.h"
#include "utils/threading.h"
#include "utils/timer.h"
#include "xui/backend.h"

namespace quor::system_tray {

// What the program passes only in tests.
struct TrayIconOptions {
    // Period of the upkeep timer.
    std::chrono::milliseconds upkeepInterval{1000};
    // The notification area to talk to; empty: the installed backend's.
    std::shared_ptr<xui::INotifyIconHost> host;
};

class TrayIcon : public util::singleton<TrayIcon>, public ::utils::threading::RWLock {
public:
    // Receives the lParam of each callback message of the icon.
    using Callback = std::function<void(std::int64_t)>;

    // The message the host reports the icon's events with (uCallbackMessage).
    static constexpr std::uint32_t callback_message = 0x500;
    // The icon image, as the host loads it, and its size.
    static constexpr std::u16string_view icon_resource = u"IDI_ICON1";
    static constexpr std::int32_t icon_size = 16;
    // Name of the upkeep timer (its thread adds "(Periodic Timer) ").
    static constexpr const char* upkeep_timer_name = "System Tray Icon Upkeep";
    static constexpr std::chrono::milliseconds upkeep_interval{1000};

    ~TrayIcon() override;

    // Adds the icon with the configured title as tooltip, marks it added
    // (whatever the host answered) and starts the upkeep. Nothing without a
    // window.
    void show();
    // Stops the upkeep, removes the icon and clears the added mark. Without a
    // window it only stops the upkeep.
    void hide();
    // Re-sends icon, callback message and tooltip. Nothing without a window.
    void upkeep();
    // A balloon with `title` and `message` (UTF-8) for `timeout` milliseconds
    // (0: the desktop's default); nothing while the window is shown or
    // without a window. Callable from any thread.
    void showNotification(const std::string& title, const std::string& message, std::uint32_t timeout);

    void setWindowShown();
    void setWindowHidden();
    // True from show (whatever the host answered) until the next hide.
    bool isIconAdded() const;

private:
    friend class util::singleton<TrayIcon>;
    TrayIcon(std::uint32_t iconId, Callback callback, xui::WindowHandle window, TrayIconOptions options = {});

    // Each of these runs with the icon's lock held.
    xui::NotifyIconData buildIconDataLocked();
    void fillTooltipLocked(xui::NotifyIconData& data);
    void upkeepLocked();
    void sendLocked(xui::NotifyIconMessage message, const xui::NotifyIconData& data);

    void onUpkeepTick();
    void onShellMessage(std::uint32_t message, std::int64_t lParam);
    void onTaskbarCreated();

    const std::uint32_t iconId_;
    const xui::WindowHandle window_;
    const std::shared_ptr<xui::INotifyIconHost> host_;
    xui::IconHandle iconHandle_ = 0;
    Callback callback_;
    bool windowShown_ = false;
    std::unique_ptr<::utils::timer::Periodic> upkeepTimer_;
    std::atomic<bool> iconAdded_{false};

    // Whether a tick may still send: set by show, cleared by hide, both under
    // the icon's lock, so a tick that got the lock after hide sends nothing.
    bool upkeepArmed_ = false;
    // Each warning is written once per stretch of the same trouble, not once a
    // second by the upkeep.
    bool iconLoadFailureLogged_ = false;
    bool tooltipFailureLogged_ = false;

    // Serialises show, hide and the destructor, which start and stop the
    // timer outside the icon's lock. Taken before the icon's lock; the
    // upkeep tick never takes it.
    std::mutex showHideMutex_;

    // The host's callbacks; released first by the destructor.
    xui::NotifyIconRegistration registration_;
};

}  // namespace quor::system_tray
