// The desktop portal's colour scheme followed live, and the shell services
// on an X server: its screen and panel, the process in front from the window
// manager's properties or the input focus, and a capture of the screen.

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <array>
#include <cstring>

#include "shell.h"
#include "support/screens.h"
#include "xui/theme.h"
#include "xvfb_session.h"

namespace xui::qt {
namespace {

using namespace std::chrono_literals;
using testing::Backend;
using testing::Desktop;
using testing::pumpUntil;
using testing::startsWith;
using testing::waitForLine;

// main started the portal with scheme 2; in this test 1 gives Dark, while 0 and 2 give Light.
TEST(QtPortalTheme, FollowsThePortalsColourScheme) {
    // The portal started with "prefer light".
    EXPECT_EQ(Backend().qtSystemTheme().portalTheme(), ApplicationTheme::Light);
    EXPECT_EQ(ApplicationThemeValue(), ApplicationTheme::Light);

    Desktop().fixture().Send("scheme 1");
    // pumpUntil keeps Qt's event loop running so the portal's change signal can arrive, for up to
    // 10 s.
    ASSERT_TRUE(pumpUntil([] { return ApplicationThemeValue() == ApplicationTheme::Dark; }, 10000ms));
    EXPECT_EQ(Backend().systemTheme(), ApplicationTheme::Dark);

    // No preference: the palette's lightness decides (Qt's default is light).
    Desktop().fixture().Send("scheme 0");
    ASSERT_TRUE(pumpUntil([] { return ApplicationThemeValue() == ApplicationTheme::Light; }, 10000ms));
    // With no preference the portal answers nothing (nullopt), yet the application theme still
    // resolves to Light.
    EXPECT_EQ(Backend().qtSystemTheme().portalTheme(), std::nullopt);

    Desktop().fixture().Send("scheme 2");
    // Light to Light leaves the theme value unchanged, so there is nothing to poll; the test waits
    // for the fixture's confirmation and pumps 200 ms before checking.
    waitForLine(Desktop().fixture(), startsWith("scheme-changed 2"));
    pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(ApplicationThemeValue(), ApplicationTheme::Light);
}

// Relies on the previous test ending on scheme 2; every test shares the one backend and desktop
// set up in main.
TEST(QtPortalTheme, APortalThatComesBackIsReadAgain) {
    ASSERT_EQ(ApplicationThemeValue(), ApplicationTheme::Light);
    Desktop().fixture().Send("drop-portal");
    ASSERT_FALSE(waitForLine(Desktop().fixture(), startsWith("dropped")).empty());
    pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(ApplicationThemeValue(), ApplicationTheme::Light);  // the last answer stays

    // The scheme turns dark while the portal is away, so Dark can only come from reading the
    // portal again once it is back.
    Desktop().fixture().Send("set-scheme 1");
    ASSERT_FALSE(waitForLine(Desktop().fixture(), startsWith("scheme-set")).empty());
    Desktop().fixture().Send("take-portal");
    ASSERT_TRUE(pumpUntil([] { return ApplicationThemeValue() == ApplicationTheme::Dark; }, 10000ms));

    // Returns to light for the tests that follow.
    Desktop().fixture().Send("scheme 2");
    ASSERT_TRUE(pumpUntil([] { return ApplicationThemeValue() == ApplicationTheme::Light; }, 10000ms));
}

TEST(QtShellOnX11, AScreenWithoutAPanelGetsTheBottomStrip) {
    IShell& shell = *Backend().shell();
    EXPECT_EQ(shell.fullScreenSize(), (SizeInt32{1280, 800}));
    EXPECT_EQ(shell.dpi(), 96u);
    // With top 800 on the 800-pixel screen, a window placed against the strip's top sits flush
    // with the bottom edge.
    EXPECT_EQ(shell.panelRect(), (EdgeRect{0, 800, 1280, 800}));
}

// An X11 connection of the test's own, standing for another program.
class OtherClient {
public:
    // A null display name makes xcb use DISPLAY, here the Xvfb display; root is that of the first
    // screen.
    OtherClient() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~OtherClient() {
        for (xcb_window_t window : windows_) xcb_destroy_window(c_, window);
        xcb_delete_property(c_, root_, atom("_NET_ACTIVE_WINDOW"));
        xcb_flush(c_);
        xcb_disconnect(c_);
    }
    // Interns synchronously, creating the atom if absent, and returns 0 when there is no reply;
    // xcb allocates the reply and the caller frees it.
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name),
                                            nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
        std::free(reply);
        return atom;
    }
    // A top-level window; with a pid when `pid` is not 0, and a child.
    std::pair<xcb_window_t, xcb_window_t> window(std::uint32_t pid) {
        const xcb_window_t top = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, top, root_, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // The child lets the test activate a window without its own pid, so the shell must look up
        // the pid on its top-level window.
        const xcb_window_t child = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, child, top, 0, 0, 5, 5, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        if (pid != 0) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, top, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
        // Only top-level windows are kept; destroying one in X also destroys its children.
        windows_.push_back(top);
        xcb_flush(c_);
        return {top, child};
    }
    void setActive(xcb_window_t window) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                            &window);
        xcb_aux_sync();
    }
    void clearActive() {
        xcb_delete_property(c_, root_, atom("_NET_ACTIVE_WINDOW"));
        xcb_aux_sync();
    }

