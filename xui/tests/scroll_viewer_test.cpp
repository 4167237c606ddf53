// A ScrollViewer as the content of a window on the headless backend: content
// taller than the window scrolls by the wheel, the page keys and the bar;
// hit testing, hover, clipping and painting follow the scrolled positions;
// the wheel over a slider scrolls unless the user is working the slider;
// keyboard focus brings an element into view; content that fits is left
// exactly as it is without a scroller.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "xui/controls.h"
#include "xui/headless.h"
#include "xui/input.h"
#include "xui/panels.h"
#include "xui/render.h"
#include "xui/scrolling.h"
#include "xui/text.h"
#include "xui/tooltip.h"
#include "xui/window.h"

namespace {

using xui::Point;
using xui::Rect;
using xui::VirtualKey;

constexpr double kRow = 50;
constexpr double kWindowHeight = 300;
constexpr double kWindowWidth = 200;

// Whether `hit` is `element` or inside it.
bool Within(const xui::UIElement* hit, const xui::UIElement& element) {
    return hit != nullptr && (hit == &element || element.IsAncestorOf(*hit));
}

class ScrollViewerTest : public ::testing::Test {
protected:
    ScrollViewerTest() {
        window = std::make_shared<xui::Window>();
        window->AppWindow()->MoveAndResize(xui::RectInt32{0, 0, static_cast<int>(kWindowWidth),
                                                          static_cast<int>(kWindowHeight)});
        scroller = std::make_shared<xui::ScrollViewer>();
        rows = std::make_shared<xui::StackPanel>();
        scroller->Content(rows);
        window->Content(scroller);
        window->Activate();
    }

    // `count` buttons of kRow, with a slider of kRow in place of row
    // `sliderAt` (none when negative).
    void fill(int count, int sliderAt = -1) {
        for (int i = 0; i < count; ++i) {
            if (i == sliderAt) {
                slider = std::make_shared<xui::Slider>();
                slider->Height(kRow);
                slider->Value(40);
                rows->Children().Append(slider);
                buttons.push_back(nullptr);
                continue;
            }
            auto button = std::make_shared<xui::Button>();
            button->Content(xui::box_value(u"Row " + std::u16string(1, static_cast<char16_t>(u'A' + i))));
            button->Height(kRow);
            button->HorizontalAlignment(xui::HorizontalAlignment::Stretch);
            button->Click([this, i](auto&&, auto&&) { clicked.push_back(i); });
            rows->Children().Append(button);
            buttons.push_back(button);
        }
        settle();
    }

    void settle() {
        session->runUntilIdle();
        window->UpdateLayout();
    }
    double offset() const { return scroller->VerticalOffset(); }
    void wheel(Point at, int delta) { session->wheel(*window, at, delta); }
    void key(VirtualKey k) { session->keyDown(*window, static_cast<std::int32_t>(k)); }
    // The top of row `i` in the window.
    double topOf(int i) const { return rows->Children().GetAt(static_cast<std::uint32_t>(i))->BoundsInRoot().Y; }

