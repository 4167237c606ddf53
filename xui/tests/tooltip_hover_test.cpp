// Tooltips open when the pointer rests on an element that has one, and go
// when the pointer leaves it, presses, or the window loses activation; they
// are drawn over the content, near the pointer and inside the window.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "utils/string.h"
#include "xui/headless.h"
#include "xui/media.h"
#include "xui/panels.h"
#include "xui/render.h"
#include "xui/text.h"
#include "xui/tooltip.h"
#include "xui/window.h"

namespace {

using namespace std::chrono_literals;
using xui::Point;
using xui::Rect;

class ToolTipHoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<xui::Window>();
        window->AppWindow()->MoveAndResize({0, 0, 350, 200});
        panel = std::make_shared<xui::StackPanel>();
        panel->Background(std::make_shared<xui::SolidColorBrush>(xui::Colors::Transparent));
        for (auto* row : {&first, &second, &plain, &last}) {
            *row = std::make_shared<xui::Border>();
            (*row)->Height(40);
            (*row)->Background(std::make_shared<xui::SolidColorBrush>(xui::Colors::Transparent));
            panel->Children().Append(*row);
        }
        // first: a ToolTip with a text block; second: plain text; plain: none.
        auto text = std::make_shared<xui::TextBlock>();
        text->Text(u"Firmware 2.4 can be installed");
        firstTip = std::make_shared<xui::ToolTip>();
        firstTip->Content(text);
        xui::ToolTipService::SetToolTip(first, firstTip);
        xui::ToolTipService::SetToolTip(second, xui::box_value(xui::hstring(u"Second row")));
        window->Content(panel);
        window->Activate();
        session->runUntilIdle();
    }

    void move(Point to) { session->pointerMove(*window, to); }
    void leaveWindow() {
        xui::PointerInput input;
        input.kind = xui::PointerInput::Kind::Left;
        session->surfaceOf(*window)->sendPointer(input);
        session->runUntilIdle();
    }
    std::string painted() {
        xui::RecordingDrawingContext context;
        session->surfaceOf(*window)->paint(context);
        return context.ToText();
    }

    xui::headless::HeadlessSession session;
    std::shared_ptr<xui::Window> window;
    std::shared_ptr<xui::StackPanel> panel;
    std::shared_ptr<xui::Border> first, second, plain, last;
    std::shared_ptr<xui::ToolTip> firstTip;
};

TEST_F(ToolTipHoverTest, RestingOnAnElementOpensItsToolTipAfterTheDelayAndLeavingClosesIt) {
    move(Point{100, 20});
    session->advance(xui::Window::kToolTipDelay - 100ms);
    EXPECT_FALSE(firstTip->IsOpen()) << "not before the delay";
    EXPECT_EQ(painted().find("Firmware"), std::string::npos);
    move(Point{110, 22});  // moving within the element does not restart the wait
    session->advance(100ms);
    ASSERT_TRUE(firstTip->IsOpen());
    EXPECT_EQ(window->OpenToolTip(), firstTip);
    EXPECT_NE(painted().find("\"Firmware 2.4 can be installed\""), std::string::npos) << painted();

    // The tooltip is drawn below the pointer, over the rows, inside the window.
    Rect bounds = window->OpenToolTipBounds();
    EXPECT_GE(bounds.Y, 20.0);
    EXPECT_GE(bounds.X, 0.0);
    EXPECT_LE(bounds.Right(), 350.0);

    move(Point{100, 100});  // the row without a tooltip
    EXPECT_FALSE(firstTip->IsOpen());
    EXPECT_EQ(window->OpenToolTip(), nullptr);
    EXPECT_EQ(painted().find("Firmware"), std::string::npos);
    session->advance(2s);
    EXPECT_EQ(window->OpenToolTip(), nullptr) << "an element without a tooltip opens none";
}

TEST_F(ToolTipHoverTest, TextToolTipsOpenAndEachElementWaitsAgain) {
    move(Point{100, 20});
    session->advance(xui::Window::kToolTipDelay);
    ASSERT_TRUE(firstTip->IsOpen());
    move(Point{100, 60});  // straight onto the next element: it waits its own delay
    EXPECT_FALSE(firstTip->IsOpen());
    EXPECT_EQ(window->OpenToolTip(), nullptr);
    session->advance(xui::Window::kToolTipDelay);
    ASSERT_NE(window->OpenToolTip(), nullptr);
    EXPECT_NE(painted().find("\"Second row\""), std::string::npos);
}

