// The interactive controls: the range rules and the synchronous, re-entrant
// ValueChanged of a slider; which clicks reach a button; the toggle button
// and the switch under code and under the user; the slider's drag and keys.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "xui/controls.h"
#include "xui/headless.h"
#include "xui/render.h"
#include "xui/text.h"
#include "xui/window.h"

namespace {

using xui::Point;
using Changes = std::vector<std::pair<double, double>>;

// ---------------------------------------------------------------------------
// RangeBase

struct RangeStep {
    const char* what;
    double minimum, maximum, value;  // after the step
};

// Each step starts from the state the previous one left, so the expectations are cumulative. Only
// moves of Value raise ValueChanged: Maximum(20) lifts the maximum to the minimum 50 rather than
// being refused, Minimum(90) lifts the maximum to 90 and drags the value along, and a NaN for any
// of the three is dropped without touching the others.
TEST(RangeBaseTest, ValueStaysInsideTheRangeAndMaximumAboveMinimum) {
    auto slider = std::make_shared<xui::Slider>();
    Changes changes;
    // The handler checks that Value() already reads NewValue, so the setter stores first and
    // raises the event after.
    slider->ValueChanged([&](auto&&, const xui::RangeBaseValueChangedEventArgs& args) {
        changes.emplace_back(args.OldValue(), args.NewValue());
        // Inside the setter, the stored value is already the new one.
        EXPECT_EQ(slider->Value(), args.NewValue());
    });
    EXPECT_EQ(slider->Minimum(), 0);
    EXPECT_EQ(slider->Maximum(), 100);
    EXPECT_EQ(slider->Value(), 0);

    // A quiet NaN compares unequal to everything, so the steps below check that each setter
    // refuses it instead of clamping it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Step {
        std::function<void()> apply;
        RangeStep expected;
    };
    // Traced: 150 clamps to 100, -5 to 0, 42.5 is kept because a plain RangeBase has no step, and
    // raising Minimum to 50 pushes the value up to 50.
    const Step steps[] = {
        {[&] { slider->Value(150); }, {"value above the range", 0, 100, 100}},
        {[&] { slider->Value(-5); }, {"value below the range", 0, 100, 0}},
        {[&] { slider->Value(42.5); }, {"value inside, not on a step", 0, 100, 42.5}},
        {[&] { slider->Minimum(50); }, {"minimum above the value", 50, 100, 50}},
        {[&] { slider->Maximum(20); }, {"maximum below the minimum", 50, 50, 50}},
        {[&] { slider->Maximum(80); }, {"the range widens; the value stays", 50, 80, 50}},
        {[&] { slider->Minimum(90); }, {"minimum above maximum", 90, 90, 90}},
        {[&] { slider->Minimum(0); }, {"minimum lowered", 0, 90, 90}},
        {[&] { slider->Value(nan); }, {"NaN value refused", 0, 90, 90}},
        {[&] { slider->Minimum(nan); }, {"NaN minimum refused", 0, 90, 90}},
        {[&] { slider->Maximum(nan); }, {"NaN maximum refused", 0, 90, 90}},
        {[&] { slider->Maximum(30); }, {"maximum below the value", 0, 30, 30}},
    };
    // Each step's label is streamed into the failure messages so a broken step is named.
    for (const Step& step : steps) {
        step.apply();
        EXPECT_EQ(slider->Minimum(), step.expected.minimum) << step.expected.what;
        EXPECT_EQ(slider->Maximum(), step.expected.maximum) << step.expected.what;
        EXPECT_EQ(slider->Value(), step.expected.value) << step.expected.what;
    }
    // Six events, not twelve: Maximum(20), Maximum(80), Minimum(0) and the three NaN steps leave
    // the value where it was.
    EXPECT_EQ(changes, (Changes{{0, 100}, {100, 0}, {0, 42.5}, {42.5, 50}, {50, 90}, {90, 30}}));

    // The generic property path (as markup sets it) is coerced as well.
    slider->SetValue(xui::RangeBase::ValueProperty(), xui::box_value(1000.0));
    // 1000 is clamped to the current maximum 30, which equals the stored value, so no seventh
    // event is raised.
    EXPECT_EQ(slider->Value(), 30);
    // Setting the value it already has is silent; the count stays at the six from the steps above.
    slider->Value(30);  // no change, no event
    EXPECT_EQ(changes.size(), 6u);
}

