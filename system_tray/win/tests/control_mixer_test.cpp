// The three audio mixers: AudioMixerControl's shares and badges,
// AudioBalanceMixerControl's bounds and source names,
// AudioMatrixMixerControl's value text, mute button and margins; their
// update order, reports, width rules and input that is not a number.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control_test_support.h"
#include "log_capture.h"
#include "quor/system_tray/controls/audio_balance_mixer_control.h"
#include "quor/system_tray/controls/audio_matrix_mixer_control.h"
#include "quor/system_tray/controls/audio_mixer_control.h"
#include "quor/system_tray/controls/connection_status.h"
#include "xui/controls.h"
#include "xui/text.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::Control;
using testing::ControlTest;
using testing::utf8;

// The value is unsigned, which lets a case send a number far beyond the slider's range.
Control::AudioMixer mixerMessage(std::uint32_t value, const std::string& text = "Game / Chat") {
    Control::AudioMixer m;
    m.set_value(value);
    m.set_text(text);
    return m;
}

// Text and source names are fixed; the range fields come from the arguments, and the step defaults
// to 1.
Control::AudioBalanceMixer balanceMessage(std::int32_t minimum, std::int32_t maximum, std::int32_t value,
                                          std::int32_t step = 1) {
    Control::AudioBalanceMixer m;
    m.set_text("Balance");
    m.set_left_source("Game");
    m.set_right_source("Chat");
    m.mutable_range()->set_minimum(minimum);
    m.mutable_range()->set_maximum(maximum);
    m.mutable_range()->set_value(value);
    m.mutable_range()->set_step(step);
    return m;
}

// The mixer and mute get the fixed ids "mic_volume" and "mic_mute"; the click test checks that
// reports arrive under these ids.
Control::AudioMatrixMixer matrixMessage(std::int32_t minimum, std::int32_t maximum, std::int32_t value, bool muted,
                                        std::int32_t step = 1) {
    Control::AudioMatrixMixer m;
    m.set_text("Microphone");
    m.mutable_mixer()->set_id("mic_volume");
    m.mutable_mixer()->mutable_range()->set_minimum(minimum);
    m.mutable_mixer()->mutable_range()->set_maximum(maximum);
    m.mutable_mixer()->mutable_range()->set_value(value);
    m.mutable_mixer()->mutable_range()->set_step(step);
    m.mutable_mute()->set_id("mic_mute");
    m.mutable_mute()->set_value(muted);
    return m;
}

// The text a button shows for its content.
std::u16string contentText(const xui::ButtonBase& button) {
    // Content that is not a string gives "<not text>", so the comparison fails with a readable
    // marker.
    return xui::unbox_value_or<xui::hstring>(button.Content(), u"<not text>");
}

// values and mutes collect every report from the callbacks. The fixture is rebuilt for each test,
// so they start empty.
class MixerTest : public ControlTest {
protected:
    std::vector<double> values;
    std::vector<bool> mutes;
};

// ---------------------------------------------------------------------------
// AudioMixerControl

class AudioMixerTest : public MixerTest {
protected:
    // The callback is set only after the first update, so the starting value can never appear in
    // values.
    std::shared_ptr<AudioMixerControl> made(std::uint32_t value) {
        auto control = AudioMixerControl::Create();
        control->update(mixerMessage(value));
        control->setValueChangedCallback([this](double v) { values.push_back(v); });
        return control;
    }
};

