// The backend as the program makes it: the platform it asks Qt for, and a
// backend that goes away cleanly with windows and icons still in use.

#include <gtest/gtest.h>

#include "support/qt_session.h"
#include "xui/window.h"

namespace xui::qt {
namespace {

using testing::QtSession;

TEST(QtBackendPlatform, AsksForX11WhenNothingElseWasChosen) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(PlatformArguments(nullptr, ":0"), (Args{"-platform", "xcb"}));
    EXPECT_EQ(PlatformArguments("", ":1"), (Args{"-platform", "xcb"}));
    // A platform chosen by the user or a test stays theirs.
    EXPECT_EQ(PlatformArguments("offscreen", ":0"), Args{});
    EXPECT_EQ(PlatformArguments("wayland", nullptr), Args{});
    // No X display at all (no XWayland): Qt's own choice.
    EXPECT_EQ(PlatformArguments(nullptr, nullptr), Args{});
    EXPECT_EQ(PlatformArguments(nullptr, ""), Args{});
}

TEST(QtBackendLifetime, GoesWithWindowsOpenAndIconsShownAndLaterCallsAreHarmless) {
    std::shared_ptr<INotifyIconHost> host;
    std::shared_ptr<IUiLoop> loop;
    std::shared_ptr<Window> window;
    {
        QtSession session;
        host = session->notifyIconHost();
        loop = session->loop();
        window = std::make_shared<Window>();
        window->Activate();
        NotifyIconData data;
        data.hWnd = window->WindowHandle();
        data.uID = 1;
        data.uFlags = NIF_TIP;
        ASSERT_TRUE(host->shellNotifyIcon(NotifyIconMessage::Add, data));
        QtSession::Settle();
    }
    // The backend is gone; what other threads still hold does nothing.
    EXPECT_TRUE(window->IsClosed());
    NotifyIconData data;
    data.hWnd = 9;
    data.uID = 1;
    EXPECT_FALSE(host->shellNotifyIcon(NotifyIconMessage::Add, data));
    int ran = 0;
    loop->post([&] { ++ran; });
    QtSession::Settle();
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace xui::qt
