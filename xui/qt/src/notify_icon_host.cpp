#include "notify_icon_host.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QThread>

#include <climits>

#include "display_loss.h"
#include "image_decoder.h"
#include "text_engine.h"
#include "utils/log.h"
#include "x11_tray.h"
#include "xui/media.h"
#include "xui/theme.h"

namespace xui::qt {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotificationsInterface = QStringLiteral("org.freedesktop.Notifications");

constexpr int kIconSizes[] = {16, 22, 32, 48};
// Once the process has made a Qt icon, Qt's choice of the kind of icon is
// made for good (asking Qt whether a tray is available would make it as
// well, so nothing here asks). UI thread.
bool qtChoseTray = false;
// An icon file larger than this is no tray icon.
constexpr int kMaxIconSide = 1024;

QString FieldText(std::u16string_view text) { return ToQString(text); }

QImage ReadIconFile(const QString& path) {
    if (!QFileInfo::exists(path)) return {};
    QImageReader reader(path);
    NameBuiltinFormat(reader);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxIconSide || size.height() > kMaxIconSide)) return {};
    QImage image;
    if (!reader.read(&image)) return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

std::int64_t ClickCode(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger: return kIconSelect;
        case QSystemTrayIcon::Context: return kIconContextMenu;
        case QSystemTrayIcon::DoubleClick:
        case QSystemTrayIcon::MiddleClick: return kIconDoubleClick;
        default: return 0;
    }
}

std::int32_t ExpireTimeout(std::uint32_t timeoutMs) {
    if (timeoutMs == 0) return -1;
    return timeoutMs > static_cast<std::uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(timeoutMs);
}

// ---------------------------------------------------------------------------
// What callers on any thread share with the UI thread.

struct QtNotifyIconHost::Core {
    using Key = TrayUi::Key;
    struct Icon {
        std::u16string tip;
        IconHandle icon = 0;
        std::uint32_t callbackMessage = 0;
    };

    std::shared_ptr<IUiLoop> loop;
    std::mutex mutex;
    std::map<Key, Icon> icons;
    std::map<IconHandle, std::vector<QImage>> images;
    IconHandle nextIcon = 1;
    std::map<WindowHandle, std::weak_ptr<detail::NotifyIconCallbackCell>> registrations;
    bool closed = false;
    std::size_t pending = 0;  // jobs posted and not run yet
    TrayUi* ui = nullptr;  // UI thread only
    LogOnce logged;

    // Runs `work` on the UI thread with its side, unless the host ended by
    // then: at once when called there with nothing of the host's still queued
    // (at start the icon is then on the bus before the loop has run what it
    // holds), otherwise after what is queued, in order.
    void post(std::function<void(TrayUi&)> work, const std::shared_ptr<Core>& self) {
        {
            std::lock_guard lock(mutex);
            const bool now = pending == 0 && QCoreApplication::instance() != nullptr &&
                             QThread::currentThread() == QCoreApplication::instance()->thread();
            if (!now) ++pending;
            if (!now) {
                loop->post([weak = std::weak_ptr<Core>(self), work = std::move(work)] {
                    auto core = weak.lock();
                    if (!core) return;
                    {
                        std::lock_guard lock(core->mutex);
                        --core->pending;
                    }
                    core->run(work);
                });
                return;
            }
        }
        run(work);
    }

    // Without a display the icon stays as it was (its XEmbed form needs the
    // X server; the bus form is dropped with the process).
    void run(const std::function<void(TrayUi&)>& work) {
        if (ui != nullptr && !DisplayLost()) work(*ui);
    }

    std::vector<QImage> imagesOf(IconHandle icon) {
        auto found = images.find(icon);
        return found != images.end() ? found->second : std::vector<QImage>{};
    }

    std::shared_ptr<detail::NotifyIconCallbackCell> registration(WindowHandle window) {
        auto found = registrations.find(window);
        return found != registrations.end() ? found->second.lock() : nullptr;
    }
};

