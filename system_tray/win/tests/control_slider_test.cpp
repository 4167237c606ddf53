// SliderControl: applying a slider description, where the values the user
// leaves the slider at settle (limits, grid) and what reaches the callback,
// the value text with its unit, the width rule, and input that is not a
// number.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "control_test_support.h"
#include "log_capture.h"
#include "quor/system_tray/controls/number_text.h"
#include "quor/system_tray/controls/slider_control.h"
#include "quor/system_tray/xaml_type_info.h"
#include "xui/controls.h"
#include "xui/markup.h"
#include "xui/text.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::Control;
using testing::ControlTest;
using testing::utf8;

struct SliderSpec {
    std::uint32_t min = 0;
    std::uint32_t max = 100;
    std::uint32_t value = 0;
    std::uint32_t step = 1;
    std::uint32_t steps = 0;
    std::uint32_t minLimit = 0;
    std::uint32_t maxLimit = 100;
    std::string unit = "%";
    std::string text = "Sidetone";
    bool reverse = false;
};

Control::Slider sliderMessage(const SliderSpec& s) {
    Control::Slider m;
    m.set_min(s.min);
    m.set_max(s.max);
    m.set_value(s.value);
    m.set_step(s.step);
    m.set_steps(s.steps);
    m.set_min_limit(s.minLimit);
    m.set_max_limit(s.maxLimit);
    m.set_unit(s.unit);
    m.set_text(s.text);
    m.set_reverse_direction(s.reverse);
    m.set_refresh_rate(250);
    return m;
}

class SliderControlTest : public ControlTest {
protected:
    // A control set up as the window does it: the message, then a callback
    // that records every report.
    std::shared_ptr<SliderControl> made(const SliderSpec& spec) {
        auto control = SliderControl::Create();
        control->update(sliderMessage(spec));
        control->setValueChangedCallback([this](double v) { reports.push_back(v); });
        return control;
    }

    std::vector<double> reports;
};

TEST_F(SliderControlTest, FreshControlHasItsDefaultsAndReportsNothing) {
    auto control = SliderControl::Create();
    for (const auto& row : SliderControl::Connections()) EXPECT_TRUE(row.Get(*control)) << "id " << row.Id();
    EXPECT_EQ(control->Unit(), u"%");
    EXPECT_EQ(control->Text(), u"");
    EXPECT_EQ(control->lowerLimit(), 0.0);
    EXPECT_EQ(control->upperLimit(), 100.0);
    EXPECT_EQ(control->steps(), 0);
    EXPECT_FALSE(control->callbacksEnabled());
    EXPECT_EQ(control->valueText()->Text(), u"0%");

    // A user's change before the first update: the value settles and shows,
    // but nothing is reported even with a callback stored.
    control->setValueChangedCallback([this](double v) { reports.push_back(v); });
    control->slider()->Value(42);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(control->valueText()->Text(), u"42%");
}

TEST_F(SliderControlTest, UpdateAppliesTheMessageWithoutReportingIt) {
    auto control = SliderControl::Create();
    control->setValueChangedCallback([this](double v) { reports.push_back(v); });
    SliderSpec spec{.min = 10, .max = 90, .value = 35, .step = 5, .steps = 0, .minLimit = 20, .maxLimit = 80,
                    .unit = " dB", .text = "Mic level", .reverse = true};
    control->update(sliderMessage(spec));

    EXPECT_TRUE(reports.empty()) << "a message's value is never reported back";
    EXPECT_TRUE(control->callbacksEnabled());
    EXPECT_EQ(control->textElement()->Text(), u"Mic level");
    EXPECT_EQ(control->Min(), 10.0);
    EXPECT_EQ(control->Max(), 90.0);
    EXPECT_EQ(control->Value(), 35.0);
    EXPECT_EQ(control->Step(), 5.0);
    EXPECT_EQ(control->slider()->SmallChange(), 5.0);
    EXPECT_EQ(control->slider()->SnapsTo(), xui::SliderSnapsTo::StepValues);
    EXPECT_TRUE(control->slider()->IsDirectionReversed());
    EXPECT_EQ(control->lowerLimit(), 20.0);
    EXPECT_EQ(control->upperLimit(), 80.0);
    EXPECT_EQ(control->valueText()->Text(), u"35 dB");

    // Reversed or not, the arithmetic is the same: a user value settles and
    // is reported as it is.
    control->slider()->Value(60);
    EXPECT_EQ(reports, std::vector<double>({60.0}));
}

