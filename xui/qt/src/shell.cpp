#include "shell.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

#include "display_loss.h"
#include "utils/log.h"

namespace xui::qt {

namespace {

int Scaled(int origin, int value, double factor) {
    return origin + static_cast<int>(std::lround((value - origin) * factor));
}

template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The first 32-bit value of a window property of `type`, if it has one.
std::optional<std::uint32_t> Property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                        xcb_atom_t type) {
    if (window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE) return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), &error), &std::free);
    std::free(error);
    if (!reply || reply->type != type || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

xcb_connection_t* X11Connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    return c != nullptr && xcb_connection_has_error(c) == 0 ? c : nullptr;
}

// The root window's pixels in `part` (X coordinates) in one request, given
// to `blocks` where they lie in `wanted`. False when there is no X server,
// the reply fails, or the screen keeps its pixels in a format other than the
// common one (24 colour bits in 32, least significant byte first): Qt's grab
// then does the work.
bool X11RootPixels(const QRect& part, const QRect& wanted, BlockAverager& blocks) {
    xcb_connection_t* c = X11Connection();
    if (c == nullptr) return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (screen == nullptr || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    if (screen->root_depth != 24 && screen->root_depth != 32) return false;
    bool thirtyTwo = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
        if (f.data->depth == screen->root_depth) thirtyTwo = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    }
    bool usualMasks = false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual) {
                usualMasks = v.data->red_mask == 0xFF0000u && v.data->green_mask == 0xFF00u &&
                             v.data->blue_mask == 0xFFu;
            }
        }
    }
    if (!thirtyTwo || !usualMasks) return false;
    const QRect inRoot = part & QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    if (inRoot.isEmpty()) return false;
    // In strips, a few requested ahead: each reply is small and its memory
    // is used again by the next, where one reply of the whole area would be
    // fresh memory the size of the area (slow to touch for the first time).
    constexpr int kStripRows = 32;
    constexpr std::size_t kAhead = 3;
    const std::size_t rowBytes = static_cast<std::size_t>(inRoot.width()) * 4u;
    std::deque<std::pair<int, xcb_get_image_cookie_t>> pending;
    int next = 0;
    auto request = [&] {
        const int rows = std::min(kStripRows, inRoot.height() - next);
        pending.emplace_back(next, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                                 static_cast<std::int16_t>(inRoot.x()),
                                                 static_cast<std::int16_t>(inRoot.y() + next),
                                                 static_cast<std::uint16_t>(inRoot.width()),
                                                 static_cast<std::uint16_t>(rows), ~0u));
        next += rows;
    };
    bool complete = true;
    while (next < inRoot.height() && pending.size() < kAhead) request();
    while (!pending.empty()) {
        const auto [first, cookie] = pending.front();
        pending.pop_front();
        XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c, cookie, nullptr), &std::free);
        if (next < inRoot.height()) request();
        const int rows = std::min(kStripRows, inRoot.height() - first);
        if (!complete || !reply ||
            static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < rowBytes * static_cast<std::size_t>(rows)) {
            complete = false;  // the other replies are still taken off the connection
            continue;
        }
        // Blue, green, red and an unused byte: what the averager reads.
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        for (int y = 0; y < rows; ++y) {
            blocks.add(inRoot.x() - wanted.x(), inRoot.y() - wanted.y() + first + y,
                       data + rowBytes * static_cast<std::size_t>(y), inRoot.width(), 4);
        }
    }
    return complete;
}

}  // namespace

QRect ScaleAround(const QRect& rect, QPoint origin, double factor) {
    const int left = Scaled(origin.x(), rect.x(), factor);
    const int top = Scaled(origin.y(), rect.y(), factor);
    const int right = Scaled(origin.x(), rect.x() + rect.width(), factor);
    const int bottom = Scaled(origin.y(), rect.y() + rect.height(), factor);
    return QRect(left, top, right - left, bottom - top);
}

QRect ToPhysical(const QScreen& screen, const QRect& logical) {
    const double dpr = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
    return ScaleAround(logical, screen.geometry().topLeft(), dpr);
}

QRect ToLogical(const QScreen& screen, const QRect& physical) {
    const double dpr = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
    return ScaleAround(physical, screen.geometry().topLeft(), 1.0 / dpr);
}

QScreen* ScreenAtPhysical(QPoint point) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (ToPhysical(*screen, screen->geometry()).contains(point)) return screen;
    }
    return QGuiApplication::primaryScreen();
}