QtNotifyIconHost::QtNotifyIconHost(std::shared_ptr<IUiLoop> loop) : core_(std::make_shared<Core>()) {
    core_->loop = std::move(loop);
    core_->ui = new TrayUi(core_);
}

QtNotifyIconHost::~QtNotifyIconHost() { shutdown(); }

void QtNotifyIconHost::shutdown() {
    TrayUi* ui = nullptr;
    {
        std::lock_guard lock(core_->mutex);
        core_->closed = true;
        core_->icons.clear();
        ui = std::exchange(core_->ui, nullptr);
    }
    if (!DisplayLost()) delete ui;
}

QSystemTrayIcon* QtNotifyIconHost::trayIcon(WindowHandle window, std::uint32_t uID) const {
    return core_->ui != nullptr ? core_->ui->icon({window, uID}) : nullptr;
}

bool QtNotifyIconHost::shellNotifyIcon(NotifyIconMessage message, const NotifyIconData& data) {
    const Core::Key key{data.hWnd, data.uID};
    std::unique_lock lock(core_->mutex);
    if (core_->closed || data.hWnd == 0) return false;
    auto found = core_->icons.find(key);
    switch (message) {
        case NotifyIconMessage::Add: {
            if (found != core_->icons.end()) return false;  // one icon per (window, id)
            Core::Icon icon;
            if (data.uFlags & NIF_TIP) icon.tip = std::u16string(NotifyIconData::fieldText(data.szTip));
            if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
            if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
            const QString tip = FieldText(icon.tip);
            std::vector<QImage> images = core_->imagesOf(icon.icon);
            core_->icons.emplace(key, icon);
            lock.unlock();
            core_->post([key, tip, images](TrayUi& ui) { ui.add(key, tip, images); }, core_);
            return true;
        }
        case NotifyIconMessage::Modify: {
            if (found == core_->icons.end()) return false;
            Core::Icon& icon = found->second;
            if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
            std::vector<std::function<void(TrayUi&)>> work;
            if (data.uFlags & NIF_TIP) {
                std::u16string tip(NotifyIconData::fieldText(data.szTip));
                if (tip != icon.tip) {
                    icon.tip = tip;
                    work.push_back([key, text = FieldText(tip)](TrayUi& ui) { ui.setTip(key, text); });
                }
            }
            if ((data.uFlags & NIF_ICON) && data.hIcon != icon.icon) {
                icon.icon = data.hIcon;
                work.push_back([key, images = core_->imagesOf(icon.icon)](TrayUi& ui) { ui.setIcon(key, images); });
            }
            if (data.uFlags & NIF_INFO) {
                work.push_back([title = FieldText(NotifyIconData::fieldText(data.szInfoTitle)),
                                text = FieldText(NotifyIconData::fieldText(data.szInfo)),
                                timeout = ExpireTimeout(data.uTimeout)](TrayUi& ui) {
                    ui.balloon(title, text, timeout);
                });
            }
            lock.unlock();
            for (auto& job : work) core_->post(std::move(job), core_);
            return true;
        }
        case NotifyIconMessage::Delete: {
            if (found == core_->icons.end()) return false;
            core_->icons.erase(found);
            lock.unlock();
            core_->post([key](TrayUi& ui) { ui.remove(key); }, core_);
            return true;
        }
    }
    return false;
}

