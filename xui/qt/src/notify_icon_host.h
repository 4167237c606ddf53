#pragma once

// The notification-area icon on QSystemTrayIcon (a StatusNotifierItem on the
// session bus when a panel hosts them, the XEmbed tray otherwise), balloons
// through the desktop's notification service, and "taskbar created" when the
// StatusNotifierWatcher gets a new owner (the panel restarted).
//
// Qt chooses between the two kinds of icon once per process, at its first
// icon, and keeps that choice. So while the session bus has no host for
// StatusNotifierItems and no X11 tray manager is there either (a tray that
// starts before the panel at login), no Qt icon is made: the icon's record
// waits until a host registers, the watcher comes or an X11 tray manager
// announces itself, and Qt then chooses with a panel there.
//
// Callers on any thread only update a small record under a lock and post the
// work to the UI thread; nothing waits for the UI thread. A Modify that
// changes nothing posts nothing, so a once-a-second upkeep does not reach the
// bus.

#include <QImage>
#include <QObject>
#include <QSystemTrayIcon>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log_once.h"
#include "xui/backend.h"

class QDBusError;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace xui::qt {

// The click codes the icon's owner receives in the low 16 bits of lParam.
inline constexpr std::int64_t kIconSelect = 0x0400;
inline constexpr std::int64_t kIconContextMenu = 0x007B;
inline constexpr std::int64_t kIconDoubleClick = 0x0203;
// The code for a kind of activation; 0 for none.
std::int64_t ClickCode(QSystemTrayIcon::ActivationReason reason);
// The notification server's expire_timeout for a balloon's timeout: 0 (the
// platform's "default") becomes -1 (the server's default; 0 would mean
// "never"), anything above the largest int is cut to it.
std::int32_t ExpireTimeout(std::uint32_t timeoutMs);
// Balloons that wait for the notification service at most.
inline constexpr std::size_t kMaxWaitingBalloons = 16;

class TrayUi;
class X11TrayWatch;

class QtNotifyIconHost final : public INotifyIconHost {
public:
    // Made on the UI thread.
    explicit QtNotifyIconHost(std::shared_ptr<IUiLoop> loop);
    ~QtNotifyIconHost() override;

    bool shellNotifyIcon(NotifyIconMessage message, const NotifyIconData& data) override;
    IconHandle loadIcon(std::u16string_view name, std::int32_t width, std::int32_t height) override;
    void destroyIcon(IconHandle icon) override;
    NotifyIconRegistration registerCallbacks(WindowHandle window, NotifyIconCallbacks callbacks) override;

    // UI thread: removes the icons and lets go of every Qt object (before the
    // application object goes). Later calls are refused.
    void shutdown();

    // For tests, UI thread: the tray icon of (window, uID), or nullptr.
    QSystemTrayIcon* trayIcon(WindowHandle window, std::uint32_t uID) const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

// The UI thread's side: the QSystemTrayIcons, the bus watcher and the
// notification calls.
class TrayUi final : public QObject {
    Q_OBJECT
public:
    using Key = std::pair<WindowHandle, std::uint32_t>;
    explicit TrayUi(std::weak_ptr<QtNotifyIconHost::Core> core);
    ~TrayUi() override;

    void add(Key key, const QString& tip, const std::vector<QImage>& images);
    void setTip(Key key, const QString& tip);
    void setIcon(Key key, const std::vector<QImage>& images);
    void remove(Key key);
    void balloon(const QString& title, const QString& text, std::int32_t expireTimeout);
    QSystemTrayIcon* icon(Key key) const;

private Q_SLOTS:
    void watcherOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);
    // The watcher's StatusNotifierHostRegistered.
    void hostRegistered();

private:
    // An icon that waits for a notification area.
    struct Unshown {
        QString tip;
        std::vector<QImage> images;
    };
    // Whether a Qt icon may be made now (see the top of this file).
    bool mayShow();
    // Makes the waiting icons when a notification area is there.
    void showUnshown();
    void create(Key key, const QString& tip, const std::vector<QImage>& images);
    // Asks the watcher whether a host is registered, without waiting.
    void askForHost();
    void hostAnswered(bool registered);
    void sayNoNotificationArea();
    struct Balloon {
        QString title;
        QString text;
        std::int32_t expireTimeout;
    };
    void pump();
    void askCapabilities();
    // Sends one balloon; true when a reply is awaited.
    bool send(const Balloon& balloon);
    void serviceMissing(const QDBusError& error);
    void activated(Key key, QSystemTrayIcon::ActivationReason reason);
    QIcon makeIcon(const std::vector<QImage>& images);

    std::weak_ptr<QtNotifyIconHost::Core> core_;
    std::map<Key, QSystemTrayIcon*> icons_;
    std::map<Key, Unshown> unshown_;
    QDBusServiceWatcher* watcher_ = nullptr;
    enum class Host { Unknown, Asking, Absent, Present } host_ = Host::Unknown;
    // A change came while the question was out: ask once more.
    bool askAgain_ = false;
    bool saidMissing_ = false;
    std::unique_ptr<X11TrayWatch> xTray_;
    enum class Capabilities { Unknown, Asking, Known } capabilities_ = Capabilities::Unknown;
    bool bodyMarkup_ = false;
    std::vector<Balloon> waiting_;
    bool inFlight_ = false;
    quint32 lastNotification_ = 0;
};

}  // namespace xui::qt