TEST_F(AudioMixerTest, BadgesAreFixedByTheConstructor) {
    auto control = AudioMixerControl::Create();
    for (const auto& row : AudioMixerControl::Connections()) EXPECT_TRUE(row.Get(*control)) << "id " << row.Id();
    auto link = control->linkBadge();
    auto bluetooth = control->bluetoothBadge();
    ASSERT_TRUE(link && bluetooth);
    EXPECT_NE(link, bluetooth);
    EXPECT_EQ(link->ConnectionType(), 5) << "the device's own wireless link";
    EXPECT_EQ(bluetooth->ConnectionType(), 6);
    EXPECT_FALSE(link->TextVisible());
    EXPECT_FALSE(bluetooth->TextVisible());
    EXPECT_EQ(link->textElement()->Visibility(), xui::Visibility::Collapsed);
    EXPECT_EQ(bluetooth->textElement()->Visibility(), xui::Visibility::Collapsed);
    EXPECT_TRUE(link->image()->UriSource()) << "an image shows";
    EXPECT_TRUE(bluetooth->image()->UriSource());
    // The two badges must show different images.
    EXPECT_NE(link->image()->UriSource()->ToString(), bluetooth->image()->UriSource()->ToString());

    // Each badge sits right before its share; the link's share rises with
    // the value, Bluetooth's falls.
    control->update(mixerMessage(80));
    // At 80 the rising share is capped at 100%, while the falling share is (100 − 80) / 50 = 40%.
    EXPECT_EQ(control->risingShare()->Text(), u"100%");
    EXPECT_EQ(control->fallingShare()->Text(), u"40%");

    // The badges keep their state through updates.
    EXPECT_EQ(link->ConnectionType(), 5);
    EXPECT_EQ(bluetooth->ConnectionType(), 6);
}

// The expected shares follow the middle m = (min + max) / 2: rising is value / m and falling is
// (2m − value) / m, each as a percent capped at 100 and cut down to a whole number. So 29 gives
// 57%, not 58%.
TEST_F(AudioMixerTest, SharesOfTheValue) {
    const struct {
        std::uint32_t value;
        const char16_t* falling;
        const char16_t* rising;
    } cases[] = {
        {50, u"100%", u"100%"}, {30, u"100%", u"60%"}, {70, u"60%", u"100%"}, {0, u"100%", u"0%"},
        {100, u"0%", u"100%"},  {40, u"100%", u"80%"}, {29, u"100%", u"57%"}, {71, u"57%", u"100%"},
        // Beyond the slider's range: the shares of where the slider stays.
        {4000000000u, u"0%", u"100%"},
    };
    auto control = made(50);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        control->update(mixerMessage(c.value));
        EXPECT_EQ(control->fallingShare()->Text(), c.falling);
        EXPECT_EQ(control->risingShare()->Text(), c.rising);
    }
    // Only user changes are reported; update never is.
    EXPECT_TRUE(values.empty()) << "message values are not reported";
}

// Degenerate ranges: a middle of 0 shows 0 %; shares too large for a whole
// number stay at its ends instead of being undefined.
TEST_F(AudioMixerTest, SharesOfOtherRanges) {
    const struct {
        const char* name;
        double minimum;
        double maximum;
        double value;
        const char16_t* falling;
        const char16_t* rising;
    } cases[] = {
        {"middle 0", -50, 50, 20, u"0%", u"0%"},
        {"middle 0, both at 0", -50, 50, 0, u"0%", u"0%"},
        {"tiny middle", -10, 10.000000001, 10, u"-2147483648%", u"100%"},
        {"negative middle", -100, 0, -20, u"100%", u"40%"},
        {"range 20..60", 20, 60, 60, u"50%", u"100%"},
    };
    auto control = made(50);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto slider = control->slider();
        // Lowering the minimum first keeps the new maximum from falling below whatever minimum the
        // previous case left.
        slider->Minimum(-1000);
        slider->Maximum(c.maximum);
        slider->Minimum(c.minimum);
        // Moves the slider to a different value first, so that setting c.value is a real change
        // that refreshes the shares. With m = 40 for 20..60 at 60, rising is 150% capped to 100%,
        // and falling is 20 / 40 = 50%.
        slider->Value(c.value == c.minimum ? c.maximum : c.minimum);
        slider->Value(c.value);
        EXPECT_EQ(control->fallingShare()->Text(), c.falling);
        EXPECT_EQ(control->risingShare()->Text(), c.rising);
    }
}