IconHandle QtNotifyIconHost::loadIcon(std::u16string_view name, std::int32_t width, std::int32_t height) {
    // Names are plain file names in the application folder, never paths.
    const QString base = ToQString(name);
    if (base.isEmpty() || base.contains(QLatin1Char('/')) || base.contains(QLatin1String(".."))) return 0;
    const QString folder = QString::fromStdString(AppFolder());
    std::vector<QImage> images;
    for (int size : kIconSizes) {
        QImage image = ReadIconFile(QStringLiteral("%1/%2_%3.png").arg(folder, base).arg(size));
        if (!image.isNull()) images.push_back(std::move(image));
    }
    if (images.empty()) {
        QImage image = ReadIconFile(QStringLiteral("%1/%2.png").arg(folder, base));
        if (!image.isNull()) images.push_back(std::move(image));
    }
    std::lock_guard lock(core_->mutex);
    if (images.empty()) {
        if (core_->logged.first("icon:" + base.toStdString())) {
            QUOR_LOG_WARN("Cannot load the icon %s from %s", base.toStdString().c_str(), folder.toStdString().c_str());
        }
        return 0;
    }
    // The preferred size first: the panel takes the first one that fits.
    const int preferred = std::max(width, height);
    std::stable_sort(images.begin(), images.end(), [preferred](const QImage& a, const QImage& b) {
        return std::abs(a.width() - preferred) < std::abs(b.width() - preferred);
    });
    const IconHandle handle = core_->nextIcon++;
    core_->images.emplace(handle, std::move(images));
    return handle;
}

void QtNotifyIconHost::destroyIcon(IconHandle icon) {
    std::lock_guard lock(core_->mutex);
    core_->images.erase(icon);
}

NotifyIconRegistration QtNotifyIconHost::registerCallbacks(WindowHandle window, NotifyIconCallbacks callbacks) {
    auto cell = std::make_shared<detail::NotifyIconCallbackCell>(window, std::move(callbacks));
    std::shared_ptr<detail::NotifyIconCallbackCell> replaced;
    {
        std::lock_guard lock(core_->mutex);
        replaced = core_->registration(window);
        core_->registrations[window] = cell;
        // Drop the entries of registrations that ended.
        for (auto it = core_->registrations.begin(); it != core_->registrations.end();) {
            it = it->second.expired() ? core_->registrations.erase(it) : std::next(it);
        }
    }
    if (replaced) replaced->reset();
    return NotifyIconRegistration(cell);
}

// ---------------------------------------------------------------------------
// TrayUi

TrayUi::TrayUi(std::weak_ptr<QtNotifyIconHost::Core> core) : core_(std::move(core)) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        xTray_ = std::make_unique<X11TrayWatch>(this, [this] {
            if (!qtChoseTray) showUnshown();
        });
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto shared = core_.lock();
    if (!bus.isConnected()) {
        if (shared && shared->logged.first("no-bus")) {
            QUOR_LOG_WARN("No D-Bus session: the icon uses the X11 tray if there is one, and no balloons are shown (%s).",
                          bus.lastError().message().toStdString().c_str());
        }
        return;
    }
    // A new owner of the watcher is a panel that (re)started: icons are added again.
    watcher_ = new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayUi::watcherOwnerChanged);
    // A panel whose watcher came first registers its host a moment later.
    // From any sender: a stray signal only makes it ask again.
    bus.connect(QString(), kWatcherPath, kWatcherInterface, QStringLiteral("StatusNotifierHostRegistered"), this,
                SLOT(hostRegistered()));
    // The answer is usually there before the first icon is added.
    if (!qtChoseTray) askForHost();
}

TrayUi::~TrayUi() {
    for (auto& [key, icon] : icons_) {
        icon->hide();
        delete icon;
    }
}

QSystemTrayIcon* TrayUi::icon(Key key) const {
    auto found = icons_.find(key);
    return found != icons_.end() ? found->second : nullptr;
}

QIcon TrayUi::makeIcon(const std::vector<QImage>& images) {
    QIcon icon;
    for (const QImage& image : images) icon.addPixmap(QPixmap::fromImage(image));
    if (!icon.isNull()) return icon;
    // Without an image the panel would show nothing to click: a plain accent
    // coloured disc stands in.
    if (auto core = core_.lock(); core && core->logged.first("no-icon-image")) {
        QUOR_LOG_WARN("The notification-area icon has no image; showing a plain one.");
    }
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const Color accent = AccentColor();
        painter.setBrush(QColor(accent.R, accent.G, accent.B));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(3, 3, 26, 26));
    }
    icon.addPixmap(pixmap);
    return icon;
}

