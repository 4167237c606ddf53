#pragma once

// What the controls' tests share: a headless session whose "ms-appx:///" is
// the folder the build puts the markup and the images in, and a window of
// the flyout's width to place controls in, so that clicks can be injected.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "utils/string.h"
#include "xui/headless.h"
#include "xui/media.h"
#include "xui/panels.h"
#include "xui/theme.h"
#include "xui/window.h"

namespace quor::system_tray::testing {

inline std::string utf8(const std::u16string& text) { return utils::string::utf16ToUtf8(text); }

class ControlTest : public ::testing::Test {
protected:
    ControlTest() : previousFolder_(xui::AppFolder()) {
        xui::SetAppFolder(QUOR_TRAY_APP_DIR);
        xui::SetApplicationTheme(xui::ApplicationTheme::Light);
        window = std::make_shared<xui::Window>();
        window->AppWindow()->MoveAndResize(xui::RectInt32{0, 0, 350, 600});
        root = std::make_shared<xui::StackPanel>();
        window->Content(root);
        window->Activate();
        session->runUntilIdle();
    }
    ~ControlTest() override {
        xui::SetApplicationTheme(xui::ApplicationTheme::Light);
        xui::SetAppFolder(previousFolder_);
    }

    // Puts `element` into the window and lays the window out.
    template <class T>
    std::shared_ptr<T> place(std::shared_ptr<T> element) {
        root->Children().Append(element);
        window->UpdateLayout();
        return element;
    }

    // A user's click (left button down and up) in the middle of `element`.
    void clickOn(const xui::UIElement& element) {
        window->UpdateLayout();
        session->click(*window, xui::headless::CenterOf(element));
    }

    xui::headless::HeadlessSession session;
    std::shared_ptr<xui::Window> window;
    std::shared_ptr<xui::StackPanel> root;

private:
    std::string previousFolder_;
};

}  // namespace quor::system_tray::testing
