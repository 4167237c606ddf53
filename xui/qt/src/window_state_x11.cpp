/*
 * Reads and changes the _NET_WM_STATE of a top-level window over Qt's own xcb connection.
 * SetSkipTaskbarAndPager rewrites the property directly, AskForMissingStates sends a request to
 * the root window for each state the property lacks, and WindowStateNames reads the property back
 * as atom names. Each entry point first takes the connection from Connection, which yields null
 * when the display was lost, the platform is not xcb or the connection has an error, and then
 * returns without doing anything. Atoms are interned by name on every call, each with a blocking
 * round trip.
 */
#include "window_state_x11.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display_loss.h"

namespace xui::qt {

namespace {

// Owns an xcb reply, which the library allocates with malloc, and frees it with std::free.
template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* Connection() {
    if (DisplayLost() || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    return c != nullptr && xcb_connection_has_error(c) == 0 ? c : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    // A failed intern gives XCB_ATOM_NONE, which every caller checks before using the atom.
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The atoms of `window`'s _NET_WM_STATE (empty when it has none).
std::optional<std::vector<xcb_atom_t>> StateAtoms(xcb_connection_t* c, xcb_window_t window, xcb_atom_t state) {
    xcb_generic_error_t* error = nullptr;
    // Reads at most 1024 32-bit units, so a property with more atoms is cut to its first 1024.
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 1024), &error), &std::free);
    // An error and a null reply both count as failure; the error is freed either way, and freeing
    // null does nothing.
    const bool failed = error != nullptr || !reply;
    std::free(error);
    if (failed) return std::nullopt;
    std::vector<xcb_atom_t> atoms;
    // A property of another type or format, like an absent one (its reply has type none), yields
    // an empty list rather than a failure.
    if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms.assign(data, data + reply->value_len);
    }
    return atoms;
}

}  // namespace

void SetSkipTaskbarAndPager(QWidget& widget, bool skip) {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return;
    // winId() creates the native window when the widget has none yet.
    const auto window = static_cast<xcb_window_t>(widget.window()->winId());
    if (window == XCB_WINDOW_NONE) return;
    const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = Atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = Atom(c, "_NET_WM_STATE_SKIP_PAGER");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE || skipPager == XCB_ATOM_NONE) return;

    // An unreadable property counts as empty, so with `skip` the two skip atoms replace whatever
    // it held.
    std::vector<xcb_atom_t> atoms = StateAtoms(c, window, state).value_or(std::vector<xcb_atom_t>{});
    const std::vector<xcb_atom_t> before = atoms;
    for (xcb_atom_t atom : {skipTaskbar, skipPager}) {
        const auto at = std::find(atoms.begin(), atoms.end(), atom);
        if (skip && at == atoms.end()) atoms.push_back(atom);
        if (!skip && at != atoms.end()) atoms.erase(at);
    }
    // Nothing is written when both atoms are already as asked, such as `skip` with both present.
    if (atoms == before) return;
    // Removing the last atoms deletes the property instead of leaving it empty.
    if (atoms.empty()) {
        xcb_delete_property(c, window, state);
    } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
    }
    // xcb only buffers the requests until they are flushed; no reply is awaited.
    xcb_flush(c);
}

void AskForMissingStates(QWidget& widget, bool skip, bool above) {
    xcb_connection_t* c = Connection();
    // With neither state wanted, there is nothing to ask for.
    if (c == nullptr || (!skip && !above)) return;
    const auto window = static_cast<xcb_window_t>(widget.window()->winId());
    // The message goes to the root of the setup's first screen.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    if (window == XCB_WINDOW_NONE || screen == nullptr || state == XCB_ATOM_NONE) return;
    std::vector<xcb_atom_t> wanted;
    if (skip) wanted = {Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), Atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (above) wanted.push_back(Atom(c, "_NET_WM_STATE_ABOVE"));
    const std::vector<xcb_atom_t> held = StateAtoms(c, window, state).value_or(std::vector<xcb_atom_t>{});
    std::vector<xcb_atom_t> missing;
    for (xcb_atom_t atom : wanted) {
        if (atom != XCB_ATOM_NONE && std::find(held.begin(), held.end(), atom) == held.end()) missing.push_back(atom);
    }
    // One message carries two states: _NET_WM_STATE_ADD (1), the states,
    // and 1 for a request from an application.
    for (std::size_t i = 0; i < missing.size(); i += 2) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = state;
        message.data.data32[0] = 1;
        message.data.data32[1] = missing[i];
        message.data.data32[2] = i + 1 < missing.size() ? missing[i + 1] : 0;
        message.data.data32[3] = 1;
        // Sent to the root with the substructure masks, as EWMH has clients send state requests,
        // so that the window manager receives it.
        xcb_send_event(c, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    if (!missing.empty()) xcb_flush(c);
}

std::optional<std::vector<std::string>> WindowStateNames(WId window) {
    xcb_connection_t* c = Connection();
    if (c == nullptr || window == 0) return std::nullopt;
    const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    if (state == XCB_ATOM_NONE) return std::nullopt;
    const auto atoms = StateAtoms(c, static_cast<xcb_window_t>(window), state);
    if (!atoms) return std::nullopt;
    std::vector<std::string> names;
    for (xcb_atom_t atom : *atoms) {
        // An atom whose name cannot be fetched is left out, so the list can be shorter than the
        // property.
        XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr),
                                                  &std::free);
        if (!reply) continue;
        names.emplace_back(xcb_get_atom_name_name(reply.get()),
                           static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    }
    return names;
}

}  // namespace xui::qt