TEST_F(AudioMixerTest, UserChangesAreReportedOnce) {
    auto control = made(50);
    // A change made directly on the slider counts as user input: it is reported once, and the
    // shares and Value follow it.
    control->slider()->Value(30);
    EXPECT_EQ(values, std::vector<double>({30}));
    EXPECT_EQ(control->risingShare()->Text(), u"60%");
    EXPECT_EQ(control->Value(), 30.0);

    // A message with the value the slider holds refreshes nothing.
    control->fallingShare()->Text(u"stale");
    control->update(mixerMessage(30));
    // The message holds the value the slider already has, so no change event fires and the marker
    // survives.
    EXPECT_EQ(control->fallingShare()->Text(), u"stale");
    EXPECT_EQ(values.size(), 1u);

    // Never updated: nothing reported, the shares still follow.
    auto fresh = AudioMixerControl::Create();
    fresh->setValueChangedCallback([this](double v) { values.push_back(v); });
    // A control that was never updated does not report, but its shares still follow the slider: 70
    // gives falling (100 − 70) / 50 = 60%.
    fresh->slider()->Value(70);
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(fresh->fallingShare()->Text(), u"60%");
}

TEST_F(AudioMixerTest, DragReportsTheValue) {
    auto control = place(made(50));
    window->UpdateLayout();
    auto slider = control->slider();
    // Drags from the slider's centre to 5% of its width; this must lower the value below 20 and
    // report the value the slider ends on.
    session->drag(*window, xui::headless::CenterOf(*slider), xui::headless::PointIn(*slider, 0.05, 0.5));
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), slider->Value());
    EXPECT_LT(slider->Value(), 20.0);
    EXPECT_EQ(control->fallingShare()->Text(), u"100%");
}

TEST_F(AudioMixerTest, WidthsTitleAndStatuses) {
    auto control = place(made(50));
    const double w = control->layoutPanel()->ActualWidth();
    // A width above 200 shows layout has run; the percentages below are checked against it.
    ASSERT_GT(w, 200.0);
    // The widths are 69%, 15% and 15% of the layout panel, which adds up to 99% of the line.
    EXPECT_DOUBLE_EQ(control->slider()->Width(), w * 0.69);
    EXPECT_DOUBLE_EQ(control->risingShare()->Width(), w * 0.15);
    EXPECT_DOUBLE_EQ(control->fallingShare()->Width(), w * 0.15);
    // The shares sit at the ends of the slider: Bluetooth's left, the link's right.
    EXPECT_LT(control->fallingShare()->BoundsInRoot().X, control->slider()->BoundsInRoot().X);
    EXPECT_GT(control->risingShare()->BoundsInRoot().X, control->slider()->BoundsInRoot().X);

    EXPECT_EQ(control->textElement()->Text(), u"Game / Chat");
    control->setAlignment(Control::RIGHT);
    EXPECT_EQ(control->textElement()->HorizontalAlignment(), xui::HorizontalAlignment::Right);
    control->setEnabled(false);
    EXPECT_FALSE(control->slider()->IsEnabled());

    auto badge = std::make_shared<xui::Border>();
    control->clearStatuses();
    control->addStatus(badge);
    ASSERT_EQ(control->statusesPanel()->Children().Size(), 1u);
    // addStatus wraps each status in a Viewbox that carries a right margin of 15, rather than
    // adding the element itself.
    auto wrapper = std::dynamic_pointer_cast<xui::Viewbox>(control->statusesPanel()->Children().GetAt(0));
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->Margin(), (xui::Thickness{0, 0, 15, 0}));
}

// ---------------------------------------------------------------------------
// AudioBalanceMixerControl

