/*
 * Works out whether the desktop wants a dark or a light theme. It uses the desktop portal's
 * colour-scheme setting over the D-Bus session bus when the portal gives one, else the lightness
 * of the application palette's window colour. The constructor subscribes to the portal's
 * SettingChanged signal, watches for the portal registering later, reads the setting once with a
 * blocking call, and filters application events for palette changes. Every source goes through
 * update, which stores the portal's answer, recomputes current, and calls changed_ only when the
 * resulting theme differs from last_.
 */
#include "system_theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include "utils/log.h"

namespace xui::qt {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The value inside however many variants it is wrapped in (the first version
// of the interface wraps it twice).
QVariant Unwrap(QVariant value) {
    // The loop stops after four levels; a value that is not a QDBusVariant passes through
    // unchanged.
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>() &&
                        value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

std::optional<quint32> SchemeValue(const QVariant& wrapped) {
    const QVariant value = Unwrap(wrapped);
    bool ok = false;
    // A value that does not convert to an unsigned integer yields nullopt, which callers treat as
    // no portal answer.
    const quint32 scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return scheme;
}

}  // namespace

SystemTheme::SystemTheme(int timeoutMs, QObject* parent) : QObject(parent) {
    // The change signal carries a variant; its type must be known to arrive.
    qRegisterMetaType<QDBusVariant>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (logged_.first("no-bus")) {
            QUOR_LOG_WARN("No D-Bus session: the colour scheme follows the application palette (%s).",
                          bus.lastError().message().toStdString().c_str());
        }
    } else {
        bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
        // A portal that starts later is read when it appears.
        watcher_ = new QDBusServiceWatcher(kPortalService, bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &SystemTheme::portalAppeared);
        read(timeoutMs);
    }
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    // Seeds the comparison in update, so nothing is notified during construction and later calls
    // notify only on a real change.
    last_ = current();
}

SystemTheme::~SystemTheme() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

std::optional<ApplicationTheme> SystemTheme::FromColorScheme(quint32 value) {
    switch (value) {
        case 1: return ApplicationTheme::Dark;
        case 2: return ApplicationTheme::Light;
        default: return std::nullopt;  // 0: no preference; anything else is unknown
    }
}

ApplicationTheme SystemTheme::FromPalette() {
    const QColor window = QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
    // Lightness runs from 0 to 255: a window colour of 127 counts as dark, 128 as light.
    return window.lightness() < 128 ? ApplicationTheme::Dark : ApplicationTheme::Light;
}

// An empty portal_ (no portal, no preference, or an unreadable value) falls back to the palette.
ApplicationTheme SystemTheme::current() const { return portal_.value_or(FromPalette()); }

void SystemTheme::read(int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // ReadOne is tried first. On UnknownMethod the loop moves on to Read, and any other error logs
    // once and returns, leaving portal_ as it was.
    for (const QString& method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, method);
        call << kAppearance << kColorScheme;
        // Blocks the calling thread for up to timeoutMs.
        const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // Forgetting the key lets a later failure be logged again.
            logged_.forget("no-portal");
            const std::optional<quint32> scheme = SchemeValue(reply.arguments().at(0));
            // Scheme 0 or an unknown number empties portal_, so the palette decides.
            portal_ = scheme ? FromColorScheme(*scheme) : std::nullopt;
            return;
        }
        // An older portal knows only Read.
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) continue;
        if (logged_.first("no-portal")) {
            QUOR_LOG_INFO("The desktop portal gives no colour scheme (%s); following the application palette.",
                          reply.errorMessage().toStdString().c_str());
        }
        return;
    }
}

void SystemTheme::update(std::optional<ApplicationTheme> portal) {
    portal_ = portal;
    const ApplicationTheme now = current();
    if (now == last_) return;
    last_ = now;
    QUOR_LOG_INFO("The desktop's colour scheme is now %s.", now == ApplicationTheme::Dark ? "dark" : "light");
    if (changed_) changed_();
}

void SystemTheme::settingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    if (ns != kAppearance || key != kColorScheme) return;
    const std::optional<quint32> scheme = SchemeValue(value.variant());
    update(scheme ? FromColorScheme(*scheme) : std::nullopt);
}

void SystemTheme::portalAppeared() {
    // read writes portal_ directly. The old value is put back and the new one is handed to update,
    // so a portal that appears is reported like a signalled change.
    const std::optional<ApplicationTheme> before = portal_;
    read(1000);
    const std::optional<ApplicationTheme> after = portal_;
    portal_ = before;
    update(after);
}

bool SystemTheme::eventFilter(QObject* watched, QEvent* event) {
    // Without a portal the palette decides; it changes with the desktop's style.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        // The portal's answer is passed again unchanged, so only the palette can change the
        // outcome, and only while portal_ is empty.
        update(portal_);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace xui::qt
