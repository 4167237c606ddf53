#pragma once

// What the placement and backdrop tests of the main window share: a private
// world (headless desktop, scratch pipes and folders) with a 1920 x 1080
// screen, a 48 px panel along its bottom edge, 96 DPI, this process in the
// foreground and a grey desktop, and a main window made on it when the test
// asks, with the log from before its construction.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "log_capture.h"
#include "quor/system_tray/main_window.h"
#include "window_test_support.h"
#include "xui/headless.h"
#include "xui/panels.h"
#include "xui/window.h"

namespace quor::system_tray::testing {

class MainWindowFixture : public ::testing::Test {
protected:
    static constexpr std::uint32_t kOwnPid = 4242;
    static constexpr std::uint32_t kOtherPid = 777;

    MainWindowFixture() {
        shell().setFullScreenSize({1920, 1032});
        shell().setPanelRect(xui::EdgeRect{0, 1032, 1920, 1080});
        shell().setDpi(96);
        shell().setCurrentProcessId(kOwnPid);
        shell().setForegroundProcessId(kOwnPid);
        shell().setScreenImage(xui::headless::FakeShell::solidImage(1920, 1080, 90, 100, 110));
    }

    xui::headless::HeadlessSession& session() { return world.session; }
    xui::headless::FakeShell& shell() { return world.session->fakeShell(); }

    // No agent and no keep-alive launches while a test runs; quick
    // reconnects so that the window's end never waits long for one.
    void makeWindow() {
        MainWindowOptions options;
        options.connection.reconnectDelay = std::chrono::milliseconds(100);
        options.connection.keepAliveInterval = std::chrono::hours(1);
        options.zrKeepAliveInterval = std::chrono::hours(1);
        options.fastUserSwitching = sessions.factory();
        window = std::make_shared<MainWindow>(std::move(options));
        window->InitializeComponent();
        session()->runUntilIdle();
    }

    xui::headless::FakeSurface& surface() { return *session()->surfaceOf(*window); }

    // Content of the given height (the content grid gives it its width).
    static std::shared_ptr<xui::Border> contentOfHeight(double height) {
        auto content = std::make_shared<xui::Border>();
        content->Height(height);
        return content;
    }

    // Shows the window without its default view, then gives it content
    // `height` high.
    void showWith(double height) {
        window->showWindow(false);
        window->setContent(contentOfHeight(height));
        session()->runUntilIdle();
    }

    // As the tray icon's activation opens the window: hide, activate, show
    // on the default view.
    void activate() {
        window->hideWindow();
        window->Activate();
        window->showWindow(true);
        session()->runUntilIdle();
    }

    World world;
    Configuration config;
    FakeSessions sessions;
    LogCapture log{LogCapture::Threads::CallerOnly};
    std::shared_ptr<MainWindow> window;
};

}  // namespace quor::system_tray::testing