class BalanceMixerTest : public MixerTest {
protected:
    std::shared_ptr<AudioBalanceMixerControl> made(const Control::AudioBalanceMixer& message) {
        auto control = AudioBalanceMixerControl::Create();
        control->update(message);
        control->setValueChangedCallback([this](double v) { values.push_back(v); });
        return control;
    }
};

TEST_F(BalanceMixerTest, UpdateAppliesTextsAndRange) {
    auto control = AudioBalanceMixerControl::Create();
    for (const auto& row : AudioBalanceMixerControl::Connections()) EXPECT_TRUE(row.Get(*control)) << "id " << row.Id();
    control->setValueChangedCallback([this](double v) { values.push_back(v); });
    // The callback is already set, yet the update reports nothing, and callbacks are switched on
    // afterwards.
    control->update(balanceMessage(-50, 50, 10, 5));
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(control->callbacksEnabled());
    EXPECT_EQ(control->textElement()->Text(), u"Balance");
    EXPECT_EQ(control->leftSourceText()->Text(), u"Game");
    EXPECT_EQ(control->rightSourceText()->Text(), u"Chat");
    EXPECT_EQ(control->LeftSource(), u"Game");
    EXPECT_EQ(control->RightSource(), u"Chat");
    EXPECT_EQ(control->Min(), -50.0);
    EXPECT_EQ(control->Max(), 50.0);
    EXPECT_EQ(control->Value(), 10.0);
    EXPECT_EQ(control->Step(), 5.0);
    EXPECT_EQ(control->slider()->SmallChange(), 5.0);
    // The message's step becomes the slider's SmallChange, and the slider snaps to steps.
    EXPECT_EQ(control->slider()->SnapsTo(), xui::SliderSnapsTo::StepValues);

    // A message without a range: everything 0.
    control->update(Control::AudioBalanceMixer());
    EXPECT_EQ(control->Min(), 0.0);
    EXPECT_EQ(control->Max(), 0.0);
    EXPECT_EQ(control->Step(), 0.0);
    EXPECT_EQ(control->Value(), 0.0);
    EXPECT_TRUE(values.empty());
}

// User values are kept within 0 and 100 whatever the range; a corrected one
// is reported twice, never more.
TEST_F(BalanceMixerTest, UserValuesStayWithinTheBounds) {
    const struct {
        const char* name;
        std::int32_t minimum, maximum, start;
        double user;
        std::vector<double> reported;
        double held;
    } cases[] = {
        {"-50..50: -20 set back to 0", -50, 50, 10, -20, {0, 0}, 0},
        {"-50..50: 30 as it is", -50, 50, 10, 30, {30}, 30},
        {"0..200: 150 set back to 100", 0, 200, 10, 150, {100, 100}, 100},
        {"0..100: 100 as it is", 0, 100, 10, 100, {100}, 100},
        // A range that cannot hold the bound: the report keeps the bound and
        // the correction stops after one more try.
        {"200..300", 200, 300, 200, 250, {100, 100}, 200},
        {"-300..-200", -300, -200, -300, -250, {0, 0}, -200},
    };
    // In each case the user value is clamped into 0..100. A clamped value is reported twice, and a
    // value already inside the bounds once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        values.clear();
        auto control = made(balanceMessage(c.minimum, c.maximum, c.start));
        // For 200..300 the clamped 100 cannot be held: the slider comes to rest at its minimum of
        // 200, and 100 is reported twice.
        control->slider()->Value(c.user);
        EXPECT_EQ(values, c.reported);
        EXPECT_EQ(control->Value(), c.held);
    }
}

TEST_F(BalanceMixerTest, MessageValuesAreCorrectedWithoutAReport) {
    auto control = made(balanceMessage(0, 100, 50));
    // A message value of −20 is raised to 0 without a report, unlike the same correction of user
    // input.
    control->update(balanceMessage(-50, 50, -20));
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(control->Value(), 0.0);
}

