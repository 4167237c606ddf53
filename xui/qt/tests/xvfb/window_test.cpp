// A window of the layer on a real X server: placed in physical pixels at the
// bottom right corner, with its corners cut where no compositor could show
// them see-through, painted onto the screen, and activated and deactivated by
// the X server's focus.

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/sample_flyout.h"
#include "support/screens.h"
#include "surface.h"
#include "window_state_x11.h"
#include "xui/theme.h"
#include "xui/window.h"
#include "xvfb_session.h"

namespace xui::qt {
namespace {

using namespace std::chrono_literals;
using testing::Backend;
using testing::Near;
using testing::pumpUntil;

QImage ScreenPicture(const ScreenImage& capture) {
    const std::size_t stride = ScreenImage::strideFor(capture.width);
    QImage picture(capture.width, capture.height, QImage::Format_BGR888);
    for (int y = 0; y < capture.height; ++y) {
        std::memcpy(picture.scanLine(y), &capture.pixels[static_cast<std::size_t>(capture.height - 1 - y) * stride],
                    static_cast<std::size_t>(capture.width) * 3);
    }
    return picture.convertToFormat(QImage::Format_RGB32);
}

// A window of the tray's flyout shape: a tool window, always on top, not
// resizable, with or without a border, showing a sample flyout of `rows`
// rows; what it is told of its activation goes to `states`.
std::shared_ptr<Window> FlyoutWindow(bool border, int rows, std::vector<WindowActivationState>& states) {
    auto window = std::make_shared<Window>();
    auto appWindow = window->AppWindow();
    auto presenter = std::static_pointer_cast<OverlappedPresenter>(appWindow->Presenter());
    presenter->SetBorderAndTitleBar(border, false);
    presenter->IsAlwaysOnTop(true);
    presenter->IsResizable(false);
    appWindow->IsShownInSwitchers(false);
    window->Content(testing::MakeSampleFlyout(rows).root);
    window->Activated([&states](auto&&, const WindowActivatedEventArgs& args) {
        states.push_back(args.WindowActivationState());
    });
    return window;
}

TEST(QtWindowOnX11, TheFlyoutSitsInTheCornerWithItsCornersCutAndFollowsTheFocus) {
    SetApplicationTheme(ApplicationTheme::Dark);
    std::vector<WindowActivationState> states;
    auto window = FlyoutWindow(false, 3, states);
    auto appWindow = window->AppWindow();

    // Where the tray's placement puts a 350 x 520 window against the strip
    // the shell reports on a screen without a panel.
    const EdgeRect panel = Backend().shell()->panelRect().value();
    const RectInt32 place{panel.right - 350, panel.top - 520, 350, 520};
    appWindow->MoveAndResize(place);
    window->Activate();
    auto& widget = static_cast<QtSurface*>(window->Surface())->widget();
    ASSERT_TRUE(pumpUntil([&] { return widget.isVisible() && widget.windowHandle()->isExposed(); }, 10000ms));
    ASSERT_TRUE(pumpUntil([&] { return !states.empty(); }, 10000ms));
    EXPECT_EQ(states.back(), WindowActivationState::CodeActivated);
    EXPECT_EQ(appWindow->Position(), (PointInt32{930, 280}));
    EXPECT_EQ(Backend().shell()->foregroundProcessId(), static_cast<std::uint32_t>(::getpid()));
    pumpUntil([] { return false; }, 300ms);

    const QImage screen = ScreenPicture(Backend().shell()->captureScreen());
    const QImage shot = screen.copy(place.X, place.Y, place.Width, place.Height);
    testing::SaveScreen(shot, "xvfb-flyout-dark");
    const Color background = Palette(ElementTheme::Dark).WindowBackground;
    EXPECT_TRUE(Near(shot.pixelColor(175, 3), QColor(background.R, background.G, background.B), 8));
    // Without a compositor the corner is cut: the black X root shows there.
    EXPECT_TRUE(Near(shot.pixelColor(0, 0), QColor(0, 0, 0), 8));
    EXPECT_TRUE(Near(shot.pixelColor(349, 519), QColor(0, 0, 0), 8));

    // Another window takes the focus: the layer hears of it.
    QWidget other;
    other.setGeometry(10, 10, 80, 80);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return states.back() == WindowActivationState::Deactivated; }, 10000ms));
    window->Close();
    SetApplicationTheme(ApplicationTheme::Light);
}

// A tool window asks, before each time it is mapped, to be left out of
// taskbars and pagers (and, being always on top, to be above the others); a
// window that is no tool window does not. Hiding the active window and
// showing it again at once (the tray icon's second click) leaves it shown
// and active: the word of the focus it lost in between is not passed on,
// while a focus taken by another window later is.
TEST(QtWindowOnX11, AToolWindowStaysOutOfTaskbarsAndAHideAndShowAtOnceKeepsItActive) {
    // With a border and no title bar, as the tray's window asks.
    std::vector<WindowActivationState> states;
    auto window = FlyoutWindow(true, 1, states);
    auto appWindow = window->AppWindow();
    appWindow->MoveAndResize({900, 500, 350, 260});
    auto& widget = static_cast<QtSurface*>(window->Surface())->widget();
    const auto stateOf = [&] { return WindowStateNames(widget.winId()).value_or(std::vector<std::string>{}); };
    const auto holds = [](const std::vector<std::string>& names, const char* name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        states.clear();
        window->Activate();
        ASSERT_TRUE(pumpUntil([&] { return widget.isVisible() && widget.windowHandle()->isExposed(); }, 10000ms));
        ASSERT_TRUE(pumpUntil([&] { return !states.empty(); }, 10000ms));
        EXPECT_EQ(states.back(), WindowActivationState::CodeActivated);
        const auto names = stateOf();
        EXPECT_TRUE(holds(names, "_NET_WM_STATE_SKIP_TASKBAR"));
        EXPECT_TRUE(holds(names, "_NET_WM_STATE_SKIP_PAGER"));
        EXPECT_TRUE(holds(names, "_NET_WM_STATE_ABOVE"));

        // The icon's second click: hidden and shown in one go.
        states.clear();
        appWindow->Hide();
        window->Activate();
        pumpUntil([] { return false; }, 500ms);
        EXPECT_TRUE(widget.isVisible());
        EXPECT_EQ(std::count(states.begin(), states.end(), WindowActivationState::Deactivated), 0);
        EXPECT_TRUE(holds(stateOf(), "_NET_WM_STATE_SKIP_TASKBAR"));

        // Another window takes the focus: told.
        QWidget other;
        other.setGeometry(10, 10, 80, 80);
        other.show();
        other.activateWindow();
        EXPECT_TRUE(pumpUntil(
            [&] { return !states.empty() && states.back() == WindowActivationState::Deactivated; }, 10000ms));
        other.hide();
        appWindow->Hide();
        pumpUntil([] { return false; }, 100ms);
    }

    // No tool window: no such request at the next map.
    appWindow->IsToolWindow(false);
    window->Activate();
    ASSERT_TRUE(pumpUntil([&] { return widget.isVisible() && widget.windowHandle()->isExposed(); }, 10000ms));
    const auto names = stateOf();
    EXPECT_FALSE(holds(names, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_FALSE(holds(names, "_NET_WM_STATE_SKIP_PAGER"));
    window->Close();
}

}  // namespace
}  // namespace xui::qt