// The drag and key steps from the message's grid: (max - min) / (steps - 1),
// rounded for the drag, exact for the keys; without a grid the message's step.
TEST_F(SliderControlTest, StepsOfDragAndKeysFollowTheGrid) {
    const struct {
        const char* name;
        SliderSpec spec;
        double stepFrequency;
        double smallChange;
        std::uint8_t stepsKept;
    } cases[] = {
        {"steps 0: no grid", {.step = 2, .steps = 0}, 2, 2, 0},
        {"steps 1: no grid", {.step = 3, .steps = 1}, 3, 3, 1},
        {"min equal to max", {.min = 50, .max = 50, .value = 50, .step = 7, .steps = 5}, 7, 7, 5},
        {"0..100 in 5 steps", {.step = 1, .steps = 5}, 25, 25, 5},
        {"0..10 in 4 steps", {.max = 10, .step = 1, .steps = 4, .maxLimit = 10}, 3, 10.0 / 3.0, 4},
        {"300 steps: the distance uses all 32 bits", {.max = 1000, .step = 1, .steps = 300, .maxLimit = 1000},
         3, 1000.0 / 299.0, 44},
        {"a distance under half a unit rounds to 0", {.step = 1, .steps = 300}, 0, 100.0 / 299.0, 44},
        {"max below min: no grid", {.min = 80, .max = 20, .value = 80, .step = 4, .steps = 5}, 4, 4, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto control = made(c.spec);
        EXPECT_DOUBLE_EQ(control->slider()->StepFrequency(), c.stepFrequency);
        EXPECT_DOUBLE_EQ(control->slider()->SmallChange(), c.smallChange);
        EXPECT_EQ(control->steps(), c.stepsKept);
    }
}

// Where a user's value settles and what the callback hears: a value that
// needed no correction once, a corrected one twice with the settled value
// (never more: the settled value is written once and not corrected again).
TEST_F(SliderControlTest, UserValuesSettleOnceAndAreReported) {
    const struct {
        const char* name;
        SliderSpec spec;
        double user;
        std::vector<double> reported;
    } cases[] = {
        {"on the grid", {.value = 0, .steps = 5}, 50, {50}},
        {"30 snaps down to 25", {.steps = 5}, 30, {25, 25}},
        {"40 snaps up to 50", {.steps = 5}, 40, {50, 50}},
        {"90 snaps to the maximum", {.steps = 5}, 90, {100, 100}},
        {"no grid with steps 1", {.step = 1, .steps = 1}, 33, {33}},
        {"limits given as 80 and 20: above", {.value = 50, .minLimit = 80, .maxLimit = 20}, 90, {80, 80}},
        {"limits given as 80 and 20: below", {.value = 50, .minLimit = 80, .maxLimit = 20}, 10, {20, 20}},
        {"limits given as 80 and 20: inside", {.value = 50, .minLimit = 80, .maxLimit = 20}, 50.5, {50.5}},
        {"300 steps snap with the low 8 bits (44)", {.max = 1000, .steps = 300, .maxLimit = 1000}, 100, {92, 92}},
        {"grid distance rounding to 0 does not snap", {.max = 2, .steps = 10, .maxLimit = 2}, 1.5, {1.5}},
        // Limits off the grid (0, 25, 50, 75, 100).
        {"clamped to 60, snapped to 50 inside", {.value = 50, .steps = 5, .minLimit = 30, .maxLimit = 60}, 90, {50, 50}},
        {"clamped to 30, snapped to 25 outside: 50", {.value = 75, .steps = 5, .minLimit = 30, .maxLimit = 60}, 10,
         {50, 50}},
        {"no grid point inside 60..70: the limit", {.value = 65, .steps = 5, .minLimit = 60, .maxLimit = 70}, 90,
         {70, 70}},
        {"no grid point inside 26..49: the limit", {.value = 30, .steps = 5, .minLimit = 26, .maxLimit = 49}, 10,
         {26, 26}},
        {"both limits 0 confine every change to 0", {.value = 0, .minLimit = 0, .maxLimit = 0}, 70, {0, 0}},
        // Limits the slider's range cannot reach: what it can hold.
        {"limits above the range", {.max = 50, .value = 10, .minLimit = 80, .maxLimit = 100}, 30, {50, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        auto control = made(c.spec);
        ASSERT_TRUE(reports.empty());
        control->slider()->Value(c.user);
        EXPECT_EQ(reports, c.reported);
        EXPECT_EQ(control->Value(), c.reported.back()) << "the slider holds what was reported";
        EXPECT_EQ(control->valueText()->Text(), shortestText(c.reported.back()) + u"%");
    }
}

TEST_F(SliderControlTest, MessageValuesSettleWithoutAReport) {
    const struct {
        const char* name;
        SliderSpec spec;
        double held;
        std::u16string text;
    } cases[] = {
        // The slider settles; the text shows the value as the message sent it.
        {"above the upper limit", {.value = 90, .minLimit = 20, .maxLimit = 80}, 80, u"90%"},
        {"below the lower limit", {.value = 5, .minLimit = 20, .maxLimit = 80}, 20, u"5%"},
        {"off the grid", {.value = 30, .steps = 5}, 25, u"30%"},
        {"inside and on the grid", {.value = 75, .steps = 5}, 75, u"75%"},
        {"beyond the range", {.max = 50, .value = 70, .maxLimit = 100}, 50, u"70%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto control = SliderControl::Create();
        control->setCallbackEnabled(true);
        control->setValueChangedCallback([this](double v) { reports.push_back(v); });
        reports.clear();
        control->update(sliderMessage(c.spec));
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(control->Value(), c.held);
        EXPECT_EQ(control->valueText()->Text(), c.text);
    }
}

TEST_F(SliderControlTest, ValueTextIsTheNumberAndItsUnit) {
    auto control = made({.max = 2000000, .maxLimit = 2000000});
    const struct {
        double value;
        const char16_t* unit;
        const char16_t* text;
    } cases[] = {
        {50, u"%", u"50%"},         {12.5, u"%", u"12.5%"}, {1000000, u"%", u"1e+06%"},
        {1500000, u"Hz", u"1.5e+06Hz"}, {50, u"", u"50"},   {0.0001, u"%", u"0.0001%"},
    };
    for (const auto& c : cases) {
        control->Unit(c.unit);
        control->Value(c.value);
        EXPECT_EQ(control->valueText()->Text(), c.text);
    }
    // A change of the unit alone shows the value again.
    control->Value(40);
    control->Unit(u" ms");
    EXPECT_EQ(control->valueText()->Text(), u"40 ms");
    // The range and the step show the slider's value again too.
    control->valueText()->Text(u"stale");
    control->Max(30);  // moves the value to 30
    EXPECT_EQ(control->valueText()->Text(), u"30 ms");
    control->valueText()->Text(u"stale");
    control->Step(5);
    EXPECT_EQ(control->valueText()->Text(), u"30 ms");
    control->valueText()->Text(u"stale");
    control->Min(10);
    EXPECT_EQ(control->valueText()->Text(), u"30 ms");
    // Setting the value it holds changes nothing, text included.
    control->valueText()->Text(u"stale");
    control->Value(30);
    EXPECT_EQ(control->valueText()->Text(), u"stale");
}

// The user drags the thumb on a window: every value the callback hears is a
// grid point, and a drag that ends off the grid settles on it.
TEST_F(SliderControlTest, DragAndKeysReportSnappedValues) {
    auto control = place(made({.max = 10, .value = 0, .steps = 4, .maxLimit = 10}));  // grid 0, 3, 6, 10
    auto slider = control->slider();
    window->UpdateLayout();
    const double width = slider->ActualWidth();
    ASSERT_GT(width, 40.0);
    // The track runs from 10 px to width - 10 px; 88 % of the way asks for
    // 8.8, which the drag's step of 3 makes 9 and the grid 10.
    const xui::Rect track = slider->TrackRect();
    auto at = [&](double fraction) {
        return xui::headless::PointIn(*slider, (track.X + fraction * track.Width) / width, 0.5);
    };
    session->drag(*window, at(0.0), at(0.88));

    ASSERT_FALSE(reports.empty());
    for (double v : reports) EXPECT_TRUE(v == 0 || v == 3 || v == 6 || v == 10) << v;
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[reports.size() - 1], 10.0);
    EXPECT_EQ(reports[reports.size() - 2], 10.0) << "the correction is reported, then the change";
    EXPECT_EQ(slider->Value(), 10.0);
    EXPECT_EQ(control->valueText()->Text(), u"10%");
    EXPECT_FALSE(slider->IsDragging());

    // The arrow keys move by the exact distance (3.33...) and settle on the
    // grid as well.
    reports.clear();
    session->keyDown(*window, static_cast<std::int32_t>(xui::VirtualKey::Left));
    EXPECT_EQ(reports, std::vector<double>({6, 6}));
    EXPECT_EQ(slider->Value(), 6.0);
}

TEST_F(SliderControlTest, DisabledSliderTakesNoDrag) {
    auto control = place(made({.value = 50}));
    control->setEnabled(false);
    EXPECT_FALSE(control->slider()->IsEnabled());
    window->UpdateLayout();
    session->drag(*window, xui::headless::CenterOf(*control->slider()), xui::headless::PointIn(*control->slider(), 0.9, 0.5));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(control->Value(), 50.0);
    control->setEnabled(true);
    EXPECT_TRUE(control->slider()->IsEnabled());
}

TEST_F(SliderControlTest, WidthsFollowTheLine) {
    auto control = place(made({.value = 20}));
    auto panel = control->layoutPanel();
    const double w = panel->ActualWidth();
    ASSERT_GT(w, 200.0);
    EXPECT_DOUBLE_EQ(control->slider()->Width(), w * 0.84);
    EXPECT_DOUBLE_EQ(control->valueText()->Width(), w * 0.15);

    // A narrower window: the rule runs again with the new width.
    window->AppWindow()->MoveAndResize(xui::RectInt32{0, 0, 250, 600});
    session->runUntilIdle();
    window->UpdateLayout();
    const double narrower = panel->ActualWidth();
    EXPECT_LT(narrower, w);
    EXPECT_DOUBLE_EQ(control->slider()->Width(), narrower * 0.84);
    EXPECT_DOUBLE_EQ(control->valueText()->Width(), narrower * 0.15);
    EXPECT_LE(control->slider()->ActualWidth() + control->valueText()->ActualWidth(), narrower);
}

TEST_F(SliderControlTest, AlignmentAndStatuses) {
    auto control = made({});
    const struct {
        int alignment;
        xui::HorizontalAlignment expected;
    } cases[] = {{Control::DEFAULT_ALIGNMENT, xui::HorizontalAlignment::Left},
                 {Control::LEFT, xui::HorizontalAlignment::Left},
                 {Control::CENTER, xui::HorizontalAlignment::Center},
                 {Control::RIGHT, xui::HorizontalAlignment::Right},
                 {7, xui::HorizontalAlignment::Left}};
    for (const auto& c : cases) {
        control->setAlignment(static_cast<Control::Alignment>(c.alignment));
        EXPECT_EQ(control->textElement()->HorizontalAlignment(), c.expected) << c.alignment;
    }

    auto badge = std::make_shared<xui::Border>();
    badge->Width(30);
    badge->Height(15);
    for (int update = 0; update < 3; ++update) {
        control->clearStatuses();
        control->addStatus(badge);
    }
    auto block = control->statusesPanel();
    ASSERT_EQ(block->Children().Size(), 1u) << "each update clears the block first";
    auto wrapper = std::dynamic_pointer_cast<xui::Viewbox>(block->Children().GetAt(0));
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->Child(), badge);
    EXPECT_EQ(wrapper->Margin(), (xui::Thickness{0, 0, 15, 0}));
    EXPECT_EQ(wrapper->MaxHeight(), 15.0);
    control->clearStatuses();
    EXPECT_EQ(block->Children().Size(), 0u);
}

// Numbers that are not finite reach no slider: the value and its text stay
// defined, and a log line says what was ignored.
TEST_F(SliderControlTest, NumbersThatAreNotFiniteAreRefused) {
    testing::LogCapture log;
    auto control = made({.value = 40, .steps = 0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        void (*set)(SliderControl&, double);
    } setters[] = {
        {"Value", [](SliderControl& s, double v) { s.Value(v); }},
        {"Min", [](SliderControl& s, double v) { s.Min(v); }},
        {"Max", [](SliderControl& s, double v) { s.Max(v); }},
        {"Step", [](SliderControl& s, double v) { s.Step(v); }},
    };
    for (const auto& setter : setters) {
        for (double bad : {nan, inf, -inf}) {
            SCOPED_TRACE(std::string(setter.name) + " " + std::to_string(bad));
            log.clear();
            setter.set(*control, bad);
            EXPECT_EQ(control->Value(), 40.0);
            EXPECT_EQ(control->Min(), 0.0);
            EXPECT_EQ(control->Max(), 100.0);
            EXPECT_EQ(control->Step(), 1.0);
            EXPECT_EQ(control->valueText()->Text(), u"40%");
            EXPECT_TRUE(log.contains({spdlog::level::warn,
                                      "SliderControl: " + std::string(setter.name) + " is not a finite number; it is ignored"}));
        }
    }
    EXPECT_TRUE(reports.empty());

    control->setLimits(nan, 10);
    EXPECT_EQ(control->lowerLimit(), 0.0);
    EXPECT_EQ(control->upperLimit(), 100.0);
    EXPECT_FALSE(std::isnan(control->settledValue(nan)));
}

// The markup loader reaches the members by the names of the type table.
TEST_F(SliderControlTest, MarkupSetsTheMembers) {
    const char* text = R"(
        <StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
                    xmlns:local="using:quor_system_tray">
            <local:SliderControl Text="Volume" Unit=" dB" Max="12" Step="2" Value="6"/>
        </StackPanel>)";
    xui::MarkupLoadOptions options;
    options.Provider = std::make_shared<XamlMetaDataProvider>();
    auto panel = std::dynamic_pointer_cast<xui::StackPanel>(xui::LoadMarkupFromString(text, nullptr, options));
    ASSERT_TRUE(panel);
    auto control = std::dynamic_pointer_cast<SliderControl>(panel->Children().GetAt(0));
    ASSERT_TRUE(control);
    EXPECT_EQ(control->textElement()->Text(), u"Volume");
    EXPECT_EQ(control->Max(), 12.0);
    EXPECT_EQ(control->Step(), 2.0);
    EXPECT_EQ(control->Value(), 6.0);
    EXPECT_EQ(control->valueText()->Text(), u"6 dB");
    EXPECT_FALSE(control->callbacksEnabled());
}

}  // namespace
}  // namespace quor::system_tray