TEST_F(BalanceMixerTest, WidthsFollowTheLine) {
    auto control = place(made(balanceMessage(0, 100, 50)));
    const double w = control->layoutPanel()->ActualWidth();
    ASSERT_GT(w, 200.0);
    // The balance slider spans the full width of the line.
    EXPECT_DOUBLE_EQ(control->slider()->Width(), w);
    // EXPECT_EQ rather than EXPECT_DOUBLE_EQ: the width must be exactly this product.
    EXPECT_EQ(control->leftSourceText()->Width(), w * 0.49000000953674316);
    EXPECT_EQ(control->rightSourceText()->Width(), w * 0.49000000953674316);
    EXPECT_LT(control->leftSourceText()->BoundsInRoot().X, control->rightSourceText()->BoundsInRoot().X);

    control->setAlignment(Control::CENTER);
    EXPECT_EQ(control->textElement()->HorizontalAlignment(), xui::HorizontalAlignment::Center);
    control->setEnabled(false);
    EXPECT_FALSE(control->slider()->IsEnabled());
}

TEST_F(BalanceMixerTest, DragReportsWithinTheBounds) {
    auto control = place(made(balanceMessage(-100, 100, 50)));
    window->UpdateLayout();
    auto slider = control->slider();
    // Drags to 2% of the width in −100..100. Every report must stay within 0..100, and the drag
    // ends held at 0.
    session->drag(*window, xui::headless::CenterOf(*slider), xui::headless::PointIn(*slider, 0.02, 0.5));
    ASSERT_FALSE(values.empty());
    for (double v : values) EXPECT_TRUE(v >= 0 && v <= 100) << v;
    EXPECT_EQ(values.back(), 0.0);
    EXPECT_EQ(slider->Value(), 0.0);
}

// ---------------------------------------------------------------------------
// AudioMatrixMixerControl

class MatrixMixerTest : public MixerTest {
protected:
    std::shared_ptr<AudioMatrixMixerControl> made(const Control::AudioMatrixMixer& message) {
        auto control = AudioMatrixMixerControl::Create();
        control->update(message);
        control->setValueChangedCallback([this](double v) { values.push_back(v); });
        // Both callbacks are set after the first update, so the message's value and mute state are
        // not reported.
        control->setMuteChangedCallback([this](bool m) { mutes.push_back(m); });
        return control;
    }
};

TEST_F(MatrixMixerTest, UpdateAppliesValueAndMute) {
    auto control = AudioMatrixMixerControl::Create();
    for (const auto& row : AudioMatrixMixerControl::Connections()) EXPECT_TRUE(row.Get(*control)) << "id " << row.Id();
    // Before any update the mute button shows the same glyph as after an unmuted update.
    EXPECT_EQ(contentText(*control->muteButton()), u"\uE767");
    control->setValueChangedCallback([this](double v) { values.push_back(v); });
    control->setMuteChangedCallback([this](bool m) { mutes.push_back(m); });

    control->update(matrixMessage(0, 10, 7, true, 2));
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(mutes.empty());
    EXPECT_EQ(control->textElement()->Text(), u"Microphone");
    EXPECT_EQ(control->Min(), 0.0);
    EXPECT_EQ(control->Max(), 10.0);
    EXPECT_EQ(control->Step(), 2.0);
    EXPECT_EQ(control->slider()->SmallChange(), 2.0);
    EXPECT_EQ(control->Value(), 7.0);
    EXPECT_EQ(control->valueText()->Text(), u"7") << "the number alone";
    EXPECT_TRUE(control->Mute());
    // IsChecked may be empty; value_or(false) counts an empty state as unchecked.
    EXPECT_TRUE(control->muteButton()->IsChecked().value_or(false));
    EXPECT_EQ(contentText(*control->muteButton()), u"\uE74F");

    control->update(matrixMessage(0, 10, 7, false, 2));
    EXPECT_FALSE(control->Mute());
    EXPECT_EQ(contentText(*control->muteButton()), u"\uE767");
    EXPECT_TRUE(mutes.empty()) << "a message's mute state is never reported back";

    // A value beyond the range: the slider holds the maximum, the text shows
    // the value as sent.
    control->update(matrixMessage(0, 10, 15, false, 2));
    EXPECT_EQ(control->Value(), 10.0);
    EXPECT_EQ(control->valueText()->Text(), u"15");
    // The range and the step show the slider's value again.
    control->Max(8);
    EXPECT_EQ(control->valueText()->Text(), u"8");
    // Each marker shows that the next range or step setter rewrites the text again.
    control->valueText()->Text(u"stale");
    control->Step(1);
    EXPECT_EQ(control->valueText()->Text(), u"8");
    control->valueText()->Text(u"stale");
    control->Min(-2);
    EXPECT_EQ(control->valueText()->Text(), u"8");
    // Max(8) moved the slider from 10 to 8; that one change may or may not have been reported, but
    // nothing else may be.
    EXPECT_TRUE(values.empty() || values == std::vector<double>({8})) << "only the range moved the value";
}