EdgeRect PanelStrip(const QRect& g, const QRect& a) {
    const int gl = g.x(), gt = g.y(), gr = g.x() + g.width(), gb = g.y() + g.height();
    const int al = a.x(), at = a.y(), ar = a.x() + a.width(), ab = a.y() + a.height();
    struct Edge {
        int thickness;
        EdgeRect strip;
    };
    // In order of preference when two strips are equally thick.
    const Edge edges[] = {
        {gb - ab, {gl, ab, gr, gb}},  // bottom
        {at - gt, {gl, gt, gr, at}},  // top
        {gr - ar, {ar, gt, gr, gb}},  // right
        {al - gl, {gl, gt, al, gb}},  // left
    };
    const Edge* best = nullptr;
    for (const Edge& edge : edges) {
        if (edge.thickness > 0 && (best == nullptr || edge.thickness > best->thickness)) best = &edge;
    }
    if (a.isEmpty() || best == nullptr) return {gl, gb, gr, gb};
    return best->strip;
}

QScreen* QtShell::currentScreen() {
    // Without a display there is no pointer to ask; the screens Qt knew stay.
    if (DisplayLost()) return QGuiApplication::primaryScreen();
    // With one screen the pointer is on it.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() == 1) return screens.front();
    // Asking where the pointer is costs a round trip to the X server, and
    // placing the window asks for the screen many times in a row: the answer
    // holds for a moment.
    const auto now = std::chrono::steady_clock::now();
    if (pointerScreen_ && now - pointerScreenAt_ < kPointerScreenLife) return pointerScreen_;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    pointerScreen_ = screen;
    pointerScreenAt_ = now;
    return screen;
}

ScreenAreas PickScreenAreas(ScreenAreas screen, ScreenAreas primary, QRect desktop) {
    for (ScreenAreas* candidate : {&screen, &primary}) {
        if (candidate->geometry.isEmpty()) continue;
        if (candidate->available.isEmpty()) candidate->available = candidate->geometry;
        return *candidate;
    }
    return {desktop, desktop};
}

ScreenAreas QtShell::areas() {
    auto of = [](QScreen* screen) {
        if (screen == nullptr) return ScreenAreas{};
        return ScreenAreas{ToPhysical(*screen, screen->geometry()), ToPhysical(*screen, screen->availableGeometry())};
    };
    QScreen* screen = currentScreen();
    QScreen* primary = QGuiApplication::primaryScreen();
    const ScreenAreas own = of(screen);
    const QRect desktop = primary != nullptr ? ToPhysical(*primary, primary->virtualGeometry()) : QRect();
    const ScreenAreas picked = PickScreenAreas(own, of(primary), desktop);
    if (own.geometry.isEmpty() && logged_.first("screen-size")) {
        QUOR_LOG_WARN("The screen has no size; placing the window by the primary screen's geometry.");
    }
    if (picked.geometry.isEmpty() && logged_.first("no-screen")) QUOR_LOG_ERROR("No screen with a size is available.");
    return picked;
}

SizeInt32 QtShell::fullScreenSize() {
    const QRect available = areas().available;
    return {available.width(), available.height()};
}

std::uint32_t QtShell::dpi() {
    QScreen* screen = currentScreen();
    const double ratio = screen != nullptr && screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    return static_cast<std::uint32_t>(std::lround(96.0 * ratio));
}

std::optional<EdgeRect> QtShell::panelRect() {
    const ScreenAreas picked = areas();
    if (picked.geometry.isEmpty()) return std::nullopt;
    return PanelStrip(picked.geometry, picked.available);
}

std::optional<std::uint32_t> QtShell::X11ForegroundProcess() {
    xcb_connection_t* c = X11Connection();
    if (c == nullptr) return std::nullopt;
    static const xcb_atom_t activeWindow = Atom(c, "_NET_ACTIVE_WINDOW");
    static const xcb_atom_t wmPid = Atom(c, "_NET_WM_PID");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen == nullptr) return std::nullopt;
    const xcb_window_t root = screen->root;

    xcb_window_t window = Property32(c, root, activeWindow, XCB_ATOM_WINDOW).value_or(XCB_WINDOW_NONE);
    if (window == XCB_WINDOW_NONE) {
        // No window manager says which window is active: the input focus.
        XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr),
                                                   &std::free);
        if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) {
            return std::nullopt;
        }
        window = focus->focus;
    }
    // The focus may sit on a child of the top-level window that carries the pid.
    for (int depth = 0; depth < 32 && window != XCB_WINDOW_NONE && window != root; ++depth) {
        if (auto pid = Property32(c, window, wmPid, XCB_ATOM_CARDINAL); pid && *pid != 0) return pid;
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
        if (!tree) break;
        window = tree->parent;
    }
    return std::nullopt;
}

