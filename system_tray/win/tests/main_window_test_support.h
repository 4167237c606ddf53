#pragma once

// What the tests of the main window's views share: messages written as
// protobuf text, and a window whose keep-alives never fire within a test.

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include <chrono>
#include <memory>
#include <string>

#include "quor/system_tray/main_window.h"
#include "window_test_support.h"

namespace quor::system_tray::testing {

// A message from its text form; a text that does not parse fails the test.
template <class T>
T ParseText(const std::string& text) {
    T message;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text.substr(0, 200);
    return message;
}

// Options of a window whose agent and companion keep-alives wait an hour,
// with its session notifications from `sessions`.
inline MainWindowOptions QuietWindowOptions(FakeSessions& sessions) {
    MainWindowOptions o;
    o.connection.keepAliveInterval = std::chrono::hours(1);
    o.zrKeepAliveInterval = std::chrono::hours(1);
    o.fastUserSwitching = sessions.factory();
    return o;
}

// The same for a window that talks to a test agent: it reconnects quickly.
inline MainWindowOptions AgentWindowOptions(FakeSessions& sessions) {
    MainWindowOptions o = QuietWindowOptions(sessions);
    o.connection.reconnectDelay = std::chrono::milliseconds(100);
    return o;
}

// A window made from `options` with its markup loaded.
inline std::shared_ptr<MainWindow> MakeLoadedWindow(const MainWindowOptions& options) {
    auto window = std::make_shared<MainWindow>(options);
    window->InitializeComponent();
    return window;
}

}  // namespace quor::system_tray::testing