// ValueChanged is raised synchronously inside the setter, so a handler that sets Value again
// receives the nested event before its own call returns.
TEST(RangeBaseTest, AValueChangedHandlerThatSetsValueGetsANestedEvent) {
    auto slider = std::make_shared<xui::Slider>();
    // As the tray's slider does: a value above the upper limit 80 is put
    // back, and off-grid values snap to steps of 25.
    Changes changes;
    std::vector<int> depths;
    int depth = 0;
    slider->ValueChanged([&](auto&&, const xui::RangeBaseValueChangedEventArgs& args) {
        // depth counts how many handler calls are on the stack when each event arrives.
        ++depth;
        changes.emplace_back(args.OldValue(), args.NewValue());
        depths.push_back(depth);
        // Traced from Value(90): 90 > 80 sets 80; in the nested call round(80/25)*25 =
        // round(3.2)*25 = 75 sets 75; at depth 3, 75 is already on the grid, so nothing more is
        // set.
        double v = args.NewValue();
        if (v > 80) {
            slider->Value(80);
        } else {
            double snapped = std::round(v / 25) * 25;
            if (snapped != v) slider->Value(snapped);
        }
        // Decremented only after any nested set has returned, so the recorded depths are 1, 2, 3
        // rather than all 1.
        --depth;
    });
    slider->Value(90);
    // When the outermost Value(90) returns, the value is the one the innermost handler settled on.
    EXPECT_EQ(slider->Value(), 75);
    EXPECT_EQ(changes, (Changes{{0, 90}, {90, 80}, {80, 75}}));
    EXPECT_EQ(depths, (std::vector<int>{1, 2, 3}));

    // A handler that throws is logged; the value stays set and later changes
    // still raise the event.
    auto other = std::make_shared<xui::Slider>();
    int calls = 0;
    // This handler throws every time; the setter must swallow the exception, keep the new value
    // and still raise the event for the next change.
    other->ValueChanged([&](auto&&, auto&&) {
        ++calls;
        throw std::runtime_error("handler failed");
    });
    other->Value(10);
    other->Value(20);
    EXPECT_EQ(other->Value(), 20);
    // Two calls prove a throwing handler is neither removed nor stops later events.
    EXPECT_EQ(calls, 2);
}

// ---------------------------------------------------------------------------
// User input on a window

class ControlsTest : public ::testing::Test {
protected:
    // A 400 by 300 window whose content is a vertical StackPanel to which each test appends its
    // controls.
    ControlsTest() {
        window = std::make_shared<xui::Window>();
        window->AppWindow()->MoveAndResize(xui::RectInt32{0, 0, 400, 300});
        panel = std::make_shared<xui::StackPanel>();
        window->Content(panel);
    }

    // Runs a layout pass right after appending, so bounds-based helpers such as CenterOf can be
    // used on the returned element at once.
    template <class T>
    std::shared_ptr<T> Add(std::shared_ptr<T> element) {
        panel->Children().Append(element);
        window->UpdateLayout();
        return element;
    }

    // Declared first, so it is constructed before and destroyed after window and panel.
    xui::headless::HeadlessSession session;
    std::shared_ptr<xui::Window> window;
    std::shared_ptr<xui::StackPanel> panel;
};

