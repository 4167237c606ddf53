// Another X client for the tray's end-to-end tests, on the display named by
// DISPLAY:
//
//   quor_e2e_xclient grab <x> <y> <width> <height> <file.png>
//       saves that area of the screen (physical pixels) as a PNG file and
//       says "grabbed <width>x<height>"
//   quor_e2e_xclient focus
//       shows a small window of its own at the top left, takes the input
//       focus with it, says "focused <pid>" once it has it, and stays until
//       its standard input ends
//   quor_e2e_xclient show <x> <y> <width> <height>
//       shows a window of its own there without asking for the focus, says
//       "shown <pid> <x> <y> <width> <height>" with where it is on the screen
//       once it is, "focused <pid>" whenever it gets the focus, and stays
//       until its standard input ends
//   quor_e2e_xclient wm
//       says "wm <name>" with the name of the window manager that has taken
//       the display (_NET_SUPPORTING_WM_CHECK), or "wm" when none has
//   quor_e2e_xclient windows <pid>
//       says, for each mapped window whose _NET_WM_PID is <pid>, one line
//       "window {json}": its id, its rectangle on the screen, the rectangle
//       of the top-level window that holds it (the window manager's frame,
//       or itself), its _NET_WM_STATE and _NET_WM_WINDOW_TYPE atom names,
//       its _NET_FRAME_EXTENTS (left, right, top, bottom) when it has them,
//       and whether it is the _NET_ACTIVE_WINDOW; then "end"
//   quor_e2e_xclient tray
//       an X11 (XEmbed) tray manager as an older panel has one: takes the
//       screen's tray selection, announces it on the root window and says
//       "tray-manager <window>"; each icon that asks to dock is shown at the
//       top left (22 x 22 at 10,10, the next one beside it) and reported as
//       "dock <window>"; stays until its standard input ends
//
// Exit status 0 on success, 1 when the display or the file fails.

#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRasterWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Stays until the standard input ends.
void QuitWhenInputEnds(QGuiApplication& app, QSocketNotifier& input) {
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[256];
        if (::read(STDIN_FILENO, chunk, sizeof chunk) <= 0) app.quit();
    });
}

class FocusWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(0x30, 0x60, 0x90));
    }
};

bool AllBlack(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < rgb.height(); ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(row));
        for (int column = 0; column < rgb.width(); ++column) {
            if ((line[column] & 0x00FFFFFFu) != 0) return false;
        }
    }
    return true;
}

int grab(int argc, char** argv) {
    if (argc != 7) return 64;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return 1;
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    const int width = std::atoi(argv[4]);
    const int height = std::atoi(argv[5]);
    if (width <= 0 || height <= 0) return 64;
    // A window that was just mapped is black until its first frame lands:
    // the picture is taken again for a while until the area shows anything.
    QImage image;
    int attempts = 0;
    for (; attempts < 40; ++attempts) {
        image = screen->grabWindow(0, x, y, width, height).toImage();
        if (image.isNull() || !AllBlack(image)) break;
        QThread::msleep(100);
    }
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[6]), "PNG")) return 1;
    say("grabbed " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + " after " +
        std::to_string(attempts + 1) + " attempt(s)");
    return 0;
}

