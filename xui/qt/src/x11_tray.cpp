/*
 * Watches for an XEmbed tray manager on the screen that the display name picks. The constructor
 * interns the per-screen tray selection atom and MANAGER, then installs itself as a native event
 * filter on the application. managerPresent asks the X server who owns the selection, while the
 * filter picks out MANAGER client messages for that selection and queues the callback on
 * `context`. With no usable X11 connection or atoms, the filter is never installed, and
 * managerPresent returns false whenever the connection is missing or the selection atom is none.
 */
#include "x11_tray.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "display_loss.h"

namespace xui::qt {

namespace {

xcb_connection_t* Connection() {
    if (qGuiApp == nullptr || DisplayLost()) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    return c != nullptr && xcb_connection_has_error(c) == 0 ? c : nullptr;
}

xcb_atom_t Intern(xcb_connection_t* c, const std::string& name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The screen the display name chooses (":0.1" is screen 1), as the tray
// selection is per screen.
int ScreenNumber() {
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // When parsing fails (a result of zero), screen 0 is used; xcb allocates the host, which is
    // freed here either way.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) screen = 0;
    std::free(host);
    return screen;
}

}  // namespace

X11TrayWatch::X11TrayWatch(QObject* context, std::function<void()> appeared)
    : context_(context), appeared_(std::move(appeared)) {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return;
    // On screen 1, for example, the selection is _NET_SYSTEM_TRAY_S1.
    selection_ = Intern(c, "_NET_SYSTEM_TRAY_S" + std::to_string(ScreenNumber()));
    manager_ = Intern(c, "MANAGER");
    if (selection_ == XCB_ATOM_NONE || manager_ == XCB_ATOM_NONE) return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    installed_ = true;
}

X11TrayWatch::~X11TrayWatch() {
    // The filter is removed only if it was installed and the application object still exists.
    if (installed_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool X11TrayWatch::managerPresent() {
    xcb_connection_t* c = Connection();
    if (c == nullptr || selection_ == XCB_ATOM_NONE) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr), &std::free);
    return reply && reply->owner != XCB_WINDOW_NONE;
}

bool X11TrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type marks events that another client sent, so it is masked off
    // before the comparison.
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    // In a MANAGER message the second data word is the selection taken, so messages for other
    // selections, such as another screen's tray, are passed over.
    if (client->type != manager_ || client->format != 32 || client->data.data32[1] != selection_) return false;
    // Widgets are made from the event loop, not from inside Qt's event
    // handling; the event goes on to Qt as well.
    QMetaObject::invokeMethod(context_, appeared_, Qt::QueuedConnection);
    return false;
}

}  // namespace xui::qt