// Each case rebuilds a button inside its own holder panel so that state set on the ancestor, not
// only on the button, can be checked.
TEST_F(ControlsTest, ClicksReachAButtonOnlyWhileItTakesInput) {
    struct Case {
        const char* state;
        std::function<void(xui::Button&, xui::StackPanel& holder)> apply;
        // Clicks expected from one path; the test sends both a pointer click and Space, so the
        // total expected is twice this.
        int clicks;
    };
    const Case cases[] = {
        {"enabled", [](auto&, auto&) {}, 1},
        {"disabled", [](xui::Button& b, auto&) { b.IsEnabled(false); }, 0},
        {"not hit-test visible", [](xui::Button& b, auto&) { b.IsHitTestVisible(false); }, 0},
        {"in a disabled panel", [](auto&, xui::StackPanel& h) { h.IsEnabled(false); }, 0},
        {"in a panel that is not hit-test visible", [](auto&, xui::StackPanel& h) { h.IsHitTestVisible(false); }, 0},
        {"re-enabled", [](xui::Button& b, auto&) {
             b.IsEnabled(false);
             b.IsEnabled(true);
         }, 1},
    };
    for (const Case& c : cases) {
        // Clearing the window's panel drops the previous case's holder and button, leaving a
        // single button to hit.
        panel->Children().Clear();
        auto holder = Add(std::make_shared<xui::StackPanel>());
        auto button = std::make_shared<xui::Button>();
        button->Content(xui::box_value(u"OK"));
        holder->Children().Append(button);
        window->UpdateLayout();
        // The centre is taken while the button still takes input, so the later click goes to the
        // same spot whatever apply changes.
        Point center = xui::headless::CenterOf(*button);
        int clicks = 0;
        button->Click([&](const std::shared_ptr<xui::Object>& sender, const xui::RoutedEventArgs& args) {
            // Both sender and OriginalSource must be the button itself, not a child holding its
            // content.
            EXPECT_EQ(sender, button);
            EXPECT_EQ(args.OriginalSource(), button);
            ++clicks;
        });
        c.apply(*button, *holder);
        session->click(*window, center);
        session->keyDown(*window, static_cast<int>(xui::VirtualKey::Space));
        // For example 2 when enabled (pointer plus key) and 0 for each refused state.
        EXPECT_EQ(clicks, c.clicks * 2) << c.state << " (pointer and key)";
    }

    // A collapsed button is not even there: the click lands on what lies
    // under it.
    panel->Children().Clear();
    auto button = Add(std::make_shared<xui::Button>());
    Point center = xui::headless::CenterOf(*button);
    int clicks = 0;
    button->Click([&](auto&&, auto&&) { ++clicks; });
    // Collapsed after the centre was taken, so the click still aims at where the button had been
    // laid out.
    button->Visibility(xui::Visibility::Collapsed);
    session->click(*window, center);
    EXPECT_EQ(clicks, 0);
}

// A Click is raised only when the left button is pressed and released over the button while it
// still takes input.
TEST_F(ControlsTest, AClickNeedsTheReleaseOverTheButtonWhileItStillTakesInput) {
    auto button = Add(std::make_shared<xui::Button>());
    button->Content(xui::box_value(u"Apply"));
    window->UpdateLayout();
    int clicks = 0;
    button->Click([&](auto&&, auto&&) { ++clicks; });
    Point inside = xui::headless::CenterOf(*button);
    // 200 below the centre of the first child lies past the button but still inside the 300-high
    // window.
    Point outside{inside.X, inside.Y + 200};

    session->pointerDown(*window, inside);
    // IsPressed goes true on the press, before any Click.
    EXPECT_TRUE(button->IsPressed());
    session->pointerMove(*window, outside);
    session->pointerUp(*window, outside);
    EXPECT_EQ(clicks, 0) << "released away from the button";
    // Leaving and releasing outside clears IsPressed without a Click.
    EXPECT_FALSE(button->IsPressed());

    session->pointerDown(*window, inside);
    // Hit testing is turned off between press and release, so the release no longer counts as a
    // click.
    button->IsHitTestVisible(false);  // callbacks switched off meanwhile
    session->pointerUp(*window, inside);
    EXPECT_EQ(clicks, 0);
    button->IsHitTestVisible(true);

    // A right-button click presses nothing that clicks; only the left button does.
    session->click(*window, inside, xui::PointerButton::Right);
    EXPECT_EQ(clicks, 0) << "only the left button clicks";
    session->click(*window, inside);
    EXPECT_EQ(clicks, 1);
}