xcb_atom_t Intern(xcb_connection_t* c, const std::string& name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The dock requests that icons send to the tray manager's window.
class DockRequests : public QAbstractNativeEventFilter {
public:
    DockRequests(xcb_connection_t* c, xcb_window_t manager, xcb_atom_t opcode)
        : c_(c), manager_(manager), opcode_(opcode) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
        const auto* request = static_cast<const xcb_client_message_event_t*>(message);
        if (request->window != manager_ || request->type != opcode_ || request->format != 32) return false;
        constexpr std::uint32_t kRequestDock = 0;
        if (request->data.data32[1] != kRequestDock) return true;
        const xcb_window_t icon = request->data.data32[2];
        const std::uint32_t place[] = {10u + 26u * docked_++, 10u, 22u, 22u};
        xcb_configure_window(c_, icon,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             place);
        xcb_map_window(c_, icon);
        xcb_flush(c_);
        say("dock " + std::to_string(icon));
        return true;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t manager_;
    xcb_atom_t opcode_;
    std::uint32_t docked_ = 0;
};

int trayManager(QGuiApplication& app) {
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    if (c == nullptr) return 1;
    int screenNumber = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screenNumber) == 0) screenNumber = 0;
    std::free(host);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return 1;
    const xcb_window_t root = screens.data->root;

    const xcb_window_t manager = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, manager, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t selection = Intern(c, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    const xcb_atom_t announce = Intern(c, "MANAGER");
    const xcb_atom_t opcode = Intern(c, "_NET_SYSTEM_TRAY_OPCODE");
    DockRequests requests(c, manager, opcode);
    app.installNativeEventFilter(&requests);

    xcb_set_selection_owner(c, manager, selection, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner != nullptr && owner->owner == manager;
    std::free(owner);
    if (!owned) return 1;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = root;
    event.type = announce;
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = selection;
    event.data.data32[2] = manager;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
    say("tray-manager " + std::to_string(manager));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QuitWhenInputEnds(app, input);
    const int result = app.exec();
    app.removeNativeEventFilter(&requests);
    return result;
}

int focus(QGuiApplication& app) {
    FocusWindow window;
    window.setTitle(QStringLiteral("focus thief"));
    window.setGeometry(20, 20, 200, 120);
    window.show();
    window.requestActivate();
    bool said = false;
    auto check = [&] {
        if (!said && window.isActive()) {
            said = true;
            say("focused " + std::to_string(::getpid()));
        }
    };
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &app, check);
    // Asks again until the server has given it the focus.
    QTimer retry;
    QObject::connect(&retry, &QTimer::timeout, &app, [&] {
        if (!window.isActive()) window.requestActivate();
        check();
    });
    retry.start(100);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QuitWhenInputEnds(app, input);
    return app.exec();
}

int show(QGuiApplication& app, int argc, char** argv) {
    if (argc != 6) return 64;
    FocusWindow window;
    window.setTitle(QStringLiteral("another client"));
    window.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    window.setProperty("_q_showWithoutActivating", true);
    window.show();
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (shown || !window.isExposed()) return;
        shown = true;
        const QRect frame = window.geometry();
        say("shown " + std::to_string(::getpid()) + " " + std::to_string(frame.x()) + " " + std::to_string(frame.y()) +
            " " + std::to_string(frame.width()) + " " + std::to_string(frame.height()));
    });
    poll.start(50);
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &app, [&](QWindow* focused) {
        if (focused == &window) say("focused " + std::to_string(::getpid()));
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QuitWhenInputEnds(app, input);
    return app.exec();
}

// ---- what the window manager made of the windows

template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

struct X11 {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;

