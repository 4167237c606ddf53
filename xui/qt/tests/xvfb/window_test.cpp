// A window of the layer on a real X server: placed in physical pixels at the
// bottom right corner, with its corners cut where no compositor could show
// them see-through, painted onto the screen, and activated and deactivated by
// the X server's focus.

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <QWindow>

#include <cstring>

#include "support/sample_flyout.h"
#include "support/screens.h"
#include "surface.h"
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

TEST(QtWindowOnX11, TheFlyoutSitsInTheCornerWithItsCornersCutAndFollowsTheFocus) {
    SetApplicationTheme(ApplicationTheme::Dark);
    auto window = std::make_shared<Window>();
    auto appWindow = window->AppWindow();
    auto presenter = std::static_pointer_cast<OverlappedPresenter>(appWindow->Presenter());
    presenter->SetBorderAndTitleBar(false, false);
    presenter->IsAlwaysOnTop(true);
    presenter->IsResizable(false);
    appWindow->IsShownInSwitchers(false);
    auto flyout = testing::MakeSampleFlyout(3);
    window->Content(flyout.root);
    std::vector<WindowActivationState> states;
    window->Activated([&](auto&&, const WindowActivatedEventArgs& args) { states.push_back(args.WindowActivationState()); });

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

    const QImage shot = ScreenPicture(Backend().shell()->captureArea(place));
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

}  // namespace
}  // namespace xui::qt