TEST_F(MatrixMixerTest, MuteClicksReportTheNewStateUnderTheMuteId) {
    // Bound as the window binds them: values under the mixer's id, mute
    // states under the mute's id.
    const auto message = matrixMessage(0, 100, 40, true);
    std::vector<std::pair<std::string, std::string>> sent;
    auto control = AudioMatrixMixerControl::Create();
    control->update(message);
    control->setValueChangedCallback(
        [&sent, id = message.mixer().id()](double v) { sent.emplace_back(id, std::to_string(static_cast<int>(v))); });
    control->setMuteChangedCallback(
        [&sent, id = message.mute().id()](bool m) { sent.emplace_back(id, m ? "true" : "false"); });
    place(control);

    // The mute starts on, so the first click reports "false" and the second "true".
    clickOn(*control->muteButton());
    EXPECT_FALSE(control->Mute());
    EXPECT_EQ(contentText(*control->muteButton()), u"\uE767");
    clickOn(*control->muteButton());
    EXPECT_TRUE(control->Mute());
    EXPECT_EQ(contentText(*control->muteButton()), u"\uE74F");
    control->slider()->Value(55);
    EXPECT_EQ(control->valueText()->Text(), u"55");

    using Sent = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(sent, (Sent{{"mic_mute", "false"}, {"mic_mute", "true"}, {"mic_volume", "55"}}));
}

TEST_F(MatrixMixerTest, MuteClickBeforeSetUpReportsNothing) {
    // Never updated: the button toggles itself, its glyph stays, nothing is
    // reported.
    auto fresh = place(AudioMatrixMixerControl::Create());
    fresh->setMuteChangedCallback([this](bool m) { mutes.push_back(m); });
    // The button still toggles itself, but without an update there is no report and no glyph
    // change.
    clickOn(*fresh->muteButton());
    EXPECT_TRUE(mutes.empty());
    EXPECT_TRUE(fresh->Mute());
    EXPECT_EQ(contentText(*fresh->muteButton()), u"\uE767");

    // Updated but without a mute callback: the same.
    auto noCallback = place(AudioMatrixMixerControl::Create());
    noCallback->update(matrixMessage(0, 100, 10, false));
    // Mute() turns true while the glyph stays unmuted: without a mute callback the glyph is not
    // switched.
    clickOn(*noCallback->muteButton());
    EXPECT_TRUE(noCallback->Mute());
    EXPECT_EQ(contentText(*noCallback->muteButton()), u"\uE767");

    // Disabled: no click at all.
    auto disabled = place(made(matrixMessage(0, 100, 10, false)));
    disabled->setEnabled(false);
    EXPECT_FALSE(disabled->muteButton()->IsEnabled());
    EXPECT_FALSE(disabled->slider()->IsEnabled());
    // Disabling turns off both the button and the slider, so this click changes nothing.
    clickOn(*disabled->muteButton());
    EXPECT_TRUE(mutes.empty());
    EXPECT_FALSE(disabled->Mute());
}