    static std::optional<X11> open() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
        if (c == nullptr || xcb_connection_has_error(c) != 0) return std::nullopt;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (screen == nullptr) return std::nullopt;
        return X11{c, screen->root};
    }

    xcb_atom_t atom(const char* name) const { return Intern(c, name); }

    std::string atomName(xcb_atom_t atom) const {
        XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr),
                                                  &std::free);
        if (!reply) return {};
        return std::string(xcb_get_atom_name_name(reply.get()),
                           static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    }

    // The 32-bit values of a property of `type` (none when it is missing).
    std::vector<std::uint32_t> values(xcb_window_t window, const char* property, xcb_atom_t type) const {
        XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(property), type, 0, 1024), nullptr),
            &std::free);
        std::vector<std::uint32_t> all;
        if (!reply || reply->type != type || reply->format != 32) return all;
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        all.assign(data, data + reply->value_len);
        return all;
    }

    std::string text(xcb_window_t window, const char* property) const {
        XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                   nullptr),
            &std::free);
        if (!reply || reply->format != 8) return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }

    std::vector<xcb_window_t> children(xcb_window_t window) const {
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
        if (!tree) return {};
        const xcb_window_t* first = xcb_query_tree_children(tree.get());
        return std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(tree.get()));
    }

    xcb_window_t parent(xcb_window_t window) const {
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
        return tree ? tree->parent : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    }

    bool viewable(xcb_window_t window) const {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The window's rectangle on the screen: x y width height.
    std::string rect(xcb_window_t window) const {
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr),
                                                    &std::free);
        XcbReply<xcb_translate_coordinates_reply_t> at(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr), &std::free);
        if (!geometry || !at) return "null";
        return "{\"x\":" + std::to_string(at->dst_x) + ",\"y\":" + std::to_string(at->dst_y) +
               ",\"width\":" + std::to_string(geometry->width) + ",\"height\":" + std::to_string(geometry->height) +
               "}";
    }

    std::string names(const std::vector<std::uint32_t>& atoms) const {
        std::string list = "[";
        for (std::size_t i = 0; i < atoms.size(); ++i) list += (i ? ",\"" : "\"") + atomName(atoms[i]) + "\"";
        return list + "]";
    }
};

int wm() {
    const auto x = X11::open();
    if (!x) return 1;
    const auto check = x->values(x->root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    std::string name;
    // The check window names itself as the manager's own; a stale property
    // left by a manager that has gone points nowhere.
    if (!check.empty() && x->values(check[0], "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW) == check) {
        name = x->text(check[0], "_NET_WM_NAME");
        if (name.empty()) name = "unnamed";
    }
    say(name.empty() ? "wm" : "wm " + name);
    return 0;
}

int windows(int argc, char** argv) {
    if (argc != 3) return 64;
    const auto x = X11::open();
    if (!x) return 1;
    const auto pid = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto active = x->values(x->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    // Top-level windows and, a level or two down, the clients that a
    // window manager has put into its frames.
    std::vector<std::pair<xcb_window_t, xcb_window_t>> found;  // window, its top level
    std::vector<std::pair<xcb_window_t, xcb_window_t>> pending;
    for (xcb_window_t top : x->children(x->root)) pending.emplace_back(top, top);
    for (int depth = 0; depth < 3 && !pending.empty(); ++depth) {
        std::vector<std::pair<xcb_window_t, xcb_window_t>> next;
        for (const auto& [window, top] : pending) {
            const auto owner = x->values(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
            if (!owner.empty() && owner[0] == pid && x->viewable(window)) found.emplace_back(window, top);
            for (xcb_window_t child : x->children(window)) next.emplace_back(child, top);
        }
        pending = std::move(next);
    }
    for (const auto& [window, top] : found) {
        const auto extents = x->values(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
        std::string line = "window {\"id\":" + std::to_string(window) + ",\"rect\":" + x->rect(window) +
                           ",\"frame\":" + x->rect(top) +
                           ",\"state\":" + x->names(x->values(window, "_NET_WM_STATE", XCB_ATOM_ATOM)) +
                           ",\"type\":" + x->names(x->values(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM)) +
                           ",\"active\":" + (!active.empty() && active[0] == window ? "true" : "false");
        if (extents.size() == 4) {
            line += ",\"frameExtents\":[" + std::to_string(extents[0]) + "," + std::to_string(extents[1]) + "," +
                    std::to_string(extents[2]) + "," + std::to_string(extents[3]) + "]";
        }
        say(line + "}");
    }
    say("end");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    // Always the X server of the test; never a desktop's own platform.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    const std::string mode = argv[1];
    if (mode == "grab") return grab(argc, argv);
    if (mode == "focus") return focus(app);
    if (mode == "show") return show(app, argc, argv);
    if (mode == "wm") return wm();
    if (mode == "windows") return windows(argc, argv);
    if (mode == "tray") return trayManager(app);
    return 64;
}
