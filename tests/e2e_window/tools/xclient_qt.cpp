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
#include <string>

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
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
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[256];
        if (::read(STDIN_FILENO, chunk, sizeof chunk) <= 0) app.quit();
    });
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
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[256];
        if (::read(STDIN_FILENO, chunk, sizeof chunk) <= 0) app.quit();
    });
    return app.exec();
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
    if (mode == "tray") return trayManager(app);
    return 64;
}