    xui::headless::HeadlessSession session;
    std::shared_ptr<xui::Window> window;
    std::shared_ptr<xui::ScrollViewer> scroller;
    std::shared_ptr<xui::StackPanel> rows;
    std::shared_ptr<xui::Slider> slider;
    std::vector<std::shared_ptr<xui::Button>> buttons;
    std::vector<int> clicked;
};

TEST_F(ScrollViewerTest, TallContentKeepsItsHeightAndTheWheelScrollsItUnderThePointer) {
    fill(20);
    int passes = 0;
    xui::SetLayoutPassObserver([&](xui::Window&) { ++passes; });
    EXPECT_DOUBLE_EQ(scroller->ExtentHeight(), 20 * kRow);
    EXPECT_DOUBLE_EQ(scroller->ViewportHeight(), kWindowHeight);
    EXPECT_DOUBLE_EQ(scroller->ScrollableHeight(), 20 * kRow - kWindowHeight);
    EXPECT_DOUBLE_EQ(rows->ActualHeight(), 20 * kRow);
    EXPECT_DOUBLE_EQ(offset(), 0);

    // One notch towards the user scrolls down by a notch's pixels, wherever
    // the pointer is over the content; the content moves by as much.
    wheel(Point{100, 20}, -120);
    EXPECT_DOUBLE_EQ(offset(), xui::ScrollViewer::kWheelNotchPixels);
    EXPECT_DOUBLE_EQ(topOf(0), -xui::ScrollViewer::kWheelNotchPixels);
    EXPECT_GE(passes, 1) << "a scroll is a layout pass for whoever watches them";
    // A touchpad's fraction of a notch scrolls as far as it moved.
    wheel(Point{100, 20}, -30);
    EXPECT_DOUBLE_EQ(offset(), xui::ScrollViewer::kWheelNotchPixels + 12);
    wheel(Point{100, 20}, 30);

    // The click lands on what is under the pointer now.
    const double y = 10;  // row 1 starts at 50 - 48 = 2
    ASSERT_TRUE(Within(xui::HitTest(*scroller, Point{100, y}), *buttons[1])) << xui::headless::DumpTree(*scroller);
    session->click(*window, Point{100, y});
    EXPECT_EQ(clicked, std::vector<int>{1});

    // Far past the end: it stops with the last row at the window's bottom.
    wheel(Point{100, 150}, -120 * 100);
    EXPECT_DOUBLE_EQ(offset(), scroller->ScrollableHeight());
    EXPECT_DOUBLE_EQ(buttons[19]->BoundsInRoot().Bottom(), kWindowHeight);
    wheel(Point{100, 150}, 120);
    EXPECT_DOUBLE_EQ(offset(), scroller->ScrollableHeight() - xui::ScrollViewer::kWheelNotchPixels);
    wheel(Point{100, 150}, 120 * 100);
    EXPECT_DOUBLE_EQ(offset(), 0);
    xui::SetLayoutPassObserver(nullptr);
}

TEST_F(ScrollViewerTest, PageKeysHomeAndEndScrollFromTheRootOrAFocusedElement) {
    fill(20, 4);
    const double page = scroller->PageLength();
    EXPECT_DOUBLE_EQ(page, std::floor(kWindowHeight * 0.875));

    // Nothing focused: the keys start at the root, which is the scroller.
    key(VirtualKey::PageDown);
    EXPECT_DOUBLE_EQ(offset(), page);
    key(VirtualKey::PageDown);
    EXPECT_DOUBLE_EQ(offset(), 2 * page);
    key(VirtualKey::PageUp);
    EXPECT_DOUBLE_EQ(offset(), page);
    key(VirtualKey::End);
    EXPECT_DOUBLE_EQ(offset(), scroller->ScrollableHeight());
    key(VirtualKey::PageDown);
    EXPECT_DOUBLE_EQ(offset(), scroller->ScrollableHeight());
    key(VirtualKey::Home);
    EXPECT_DOUBLE_EQ(offset(), 0);
    key(VirtualKey::PageUp);
    EXPECT_DOUBLE_EQ(offset(), 0);
    // Other keys do not scroll.
    key(VirtualKey::Down);
    key(VirtualKey::Space);
    EXPECT_DOUBLE_EQ(offset(), 0);

    // From a focused button they bubble to the scroller.
    session->click(*window, Point{100, 25});
    ASSERT_EQ(window->Input().FocusedElement(), buttons[0]);
    key(VirtualKey::End);
    EXPECT_DOUBLE_EQ(offset(), scroller->ScrollableHeight());
    key(VirtualKey::Home);

    // A focused slider keeps its own keys.
    session->click(*window, xui::headless::CenterOf(*slider));
    ASSERT_EQ(window->Input().FocusedElement(), slider);
    key(VirtualKey::End);
    EXPECT_DOUBLE_EQ(slider->Value(), slider->Maximum());
    EXPECT_DOUBLE_EQ(offset(), 0);
}

// Content that fits (up to the part of a pixel that rounding a window's
// height leaves) is as if nothing scrolled: no bar, the wheel and the keys
// pass on, a slider takes the wheel.
TEST_F(ScrollViewerTest, ContentThatFitsScrollsNotAndShowsNoBar) {
    struct Case {
        double contentHeight;
        double scrollable;
    };
    const Case cases[] = {{100, 0}, {kWindowHeight, 0}, {kWindowHeight + 0.6, 0}, {kWindowHeight + 1.5, 1.5}};
    auto block = std::make_shared<xui::Slider>();
    block->Value(50);
    rows->Children().Append(block);
    // The scroller's own handlers hear only the wheel it leaves unhandled.
    int wheelPassedOn = 0;
    scroller->PointerWheelChanged([&](auto&&, const xui::PointerRoutedEventArgs&) { ++wheelPassedOn; });
    for (const Case& c : cases) {
        block->Height(c.contentHeight);
        settle();
        SCOPED_TRACE(c.contentHeight);
        EXPECT_DOUBLE_EQ(scroller->ScrollableHeight(), c.scrollable);
        const bool overflows = c.scrollable > 0;
        EXPECT_EQ(scroller->VerticalScrollBar()->ActualWidth() > 0, overflows);
        // The wheel beside the slider's track (on the scroller itself).
        wheelPassedOn = 0;
        block->Width(100);
        settle();
        wheel(Point{180, 50}, -120);
        EXPECT_EQ(wheelPassedOn, overflows ? 0 : 1);
        block->Width(std::nan(""));
        settle();
        // Over the slider: it takes the wheel only where nothing scrolls.
        const double value = block->Value();
        wheel(Point{100, 20}, 120);
        EXPECT_EQ(block->Value() != value, !overflows);
        block->Value(50);
        key(VirtualKey::End);
        EXPECT_EQ(offset() > 0, overflows);
        key(VirtualKey::Home);
    }
}

TEST_F(ScrollViewerTest, TheWheelOverASliderScrollsUnlessTheUserIsWorkingIt) {
    fill(20, 2);
    std::vector<double> changes;
    slider->ValueChanged([&](auto&&, const xui::RangeBaseValueChangedEventArgs& args) { changes.push_back(args.NewValue()); });
    const Point onSlider = xui::headless::CenterOf(*slider);

    // Scrolling past it changes nothing.
    wheel(onSlider, -120);
    EXPECT_DOUBLE_EQ(offset(), xui::ScrollViewer::kWheelNotchPixels);
    wheel(xui::headless::CenterOf(*slider), 120);
    EXPECT_DOUBLE_EQ(offset(), 0);
    EXPECT_TRUE(changes.empty());

    // Clicked, it has the focus from the user: the wheel is its own.
    session->click(*window, onSlider);
    const double clickedValue = slider->Value();
    changes.clear();
    wheel(onSlider, 120);
    EXPECT_DOUBLE_EQ(slider->Value(), clickedValue + slider->SmallChange());
    EXPECT_DOUBLE_EQ(offset(), 0);
    // The wheel elsewhere still scrolls.
    wheel(Point{100, 200}, -120);
    EXPECT_DOUBLE_EQ(offset(), xui::ScrollViewer::kWheelNotchPixels);
    wheel(Point{100, 200}, 120);

    // Another element takes the focus: the slider is scrolled past again.
    session->click(*window, xui::headless::CenterOf(*buttons[0]));
    changes.clear();
    wheel(onSlider, -120);
    EXPECT_TRUE(changes.empty());
    EXPECT_DOUBLE_EQ(offset(), xui::ScrollViewer::kWheelNotchPixels);
    wheel(Point{100, 200}, 120);

    // While dragged (the pointer held on it) it takes the wheel.
    session->pointerDown(*window, xui::headless::CenterOf(*slider));
    const double held = slider->Value();
    wheel(xui::headless::CenterOf(*slider), -120);
    session->pointerUp(*window, xui::headless::CenterOf(*slider));
    EXPECT_DOUBLE_EQ(slider->Value(), held - slider->SmallChange());
    EXPECT_DOUBLE_EQ(offset(), 0);
}

TEST_F(ScrollViewerTest, TheBarIsThinAtRestWidensUnderThePointerAndDragsAndPages) {
    fill(20);
    auto bar = scroller->VerticalScrollBar();
    Rect strip = bar->BoundsInRoot();
    EXPECT_EQ(strip, Rect(kWindowWidth - xui::ScrollBar::kRestingWidth, 0, xui::ScrollBar::kRestingWidth, kWindowHeight));
    const double track = kWindowHeight - 2 * xui::ScrollBar::kEndInset;
    Rect thumb = bar->ThumbRect();
    EXPECT_DOUBLE_EQ(thumb.Height, track * kWindowHeight / (20 * kRow));
    EXPECT_DOUBLE_EQ(thumb.Y, xui::ScrollBar::kEndInset);
    EXPECT_DOUBLE_EQ(thumb.Width, xui::ScrollBar::kRestingThumb);
    EXPECT_LE(thumb.Right(), strip.Width);

    // Left of the strip the content takes the pointer; in it, the bar.
    EXPECT_NE(xui::HitTest(*scroller, Point{strip.X - 0.5, 100}), bar.get());
    EXPECT_EQ(xui::HitTest(*scroller, Point{strip.X + 0.5, 100}), bar.get());

    // Under the pointer it widens (and narrows when the pointer leaves).
    session->pointerMove(*window, Point{kWindowWidth - 2, 100});
    settle();
    EXPECT_TRUE(bar->IsExpanded());
    EXPECT_DOUBLE_EQ(bar->ActualWidth(), xui::ScrollBar::kHoverWidth);
    EXPECT_DOUBLE_EQ(bar->ThumbRect().Width, xui::ScrollBar::kHoverThumb);
    session->pointerMove(*window, Point{kWindowWidth - xui::ScrollBar::kHoverWidth + 1, 100});
    settle();
    EXPECT_TRUE(bar->IsExpanded()) << "the wider strip keeps it while the pointer is in it";
    session->pointerMove(*window, Point{100, 100});
    settle();
    EXPECT_FALSE(bar->IsExpanded());
    EXPECT_DOUBLE_EQ(bar->ActualWidth(), xui::ScrollBar::kRestingWidth);

    // A press below the thumb pages down, above it pages up.
    const double x = kWindowWidth - 2;
    session->click(*window, Point{x, 250});
    EXPECT_DOUBLE_EQ(offset(), scroller->PageLength());
    session->click(*window, Point{x, 250});
    EXPECT_DOUBLE_EQ(offset(), 2 * scroller->PageLength());
    settle();
    session->click(*window, Point{x, bar->ThumbRect().Y - 2});
    EXPECT_DOUBLE_EQ(offset(), scroller->PageLength());
    EXPECT_TRUE(clicked.empty()) << "a press on the bar is no click on the content";

    // Dragging the thumb: its travel stands for the whole scrollable height.
    settle();
    thumb = bar->ThumbRect();
    const double travel = track - thumb.Height;
    const double start = offset();
    const Point grab{x, thumb.Y + thumb.Height / 2};
    session->drag(*window, grab, Point{x, grab.Y + 30});
    EXPECT_NEAR(offset(), start + 30 * scroller->ScrollableHeight() / travel, 1.0);
    EXPECT_FALSE(bar->IsDragging());
    // Dragged far beyond the track it stops at the ends.
    settle();
    thumb = bar->ThumbRect();
    session->drag(*window, Point{x, thumb.Y + 1}, Point{x, 5000});
    EXPECT_DOUBLE_EQ(offset(), scroller->ScrollableHeight());
    settle();
    EXPECT_DOUBLE_EQ(bar->ThumbRect().Bottom(), kWindowHeight - xui::ScrollBar::kEndInset);
    thumb = bar->ThumbRect();
    session->drag(*window, Point{x, thumb.Bottom() - 1}, Point{x, -5000});
    EXPECT_DOUBLE_EQ(offset(), 0);

    // Gone with the overflow.
    while (rows->Children().Size() > 4) rows->Children().RemoveAtEnd();
    settle();
    EXPECT_DOUBLE_EQ(scroller->ScrollableHeight(), 0);
    EXPECT_TRUE(bar->BoundsInRoot().IsEmpty());
    EXPECT_NE(xui::HitTest(*scroller, Point{kWindowWidth - 1, 100}), bar.get());
}

// The content is clipped to the viewport: a row that scrolled under a
// footer below the scroller neither draws there nor takes the pointer there.
TEST(ScrollViewerClipTest, ContentOutsideTheViewportNeitherDrawsNorTakesThePointer) {
    xui::headless::HeadlessSession session;
    auto window = std::make_shared<xui::Window>();
    window->AppWindow()->MoveAndResize(xui::RectInt32{0, 0, 200, 300});
    auto layout = std::make_shared<xui::Grid>();
    for (auto height : {xui::GridLengthHelper::FromValueAndType(1, xui::GridUnitType::Star),
                        xui::GridLengthHelper::FromPixels(100)}) {
        auto row = std::make_shared<xui::RowDefinition>();
        row->Height(height);
        layout->RowDefinitions().Append(row);
    }
    auto scroller = std::make_shared<xui::ScrollViewer>();
    auto rows = std::make_shared<xui::StackPanel>();
    std::vector<std::shared_ptr<xui::Button>> buttons;
    for (int i = 0; i < 10; ++i) {
        auto button = std::make_shared<xui::Button>();
        button->Content(xui::box_value(u"Row" + std::u16string(1, static_cast<char16_t>(u'0' + i))));
        button->Height(50);
        rows->Children().Append(button);
        buttons.push_back(button);
    }
    scroller->Content(rows);
    auto footer = std::make_shared<xui::Button>();
    footer->Content(xui::box_value(u"Footer"));
    footer->VerticalAlignment(xui::VerticalAlignment::Stretch);
    footer->HorizontalAlignment(xui::HorizontalAlignment::Stretch);
    xui::Grid::SetRow(footer, 1);
    layout->Children().Append(footer);
    layout->Children().Append(scroller);  // after the footer: on top of it, were it not clipped
    window->Content(layout);
    window->Activate();
    session->runUntilIdle();
    window->UpdateLayout();

    ASSERT_DOUBLE_EQ(scroller->ViewportHeight(), 200);
    session->wheel(*window, Point{100, 100}, -120);
    const double offset = scroller->VerticalOffset();
    ASSERT_GT(offset, 0);
    // Row 5 lies at 250 - offset: under the footer.
    const Rect row5 = buttons[5]->BoundsInRoot();
    EXPECT_DOUBLE_EQ(row5.Y, 250 - offset);
    EXPECT_TRUE(Within(xui::HitTest(*layout, Point{100, row5.Y + 10}), *footer));

    xui::RecordingDrawingContext drawn;
    window->Paint(drawn, Rect());
    const std::string text = drawn.ToText();
    for (const auto& command : drawn.Commands()) {
        if (command.Kind != "text") continue;
        EXPECT_NE(command.Text, u"Row5") << text;
        EXPECT_NE(command.Text, u"Row0") << "row 0 scrolled out at the top";
    }
    EXPECT_NE(text.find("\"Row1\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"Footer\""), std::string::npos) << text;
}

TEST_F(ScrollViewerTest, TheOffsetIsKeptClampedWhenContentOrViewportChangeSize) {
    fill(20);
    key(VirtualKey::PageDown);
    const double page = offset();
    // More content: the offset stays.
    auto extra = std::make_shared<xui::Button>();
    extra->Height(kRow);
    rows->Children().Append(extra);
    settle();
    EXPECT_DOUBLE_EQ(offset(), page);
    // At the end, content that shrinks pulls the offset back to its new end.
    key(VirtualKey::End);
    for (int i = 0; i < 6; ++i) rows->Children().RemoveAtEnd();
    settle();
    EXPECT_DOUBLE_EQ(offset(), scroller->ScrollableHeight());
    EXPECT_DOUBLE_EQ(rows->Children().GetAt(rows->Children().Size() - 1)->BoundsInRoot().Bottom(), kWindowHeight);
    // A taller window shows more and scrolls less.
    window->AppWindow()->MoveAndResize(xui::RectInt32{0, 0, static_cast<int>(kWindowWidth), 700});
    settle();
    EXPECT_DOUBLE_EQ(scroller->ViewportHeight(), 700);
    EXPECT_DOUBLE_EQ(offset(), scroller->ScrollableHeight());
    window->AppWindow()->MoveAndResize(xui::RectInt32{0, 0, static_cast<int>(kWindowWidth), 1000});
    settle();
    EXPECT_DOUBLE_EQ(offset(), 0);
    EXPECT_DOUBLE_EQ(topOf(0), 0);
}

TEST_F(ScrollViewerTest, KeyboardFocusBringsAnElementIntoViewAndThePointersDoesNot) {
    fill(20);
    // Below the viewport: scrolled just far enough to show it whole.
    EXPECT_TRUE(buttons[12]->Focus(xui::FocusState::Keyboard));
    settle();
    EXPECT_DOUBLE_EQ(buttons[12]->BoundsInRoot().Bottom(), kWindowHeight);
    // Already in view: nothing moves.
    const double shown = offset();
    EXPECT_TRUE(buttons[10]->Focus(xui::FocusState::Keyboard));
    EXPECT_DOUBLE_EQ(offset(), shown);
    // Above: its top at the viewport's top.
    EXPECT_TRUE(buttons[1]->Focus(xui::FocusState::Programmatic));
    settle();
    EXPECT_DOUBLE_EQ(buttons[1]->BoundsInRoot().Y, 0);
    // The pointer's focus never scrolls: the element is under the pointer.
    EXPECT_TRUE(buttons[19]->Focus(xui::FocusState::Pointer));
    EXPECT_DOUBLE_EQ(buttons[1]->BoundsInRoot().Y, 0);
}

// What lies under a pointer that rests changes as the content scrolls: hover
// follows at once, and the tooltip that opens next is the one of the element
// now under the pointer.
TEST_F(ScrollViewerTest, HoverAndToolTipsFollowTheContentUnderAPointerThatRests) {
    fill(20);
    xui::ToolTipService::SetToolTip(buttons[2], xui::box_value(xui::hstring(u"Row C")));
    xui::ToolTipService::SetToolTip(buttons[4], xui::box_value(xui::hstring(u"Row E")));
    session->pointerMove(*window, Point{100, 120});  // row 2
    ASSERT_TRUE(buttons[2]->IsPointerOver());
    const auto tipText = [&] {
        auto tip = window->OpenToolTip();
        auto text = tip ? std::dynamic_pointer_cast<xui::TextBlock>(tip->ContentElement()) : nullptr;
        return text ? text->Text() : xui::hstring(u"(none)");
    };
    session->advance(xui::Window::kToolTipDelay);
    EXPECT_EQ(tipText(), u"Row C");

    wheel(Point{100, 120}, -120 * 2);  // 96 px: row 4 comes under the pointer
    EXPECT_FALSE(buttons[2]->IsPointerOver());
    EXPECT_TRUE(buttons[4]->IsPointerOver());
    EXPECT_EQ(tipText(), u"(none)") << "the wheel closes the tooltip";
    session->pointerMove(*window, Point{101, 120});
    session->advance(xui::Window::kToolTipDelay);
    EXPECT_EQ(tipText(), u"Row E");

    key(VirtualKey::Home);
    EXPECT_TRUE(buttons[2]->IsPointerOver());
    EXPECT_FALSE(buttons[4]->IsPointerOver());
}

}  // namespace
