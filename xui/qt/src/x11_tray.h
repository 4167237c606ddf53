#pragma once

// The X11 (XEmbed) notification area: whether a tray manager owns the
// screen's tray selection, and word of a manager that takes it later (its
// MANAGER broadcast on the root window, which Qt's X11 connection already
// receives). Only on the xcb platform; elsewhere there is never one.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <functional>

namespace xui::qt {

class X11TrayWatch final : public QAbstractNativeEventFilter {
public:
    // `appeared` runs on the UI thread, from the event loop (never inside
    // the filter), each time a tray manager announces itself, as long as
    // `context` lives.
    X11TrayWatch(QObject* context, std::function<void()> appeared);
    ~X11TrayWatch() override;
    X11TrayWatch(const X11TrayWatch&) = delete;
    X11TrayWatch& operator=(const X11TrayWatch&) = delete;

    // Whether a tray manager owns the selection now (one round trip to the
    // X server); false without an X11 connection.
    bool managerPresent();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QObject* context_;
    std::function<void()> appeared_;
    bool installed_ = false;
    std::uint32_t selection_ = 0;  // _NET_SYSTEM_TRAY_S<screen>
    std::uint32_t manager_ = 0;    // MANAGER
};

}  // namespace xui::qt