private:
    // A round trip: once the GetInputFocus reply is back, the server has handled the property
    // change made before it, so the shell reads the new value.
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_;
    xcb_window_t root_;
    std::vector<xcb_window_t> windows_;
};

TEST(QtShellOnX11, TheProcessInFrontComesFromTheActiveWindowElseTheFocus) {
    IShell& shell = *Backend().shell();
    OtherClient other;
    const auto [withPid, child] = other.window(4242);
    const auto [withoutPid, unused] = other.window(0);
    (void)unused;

    other.setActive(withPid);
    EXPECT_EQ(shell.foregroundProcessId(), 4242u);
    other.setActive(child);  // the pid sits on the top-level window
    EXPECT_EQ(shell.foregroundProcessId(), 4242u);
    other.setActive(withoutPid);
    // NE rather than an exact value: the shell's answer for a window without a pid is not pinned
    // down.
    EXPECT_NE(shell.foregroundProcessId(), 4242u);

    // No window manager property: the input focus, here on our own window.
    other.clearActive();
    QWidget ours;
    ours.setGeometry(10, 10, 60, 60);
    ours.show();
    ours.activateWindow();
    // Polled because the focus reaches the X server asynchronously after activateWindow.
    EXPECT_TRUE(pumpUntil([&] { return shell.foregroundProcessId() == static_cast<std::uint32_t>(::getpid()); }, 5000ms));
}

class Solid : public QWidget {
public:
    // Frameless, so the painted area matches the geometry set below.
    explicit Solid(QColor color) : color_(color) { setWindowFlags(Qt::FramelessWindowHint); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

TEST(QtShellOnX11, CapturesTheWholeScreenAsBottomUpBgrRows) {
    Solid green(QColor(20, 200, 40));
    green.setGeometry(300, 100, 80, 50);
    green.show();
    ASSERT_TRUE(pumpUntil([&] { return green.isVisible(); }, 5000ms));
    // A further 300 ms gives the window time to be painted after it becomes visible.
    pumpUntil([] { return false; }, 300ms);
    const ScreenImage capture = Backend().shell()->captureArea({0, 0, 1280, 800});
    ASSERT_EQ(capture.width, 1280);
    ASSERT_EQ(capture.height, 800);
    const std::size_t stride = ScreenImage::strideFor(capture.width);
    ASSERT_EQ(capture.pixels.size(), stride * 800u);
    // Point (320, 120) lies inside the window (x 300..379, y 100..149); rows are stored bottom-up,
    // so it sits in row 800 - 1 - 120 = 679 at byte 320 * 3, and BGR order gives 40, 200, 20.
    const std::uint8_t* pixel = &capture.pixels[(800u - 1u - 120u) * stride + 320u * 3u];
    EXPECT_EQ(pixel[0], 40);
    EXPECT_EQ(pixel[1], 200);
    EXPECT_EQ(pixel[2], 20);

    // The green window alone, in blocks of 8: every block is its colour.
    const ScreenImage blocks = Backend().shell()->captureArea({300, 100, 80, 48}, 8);
    // 80 / 8 = 10 and 48 / 8 = 6; a height of 48 rather than 50 splits evenly into blocks.
    ASSERT_EQ(blocks.width, 10);
    ASSERT_EQ(blocks.height, 6);
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 10; ++column) {
            // Rows use the padded stride for width 10; since every block has the same colour, the
            // bottom-up row order does not matter here.
            const std::uint8_t* p = &blocks.pixels[ScreenImage::strideFor(10) * row + 3u * column];
            EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{40, 200, 20})) << column << "," << row;
        }
    }

    // The same capture read back by the image decoder, for people to look at.
    QImage picture(capture.width, capture.height, QImage::Format_BGR888);
    for (int y = 0; y < capture.height; ++y) {
        // Picture row y takes capture row height - 1 - y, turning the bottom-up rows into the
        // top-down order QImage uses.
        std::memcpy(picture.scanLine(y), &capture.pixels[static_cast<std::size_t>(capture.height - 1 - y) * stride],
                    static_cast<std::size_t>(capture.width) * 3);
    }
    testing::SaveScreen(picture, "xvfb-capture");
}

}  // namespace
}  // namespace xui::qt