void TrayUi::add(Key key, const QString& tip, const std::vector<QImage>& images) {
    remove(key);
    unshown_[key] = Unshown{tip, images};
    showUnshown();
}

bool TrayUi::mayShow() {
    // Without a session bus Qt has only the X11 tray, and it waits for a
    // tray manager itself.
    if (qtChoseTray || watcher_ == nullptr) return true;
    switch (host_) {
        case Host::Present: return true;
        case Host::Absent: return xTray_ != nullptr && xTray_->managerPresent();
        default: return false;  // the answer comes
    }
}

void TrayUi::showUnshown() {
    if (unshown_.empty() || DisplayLost()) return;
    if (!mayShow()) {
        if (host_ == Host::Absent) {
            saidMissing_ = true;
            sayNoNotificationArea();
        }
        return;
    }
    if (saidMissing_) QUOR_LOG_INFO("A notification area is there now; showing the icon.");
    saidMissing_ = false;
    const std::map<Key, Unshown> all = std::exchange(unshown_, {});
    for (const auto& [key, icon] : all) create(key, icon.tip, icon.images);
}

void TrayUi::sayNoNotificationArea() {
    if (auto core = core_.lock(); core && core->logged.first("no-tray")) {
        QUOR_LOG_WARN("No notification area is available on this desktop; the icon shows once a panel offers one.");
    }
}

void TrayUi::askForHost() {
    if (host_ == Host::Asking) {
        askAgain_ = true;
        return;
    }
    host_ = Host::Asking;
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asking must not start a watcher that the desktop did not start.
    get.setAutoStartService(false);
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        // No watcher, no answer in time, or anything but a boolean: no host.
        const QVariant value = reply.isError() ? QVariant() : reply.value().variant();
        hostAnswered(value.typeId() == QMetaType::Bool && value.toBool());
    });
}

void TrayUi::hostAnswered(bool registered) {
    host_ = registered ? Host::Present : Host::Absent;
    if (!registered && std::exchange(askAgain_, false)) {
        askForHost();
        return;
    }
    askAgain_ = false;
    showUnshown();
}

void TrayUi::hostRegistered() {
    if (!qtChoseTray) askForHost();
}

void TrayUi::create(Key key, const QString& tip, const std::vector<QImage>& images) {
    if (watcher_ == nullptr && (xTray_ == nullptr || !xTray_->managerPresent())) sayNoNotificationArea();
    qtChoseTray = true;
    auto* icon = new QSystemTrayIcon(makeIcon(images), this);
    icon->setToolTip(tip);
    connect(icon, &QSystemTrayIcon::activated, this,
            [this, key](QSystemTrayIcon::ActivationReason reason) { activated(key, reason); });
    icons_[key] = icon;
    icon->show();
}

void TrayUi::setTip(Key key, const QString& tip) {
    if (QSystemTrayIcon* found = icon(key)) found->setToolTip(tip);
    if (auto waiting = unshown_.find(key); waiting != unshown_.end()) waiting->second.tip = tip;
}

void TrayUi::setIcon(Key key, const std::vector<QImage>& images) {
    if (QSystemTrayIcon* found = icon(key)) found->setIcon(makeIcon(images));
    if (auto waiting = unshown_.find(key); waiting != unshown_.end()) waiting->second.images = images;
}

void TrayUi::remove(Key key) {
    unshown_.erase(key);
    auto found = icons_.find(key);
    if (found == icons_.end()) return;
    QSystemTrayIcon* icon = found->second;
    icons_.erase(found);
    icon->hide();
    icon->deleteLater();
}

void TrayUi::activated(Key key, QSystemTrayIcon::ActivationReason reason) {
    const std::int64_t code = ClickCode(reason);
    auto core = core_.lock();
    if (code == 0 || !core) return;
    std::shared_ptr<detail::NotifyIconCallbackCell> cell;
    std::uint32_t message = 0;
    {
        std::lock_guard lock(core->mutex);
        auto found = core->icons.find(key);
        if (found == core->icons.end()) return;
        message = found->second.callbackMessage;
        cell = core->registration(key.first);
    }
    // Like the platform: an icon without a callback message reports nothing.
    if (cell && message != 0) cell->deliverMessage(message, key.second, code);
}