std::uint32_t QtShell::foregroundProcessId() {
    // Without a display nothing of this program is in front.
    if (DisplayLost()) return 0;
    if (auto pid = X11ForegroundProcess()) return *pid;
    // Nothing to read: at least whether this application is the active one.
    QWindow* focus = QGuiApplication::focusWindow();
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive && focus != nullptr &&
                        focus->isVisible();
    return active ? currentProcessId() : 0;
}

std::uint32_t QtShell::currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

GrabPlan PlanGrab(const QRect& area, const QRect& screen, double ratio) {
    if (!(ratio > 0)) ratio = 1.0;
    const double left = (area.x() - screen.x()) / ratio;
    const double top = (area.y() - screen.y()) / ratio;
    const double right = (area.x() + area.width() - screen.x()) / ratio;
    const double bottom = (area.y() + area.height() - screen.y()) / ratio;
    // One logical pixel more on the far sides: the rounded size of the grab
    // may fall a native pixel short of the rounded far edge.
    const int x = static_cast<int>(std::floor(left));
    const int y = static_cast<int>(std::floor(top));
    const int width = static_cast<int>(std::ceil(right)) + 1 - x;
    const int height = static_cast<int>(std::ceil(bottom)) + 1 - y;
    const QPoint nativeOrigin(static_cast<int>(std::lround(x * ratio)), static_cast<int>(std::lround(y * ratio)));
    return {QRect(x, y, width, height), area.topLeft() - screen.topLeft() - nativeOrigin};
}

ScreenImage QtShell::captureArea(const RectInt32& area, std::int32_t block) {
    if (DisplayLost() || area.Width <= 0 || area.Height <= 0 || block < 1) return {};
    const QRect wanted(area.X, area.Y, area.Width, area.Height);
    QScreen* screen = ScreenAtPhysical(wanted.center());
    if (screen == nullptr) {
        if (logged_.first("capture-no-screen")) QUOR_LOG_WARN("Cannot capture the screen: there is no screen.");
        return {};
    }
    const QRect screenArea = ToPhysical(*screen, screen->geometry());
    // Only what lies on this screen; the rest stays black.
    const QRect part = wanted & screenArea;
    if (part.isEmpty()) {
        if (logged_.first("capture-off-screen")) QUOR_LOG_WARN("Cannot capture an area that lies off the screens.");
        return {};
    }
    BlockAverager blocks(area.Width, area.Height, block);
    // On X11 the root window's coordinates are the physical ones: one
    // request, no scaling to undo, no copy of the area on our side.
    if (X11RootPixels(part, wanted, blocks)) return blocks.finish();
    blocks = BlockAverager(area.Width, area.Height, block);  // what a failed read left

    const GrabPlan plan = PlanGrab(part, screenArea, screen->devicePixelRatio());
    const QImage image = screen->grabWindow(0, plan.logical.x(), plan.logical.y(), plan.logical.width(),
                                            plan.logical.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || image.width() < plan.offset.x() + part.width() ||
        image.height() < plan.offset.y() + part.height()) {
        if (logged_.first("capture-failed")) QUOR_LOG_WARN("Cannot capture the screen: the capture is empty.");
        return {};
    }
    // 32-bit pixels of blue, green, red and an unused byte in memory.
    for (int y = 0; y < part.height(); ++y) {
        blocks.add(part.x() - wanted.x(), part.y() - wanted.y() + y,
                   image.constScanLine(plan.offset.y() + y) + static_cast<std::size_t>(plan.offset.x()) * 4u,
                   part.width(), 4);
    }
    return blocks.finish();
}

}  // namespace xui::qt

namespace xui::qt {

std::optional<bool> X11CompositorRunning() {
    xcb_connection_t* c = X11Connection();
    if (c == nullptr) return std::nullopt;
    static const xcb_atom_t selection = Atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE) return false;
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace xui::qt