// A ToggleButton raises Click only for user input, and flips IsChecked before raising it.
TEST_F(ControlsTest, AToggleButtonFlipsBeforeClickForTheUserOnly) {
    auto toggle = Add(std::make_shared<xui::ToggleButton>());
    toggle->Content(xui::box_value(u"\uE767"));
    window->UpdateLayout();
    EXPECT_EQ(toggle->IsChecked(), std::optional<bool>(false));
    std::vector<bool> checkedAtClick;
    // Records IsChecked as the handler sees it, so the order of flip and Click shows in the
    // values.
    toggle->Click([&](auto&&, auto&&) { checkedAtClick.push_back(*toggle->IsChecked()); });

    toggle->IsChecked(true);
    toggle->IsChecked(false);
    // Setting IsChecked from code, either way, raises no Click.
    EXPECT_TRUE(checkedAtClick.empty()) << "code raises no Click";

    session->click(*window, xui::headless::CenterOf(*toggle));
    // The first user click reads true inside Click, so the state had already flipped from false.
    EXPECT_EQ(checkedAtClick, (std::vector<bool>{true}));
    session->click(*window, xui::headless::CenterOf(*toggle));
    EXPECT_EQ(checkedAtClick, (std::vector<bool>{true, false}));
    toggle->IsChecked(std::nullopt);
    // An empty optional is read back as false.
    EXPECT_EQ(toggle->IsChecked(), std::optional<bool>(false));
}