void TrayUi::watcherOwnerChanged(const QString&, const QString&, const QString& newOwner) {
    // Before the first icon, whether a host is there decides Qt's choice.
    if (!qtChoseTray) askForHost();
    if (newOwner.isEmpty()) return;  // the panel went; it says so when it is back
    auto core = core_.lock();
    if (!core) return;
    QUOR_LOG_INFO("The panel's notification area is back; adding the icons again.");
    std::vector<std::shared_ptr<detail::NotifyIconCallbackCell>> cells;
    {
        std::lock_guard lock(core->mutex);
        for (auto& [window, weak] : core->registrations) {
            if (auto cell = weak.lock()) cells.push_back(std::move(cell));
        }
    }
    for (auto& cell : cells) cell->deliverTaskbarCreated();
}

void TrayUi::balloon(const QString& title, const QString& text, std::int32_t expireTimeout) {
    if (!QDBusConnection::sessionBus().isConnected()) return;  // logged when the host started
    // Balloons replace each other; a flood keeps only the latest few.
    if (waiting_.size() >= kMaxWaitingBalloons) waiting_.erase(waiting_.begin());
    waiting_.push_back(Balloon{title, text, expireTimeout});
    pump();
}

void TrayUi::pump() {
    if (capabilities_ == Capabilities::Unknown) {
        askCapabilities();
        return;
    }
    // One Notify at a time, so that each one knows the id it replaces.
    if (capabilities_ == Capabilities::Asking || inFlight_) return;
    while (!waiting_.empty()) {
        const Balloon next = waiting_.front();
        waiting_.erase(waiting_.begin());
        if (send(next)) return;
    }
}

void TrayUi::serviceMissing(const QDBusError& error) {
    // Try again with the next balloon: the service may start later.
    capabilities_ = Capabilities::Unknown;
    waiting_.clear();
    if (auto core = core_.lock(); core && core->logged.first("no-notifications")) {
        QUOR_LOG_WARN("No notification service answers (%s); balloons are not shown.",
                      error.message().toStdString().c_str());
    }
}

void TrayUi::askCapabilities() {
    capabilities_ = Capabilities::Asking;
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                       kNotificationsInterface, QStringLiteral("GetCapabilities"));
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError()) {
            serviceMissing(reply.error());
            return;
        }
        if (auto core = core_.lock()) core->logged.forget("no-notifications");
        capabilities_ = Capabilities::Known;
        bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
        pump();
    });
}

bool TrayUi::send(const Balloon& balloon) {
    // An empty balloon takes the shown one away, as on the platform.
    if (balloon.title.isEmpty() && balloon.text.isEmpty()) {
        if (lastNotification_ != 0) {
            QDBusMessage close = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                               kNotificationsInterface,
                                                               QStringLiteral("CloseNotification"));
            close << lastNotification_;
            QDBusConnection::sessionBus().send(close);
        }
        return false;
    }
    // A server that reads markup must not read it from the agent's text.
    const QString body = bodyMarkup_ ? balloon.text.toHtmlEscaped() : balloon.text;
    QDBusMessage notify = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                         kNotificationsInterface, QStringLiteral("Notify"));
    notify << QGuiApplication::applicationDisplayName() << lastNotification_ << QString() << balloon.title << body
           << QStringList() << QVariantMap() << balloon.expireTimeout;
    inFlight_ = true;
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        inFlight_ = false;
        QDBusPendingReply<quint32> reply = *watcher;
        if (reply.isError()) {
            serviceMissing(reply.error());
            return;
        }
        // The next balloon takes this one's place, as the platform shows one at a time.
        lastNotification_ = reply.value();
        pump();
    });
    return true;
}

}  // namespace xui::qt