TEST_F(MatrixMixerTest, MarginsAndWidthsByAlignment) {
    const struct {
        int alignment;
        xui::Thickness mute;
        xui::Thickness value;
        xui::HorizontalAlignment title;
    } cases[] = {
        {Control::CENTER, {1, 0, 0, 0}, {1, 0, 0, 0}, xui::HorizontalAlignment::Center},
        {Control::RIGHT, {20, 0, 0, 0}, {1, 0, 0, 0}, xui::HorizontalAlignment::Right},
        {Control::LEFT, {1, 0, 0, 0}, {1, 0, 20, 0}, xui::HorizontalAlignment::Left},
        {Control::DEFAULT_ALIGNMENT, {1, 0, 0, 0}, {1, 0, 20, 0}, xui::HorizontalAlignment::Left},
        {7, {1, 0, 0, 0}, {1, 0, 20, 0}, xui::HorizontalAlignment::Left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alignment);
        auto control = AudioMatrixMixerControl::Create();
        control->update(matrixMessage(0, 100, 50, false));
        // Casting 7 creates an alignment with no named value, which the table expects to be laid
        // out like LEFT.
        control->setAlignment(static_cast<Control::Alignment>(c.alignment));
        EXPECT_EQ(control->muteButton()->Margin(), c.mute);
        EXPECT_EQ(control->valueText()->Margin(), c.value);
        EXPECT_EQ(control->textElement()->HorizontalAlignment(), c.title);

        // The widths share what the margins leave of the line.
        place(control);
        const double w = control->layoutPanel()->ActualWidth();
        ASSERT_GT(w, 200.0);
        // a is the line width minus the horizontal margins of the value text, the mute button and
        // the slider. For LEFT with a slider without margins that removes 21 + 1 = 22, as the
        // narrowing test assumes.
        const double a = w - (c.value.Left + c.value.Right) - (c.mute.Left + c.mute.Right) -
                         (control->slider()->Margin().Left + control->slider()->Margin().Right);
        EXPECT_DOUBLE_EQ(control->muteButton()->Width(), a * 0.15);
        EXPECT_DOUBLE_EQ(control->slider()->Width(), a * 0.75);
        EXPECT_DOUBLE_EQ(control->valueText()->Width(), a * 0.1);
        // Empties the root so the next case's control is measured alone.
        root->Children().Clear();
    }
}

// ---------------------------------------------------------------------------
// All three

// The width rules follow the window when it narrows as well as when it
// widens, and a layout settles at once.
TEST_F(MixerTest, WidthRulesFollowANarrowingWindow) {
    testing::LogCapture log;
    auto balance = AudioBalanceMixerControl::Create();
    balance->update(balanceMessage(0, 100, 50));
    auto matrix = AudioMatrixMixerControl::Create();
    matrix->update(matrixMessage(0, 100, 50, false));
    auto mixer = AudioMixerControl::Create();
    mixer->update(mixerMessage(50));
    place(mixer);
    place(balance);
    place(matrix);

    // Widens to 600, then narrows to 250, then returns to 350, so the rules are checked in both
    // directions.
    for (int width : {350, 600, 250, 350}) {
        SCOPED_TRACE(width);
        window->AppWindow()->MoveAndResize(xui::RectInt32{0, 0, width, 600});
        // Lets the resize be processed before layout is forced.
        session->runUntilIdle();
        window->UpdateLayout();
        // For a width of 350, expected is 350 − 32 = 318: the mixer slider gets 318 × 0.69 =
        // 219.42, and the matrix slider gets (318 − 22) × 0.75 = 222.
        const double expected = width - 2 * (4 + 12);  // the root's and the content's side margins
        EXPECT_DOUBLE_EQ(mixer->layoutPanel()->ActualWidth(), expected);
        EXPECT_DOUBLE_EQ(mixer->slider()->Width(), expected * 0.69);
        EXPECT_DOUBLE_EQ(mixer->risingShare()->Width(), expected * 0.15);
        EXPECT_DOUBLE_EQ(balance->layoutPanel()->ActualWidth(), expected);
        EXPECT_DOUBLE_EQ(balance->slider()->Width(), expected);
        EXPECT_DOUBLE_EQ(balance->slider()->ActualWidth(), expected);
        EXPECT_DOUBLE_EQ(matrix->layoutPanel()->ActualWidth(), expected);
        EXPECT_DOUBLE_EQ(matrix->slider()->Width(), (expected - 22) * 0.75);
        // The value text's right edge must stay inside the window less its 16 side margin, with
        // 0.001 allowed for rounding.
        EXPECT_LE(matrix->valueText()->BoundsInRoot().Right(), width - 16 + 0.001) << "the value stays on screen";
    }
    // No layout pass may log that it failed to settle.
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("did not settle"), std::string::npos) << line;
}