TEST_F(ToolTipHoverTest, ALeaveBeforeTheDelayAPressTheWheelAndDeactivationKeepItClosed) {
    // Passing over an element opens nothing.
    move(Point{100, 20});
    session->advance(xui::Window::kToolTipDelay / 2);
    move(Point{100, 100});
    session->advance(2s);
    EXPECT_FALSE(firstTip->IsOpen());

    // A press closes it and it stays closed while the pointer stays.
    move(Point{100, 20});
    session->advance(xui::Window::kToolTipDelay);
    ASSERT_TRUE(firstTip->IsOpen());
    session->click(*window, Point{100, 20});
    EXPECT_FALSE(firstTip->IsOpen());
    move(Point{101, 21});
    session->advance(2s);
    EXPECT_FALSE(firstTip->IsOpen()) << "not again until the pointer has left the element";
    move(Point{100, 100});
    move(Point{100, 20});
    session->advance(xui::Window::kToolTipDelay);
    EXPECT_TRUE(firstTip->IsOpen()) << "after leaving and coming back it opens again";

    session->wheel(*window, Point{100, 20}, -120);
    EXPECT_FALSE(firstTip->IsOpen());

    // Leaving the window, or the window losing activation, closes it.
    move(Point{100, 100});
    move(Point{100, 20});
    session->advance(xui::Window::kToolTipDelay);
    ASSERT_TRUE(firstTip->IsOpen());
    leaveWindow();
    EXPECT_FALSE(firstTip->IsOpen());
    move(Point{100, 20});
    session->advance(xui::Window::kToolTipDelay);
    ASSERT_TRUE(firstTip->IsOpen());
    session->surfaceOf(*window)->sendActivation(xui::WindowActivationState::Deactivated);
    session->runUntilIdle();
    EXPECT_FALSE(firstTip->IsOpen());

    // A tooltip with nothing to show stays closed: no empty box.
    session->surfaceOf(*window)->sendActivation(xui::WindowActivationState::CodeActivated);
    std::dynamic_pointer_cast<xui::TextBlock>(firstTip->Content())->Text(u"");
    move(Point{100, 100});
    move(Point{100, 20});
    session->advance(2s);
    EXPECT_FALSE(firstTip->IsOpen());
    xui::ToolTipService::SetToolTip(second, xui::box_value(xui::hstring()));
    move(Point{100, 60});
    session->advance(2s);
    EXPECT_EQ(window->OpenToolTip(), nullptr);

    // A disabled tooltip never opens.
    std::dynamic_pointer_cast<xui::TextBlock>(firstTip->Content())->Text(u"Firmware 2.4 can be installed");
    firstTip->IsEnabled(false);
    move(Point{100, 100});
    move(Point{100, 20});
    session->advance(2s);
    EXPECT_FALSE(firstTip->IsOpen());
    EXPECT_EQ(window->OpenToolTip(), nullptr);
}

TEST_F(ToolTipHoverTest, AnAncestorsToolTipServesItsChildrenAndStaysInsideTheWindow) {
    // The tooltip sits on the panel; the bottom row has none of its own. A
    // long text wraps at the window's width; near the bottom edge the
    // tooltip goes above the pointer.
    auto text = std::make_shared<xui::TextBlock>();
    text->TextWrapping(xui::TextWrapping::WrapWholeWords);
    text->Text(u"A long explanation that does not fit on one line of a narrow window at all, so it wraps");
    auto tip = std::make_shared<xui::ToolTip>();
    tip->Content(text);
    xui::ToolTipService::SetToolTip(panel, tip);
    move(Point{340, 150});
    session->advance(xui::Window::kToolTipDelay);
    ASSERT_EQ(window->OpenToolTip(), tip);
    Rect bounds = window->OpenToolTipBounds();
    EXPECT_GT(bounds.Width, 0.0);
    EXPECT_GE(bounds.X, 0.0);
    EXPECT_LE(bounds.Right(), 350.0);
    EXPECT_GE(bounds.Y, 0.0);
    EXPECT_LE(bounds.Bottom(), 150.0) << "above the pointer when there is no room below";
    EXPECT_GT(bounds.Height, 30.0) << "the text wraps onto several lines";

    // The row with its own tooltip takes precedence over the panel's.
    move(Point{100, 20});
    session->advance(xui::Window::kToolTipDelay);
    EXPECT_EQ(window->OpenToolTip(), firstTip);
}

TEST_F(ToolTipHoverTest, AnOwnerRemovedFromTheTreeTakesItsToolTipAlong) {
    move(Point{100, 20});
    session->advance(xui::Window::kToolTipDelay);
    ASSERT_TRUE(firstTip->IsOpen());
    panel->Children().RemoveAt(0);
    session->runUntilIdle();
    EXPECT_FALSE(firstTip->IsOpen());
    EXPECT_EQ(window->OpenToolTip(), nullptr);
    window->Content(nullptr);  // and a window without content shows none
    session->runUntilIdle();
    EXPECT_EQ(painted().find("Firmware"), std::string::npos);
}

}  // namespace