// Toggled is raised for every real change of IsOn, whether from code or from a click, and never
// for a set to the current value.
TEST_F(ControlsTest, ToggledFollowsEveryChangeOfIsOn) {
    auto toggle = Add(std::make_shared<xui::ToggleSwitch>());
    std::vector<bool> toggled;
    toggle->Toggled([&](auto&&, auto&&) { toggled.push_back(toggle->IsOn()); });

    toggle->IsOn(false);  // no change
    toggle->IsOn(true);
    toggle->IsOn(true);
    toggle->IsOn(false);
    // Four sets produce only two events because the first and third set the value already held.
    EXPECT_EQ(toggled, (std::vector<bool>{true, false}));

    session->click(*window, xui::headless::CenterOf(*toggle));
    EXPECT_EQ(toggled, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(toggle->IsOn());

    toggle->IsEnabled(false);
    session->click(*window, xui::headless::CenterOf(*toggle));
    // A disabled switch keeps its state and raises no Toggled for a click.
    EXPECT_TRUE(toggle->IsOn()) << "a disabled switch takes no click";
    EXPECT_EQ(toggled.size(), 3u);
}

TEST_F(ControlsTest, TheSwitchShowsTheContentOfItsState) {
    auto toggle = Add(std::make_shared<xui::ToggleSwitch>());
    // Reads the text of the displayed content element, or a marker string when that element is not
    // a TextBlock.
    auto text = [&] {
        auto block = std::dynamic_pointer_cast<xui::TextBlock>(toggle->ContentElement());
        return block ? block->Text() : xui::hstring(u"<none>");
    };
    EXPECT_EQ(text(), u"Off");
    toggle->IsOn(true);
    EXPECT_EQ(text(), u"On");

    auto on = std::make_shared<xui::TextBlock>();
    on->Text(u"Enabled");
    auto off = std::make_shared<xui::TextBlock>();
    off->Text(u"Disabled");
    toggle->OnContent(on);
    toggle->OffContent(off);
    // Setting OnContent while on shows the new element at once.
    EXPECT_EQ(toggle->ContentElement(), on);
    toggle->IsOn(false);
    EXPECT_EQ(toggle->ContentElement(), off);
    // Switching to off detaches the on element from the switch, so it has no visual parent.
    EXPECT_EQ(on->VisualParent(), nullptr);
    window->UpdateLayout();
    // The laid-out switch is wider than the off content's desired width by more than 40.
    EXPECT_GT(toggle->ActualWidth(), 40 + off->DesiredSize().Width);

    // An element that already has a parent is refused.
    auto elsewhere = std::make_shared<xui::TextBlock>();
    panel->Children().Append(elsewhere);
    // An element already in the panel cannot become the switch's content; the setter throws
    // instead of moving it.
    EXPECT_THROW(toggle->OnContent(elsewhere), xui::hresult_element_already_child);
}

// With Width 220 the track spans 200 between thumb centres, so each unit of the 0 to 100 range is
// 2 px.
TEST_F(ControlsTest, DraggingASliderProducesValuesOnItsStepsAndKeysMoveBySmallChange) {
    auto slider = Add(std::make_shared<xui::Slider>());
    slider->Width(220);  // a track of 200 between the thumb's centres
    slider->StepFrequency(25);
    slider->SmallChange(5);
    window->UpdateLayout();
    std::vector<double> values;
    slider->ValueChanged([&](auto&&, const xui::RangeBaseValueChangedEventArgs& args) {
        values.push_back(args.NewValue());
    });
    xui::Rect track = slider->TrackRect();
    // Maps a fraction of the track to a window point: the slider's root bounds plus the track's
    // offset plus fraction times the track width.
    auto at = [&](double fraction) {
        xui::Rect bounds = slider->BoundsInRoot();
        return Point{bounds.X + track.X + fraction * track.Width, bounds.Y + track.Y};
    };

    // Traced: the press at 0.30 asks for 30, which snaps to 25; the release at 0.90 asks for 90,
    // and round(90/25)=4 gives 100.
    session->drag(*window, at(0.30), at(0.90), 6);
    EXPECT_FALSE(slider->IsDragging());
    // Every value produced by a drag lies on the 25 grid.
    for (double v : values) EXPECT_EQ(std::fmod(v, 25.0), 0.0) << v;
    EXPECT_EQ(values.front(), 25);
    EXPECT_EQ(slider->Value(), 100);
    // At 100 the thumb centre sits on the track's right edge.
    EXPECT_EQ(slider->ThumbCenter().X, track.Right());

    // Values set by code stay as they are.
    slider->Value(33.3);
    // StepFrequency snaps only user drags; a value set by code is kept off the grid.
    EXPECT_EQ(slider->Value(), 33.3);

    // The slider has the focus from the press: keys move it by SmallChange.
    values.clear();
    session->keyDown(*window, static_cast<int>(xui::VirtualKey::Right));
    session->keyDown(*window, static_cast<int>(xui::VirtualKey::Up));
    session->keyDown(*window, static_cast<int>(xui::VirtualKey::Left));
    session->keyDown(*window, static_cast<int>(xui::VirtualKey::End));
    // Right at the maximum changes nothing and raises no event, which is why five values are
    // expected for six keys.
    session->keyDown(*window, static_cast<int>(xui::VirtualKey::Right));  // at the maximum: nothing
    session->keyDown(*window, static_cast<int>(xui::VirtualKey::Home));
    ASSERT_EQ(values.size(), 5u);
    // Right, Up and Left move by SmallChange 5 from 33.3 without snapping to 25; DOUBLE_EQ allows
    // for rounding in 33.3 + 5.
    EXPECT_DOUBLE_EQ(values[0], 38.3);
    EXPECT_DOUBLE_EQ(values[1], 43.3);
    EXPECT_DOUBLE_EQ(values[2], 38.3);
    // End jumps to the maximum and Home to the minimum.
    EXPECT_EQ(values[3], 100);
    EXPECT_EQ(values[4], 0);

    // Reversed: the minimum is on the right, and Right lowers the value.
    slider->IsDirectionReversed(true);
    slider->Value(50);
    session->keyDown(*window, static_cast<int>(xui::VirtualKey::Right));
    EXPECT_EQ(slider->Value(), 45);
    values.clear();
    session->click(*window, at(0.0));
    EXPECT_EQ(slider->Value(), 100);
}

TEST_F(ControlsTest, ADisabledSliderIgnoresTheUser) {
    auto slider = Add(std::make_shared<xui::Slider>());
    slider->Width(220);
    window->UpdateLayout();
    slider->Value(40);
    slider->IsEnabled(false);
    // Neither a click near the right end nor the Right key moves a disabled slider.
    session->click(*window, xui::headless::PointIn(*slider, 0.9, 0.5));
    session->keyDown(*window, static_cast<int>(xui::VirtualKey::Right));
    EXPECT_EQ(slider->Value(), 40);

    // Disabled in the middle of a drag: the drag ends.
    slider->IsEnabled(true);
    // A press in the middle starts a drag and already sets a value, stored in during.
    session->pointerDown(*window, xui::headless::PointIn(*slider, 0.5, 0.5));
    EXPECT_TRUE(slider->IsDragging());
    double during = slider->Value();
    // Disabling mid-drag ends it: the later move and release leave the value as it was and
    // IsDragging false.
    slider->IsEnabled(false);
    session->pointerMove(*window, xui::headless::PointIn(*slider, 0.9, 0.5));
    session->pointerUp(*window, xui::headless::PointIn(*slider, 0.9, 0.5));
    EXPECT_EQ(slider->Value(), during);
    EXPECT_FALSE(slider->IsDragging());
}

// Paints the window into a recording context and looks for the slider's accent fill and the
// button's fill by their colours.
TEST_F(ControlsTest, ControlsDrawWithThePalette) {
    auto slider = Add(std::make_shared<xui::Slider>());
    slider->Width(220);
    slider->Value(25);
    auto button = Add(std::make_shared<xui::Button>());
    button->Content(xui::box_value(u"OK"));
    window->UpdateLayout();
    const auto& palette = xui::Palette(xui::ElementTheme::Light);

    xui::RecordingDrawingContext context;
    session->surfaceOf(*window)->paint(context);
    bool accentFill = false;
    bool roundedButton = false;
    xui::Rect sliderBounds = slider->BoundsInRoot();
    for (const auto& command : context.Commands()) {
        if (command.Kind == "fill-rect" && command.Color == palette.Accent) {
            accentFill = true;
            // Value 25 of 0 to 100 fills a quarter of the 200 px track, 50 px wide.
            EXPECT_NEAR(command.Bounds.Width, 50, 0.01) << "a quarter of the 200 px track";
            // The fill starts 10 px into the slider, half of the 220 - 200 = 20 px left beside the
            // track.
            EXPECT_NEAR(command.Bounds.X, sliderBounds.X + 10, 0.01);
        }
        if (command.Kind == "fill-rect" && command.Color == palette.ControlFill &&
            command.Line.find("r8") != std::string::npos) {
            roundedButton = true;
        }
    }
    // On failure the whole recording is printed as text.
    EXPECT_TRUE(accentFill) << context.ToText();
    EXPECT_TRUE(roundedButton) << context.ToText();

    // Under the dark theme the same slider uses the dark accent.
    session->setSystemTheme(xui::ApplicationTheme::Dark);
    // Cleared so only commands from the repaint under the dark theme are inspected.
    context.Clear();
    session->surfaceOf(*window)->paint(context);
    bool darkAccent = false;
    for (const auto& command : context.Commands()) {
        darkAccent = darkAccent || (command.Kind == "fill-rect" && command.Color == xui::Palette(xui::ElementTheme::Dark).Accent);
    }
    EXPECT_TRUE(darkAccent);
}

// Each control is found by its full class name, can be created through Activate, and the created
// object is recognised by the same ClassInfo.
TEST(ControlTypesTest, TheMarkupLoaderFindsTheControlsByName) {
    const char16_t* names[] = {u"Microsoft.UI.Xaml.Controls.Button", u"Microsoft.UI.Xaml.Controls.Slider",
                               u"Microsoft.UI.Xaml.Controls.ToggleSwitch",
                               u"Microsoft.UI.Xaml.Controls.Primitives.ToggleButton"};
    for (const char16_t* name : names) {
        const xui::ClassInfo* info = xui::FindClass(name);
        ASSERT_NE(info, nullptr);
        ASSERT_TRUE(info->Activate);
        EXPECT_TRUE(info->IsInstance(*info->Activate()));
    }
    // Dependency properties are looked up by owner class name and property name.
    EXPECT_NE(xui::DependencyProperty::Find(u"Microsoft.UI.Xaml.Controls.Slider", u"Value"), nullptr);
    EXPECT_NE(xui::DependencyProperty::Find(u"Microsoft.UI.Xaml.Controls.Slider", u"StepFrequency"), nullptr);
    EXPECT_NE(xui::DependencyProperty::Find(u"Microsoft.UI.Xaml.Controls.Button", u"Content"), nullptr);
    EXPECT_NE(xui::DependencyProperty::Find(u"Microsoft.UI.Xaml.Controls.ToggleSwitch", u"IsOn"), nullptr);
    const xui::EnumInfo* snaps = xui::FindEnum(u"Microsoft.UI.Xaml.Controls.Primitives.SliderSnapsTo");
    ASSERT_NE(snaps, nullptr);
    // StepValues is the enum member with value 0.
    EXPECT_EQ(snaps->ValueOf(u"StepValues"), 0);
}

}  // namespace