// Numbers that are not finite reach no slider and no text; a negative step
// from a message is no step.
TEST_F(MixerTest, NumbersThatAreNotFiniteAreRefused) {
    testing::LogCapture log;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    auto balance = AudioBalanceMixerControl::Create();
    balance->update(balanceMessage(0, 100, 40));
    auto matrix = AudioMatrixMixerControl::Create();
    matrix->update(matrixMessage(0, 100, 40, false));
    for (double bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        // Each setter is tried on its own, and every one of them must leave the earlier value
        // unchanged.
        balance->Value(bad);
        balance->Min(bad);
        balance->Max(bad);
        balance->Step(bad);
        EXPECT_EQ(balance->Value(), 40.0);
        EXPECT_EQ(balance->Min(), 0.0);
        EXPECT_EQ(balance->Max(), 100.0);
        EXPECT_EQ(balance->Step(), 1.0);
        matrix->Value(bad);
        matrix->Min(bad);
        matrix->Max(bad);
        matrix->Step(bad);
        EXPECT_EQ(matrix->Value(), 40.0);
        EXPECT_EQ(matrix->Min(), 0.0);
        EXPECT_EQ(matrix->Max(), 100.0);
        EXPECT_EQ(matrix->Step(), 1.0);
        // The text keeps showing 40, so a refused value never reaches the text either.
        EXPECT_EQ(matrix->valueText()->Text(), u"40");
    }
    // Each refusal is logged as a warning that names the control and the member.
    EXPECT_TRUE(log.contains({spdlog::level::warn, "AudioBalanceMixerControl: Value is not a finite number; it is ignored"}));
    EXPECT_TRUE(log.contains({spdlog::level::warn, "AudioMatrixMixerControl: Step is not a finite number; it is ignored"}));

    auto mixer = AudioMixerControl::Create();
    mixer->update(mixerMessage(40));
    for (double bad : {nan, inf, -inf}) mixer->Value(bad);
    EXPECT_EQ(mixer->Value(), 40.0);
    // The non-finite values leave the mixer at 40, so the rising share stays at 40 / 50 = 80%.
    EXPECT_EQ(mixer->risingShare()->Text(), u"80%");

    // A negative step: no drag steps, keys that do not run backwards.
    balance->update(balanceMessage(0, 100, 40, -5));
    EXPECT_EQ(balance->Step(), 0.0);
    // A negative step from a message becomes 0, both as Step and as the slider's SmallChange.
    EXPECT_EQ(balance->slider()->SmallChange(), 0.0);
    matrix->update(matrixMessage(0, 100, 40, false, -5));
    EXPECT_EQ(matrix->Step(), 0.0);
}

}  // namespace
}  // namespace quor::system_tray
