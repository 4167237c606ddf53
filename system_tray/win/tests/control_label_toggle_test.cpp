// LabelControl, ToggleControl and SeparatorControl: texts, the toggle's
// update order and switch reports, alignment and the statuses blocks.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control_test_support.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/colored_button_control.h"
#include "quor/system_tray/controls/label_control.h"
#include "quor/system_tray/controls/separator_control.h"
#include "quor/system_tray/controls/toggle_control.h"
#include "xui/controls.h"
#include "xui/text.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::Control;
using testing::ControlTest;
using testing::utf8;

// Builds a Toggle message. On and off texts default to "On" and "Off", so most tests only pass the
// title and the value.
Control::Toggle toggleMessage(const std::string& text, bool value, const std::string& on = "On",
                              const std::string& off = "Off") {
    Control::Toggle message;
    message.set_text(text);
    message.set_value(value);
    message.set_on_text(on);
    message.set_off_text(off);
    return message;
}

Control::Label labelMessage(const std::string& text) {
    Control::Label message;
    message.set_text(text);
    return message;
}

// Returns a marker string for content that is not a TextBlock, so a wrong content type fails the
// comparison visibly instead of crashing.
std::u16string textOf(const std::shared_ptr<xui::Object>& content) {
    auto block = std::dynamic_pointer_cast<xui::TextBlock>(content);
    return block ? block->Text() : u"<not a text block>";
}

// Every badge here is 15 high, the wrapper's maximum, so only the width varies between cases.
std::shared_ptr<xui::Border> badge(double width) {
    auto b = std::make_shared<xui::Border>();
    b->Width(width);
    b->Height(15);
    return b;
}

// The fixture provides the window and the place and clickOn helpers used throughout.
class LabelToggleTest : public ControlTest {};

TEST_F(LabelToggleTest, MarkupGivesEveryNamedElement) {
    auto label = LabelControl::Create();
    // Each Connections row must resolve to an element on a freshly created control, so every named
    // part of the markup is present.
    for (const auto& row : LabelControl::Connections()) EXPECT_TRUE(row.Get(*label)) << "label id " << row.Id();
    EXPECT_NE(label->badgePanel(), label->statusesPanel());
    EXPECT_EQ(label->textElement()->Text(), u"") << "a status row that never sets a title shows none";

    auto toggle = ToggleControl::Create();
    for (const auto& row : ToggleControl::Connections()) EXPECT_TRUE(row.Get(*toggle)) << "toggle id " << row.Id();
    EXPECT_FALSE(toggle->Value());
    // A fresh toggle starts off and with callbacks disabled. Until its first update, a user's
    // switch is not reported.
    EXPECT_FALSE(toggle->callbacksEnabled());

    auto separator = SeparatorControl::Create();
    EXPECT_TRUE(separator->rootGrid());
    // The separator gets a real size only once placed. It must then be wider than zero and at most
    // 12 high.
    place(separator);
    EXPECT_GT(separator->ActualWidth(), 0.0);
    EXPECT_LE(separator->ActualHeight(), 12.0) << "a separator is a quiet line, not a row";
}

// Every text property: the text element keeps its markup's text until the
// property first changes from its default, then mirrors it.
TEST_F(LabelToggleTest, TextPropertiesAndTheMarkupText) {
    struct Subject {
        const char* name;
        // make creates a control, stores it in current and returns its text element, so the
        // matching set lambda acts on the same control.
        std::function<std::shared_ptr<xui::TextBlock>()> make;  // a fresh control's text element
        std::function<void(const xui::hstring&)> set;
        const char16_t* defaultText;
    };
    std::shared_ptr<xui::FrameworkElement> current;
    const Subject subjects[] = {
        {"ButtonControl",
         [&] {
             auto c = ButtonControl::Create();
             current = c;
             return c->textElement();
         },
         [&](const xui::hstring& t) { std::static_pointer_cast<ButtonControl>(current)->Text(t); }, u"default label"},
        {"ColoredButtonControl",
         [&] {
             auto c = ColoredButtonControl::Create();
             current = c;
             return c->textElement();
         },
         [&](const xui::hstring& t) { std::static_pointer_cast<ColoredButtonControl>(current)->Text(t); },
         u"default label"},
        {"LabelControl",
         [&] {
             auto c = LabelControl::Create();
             current = c;
             return c->textElement();
         },
         [&](const xui::hstring& t) { std::static_pointer_cast<LabelControl>(current)->Label(t); }, u"default label"},
        {"ToggleControl",
         [&] {
             auto c = ToggleControl::Create();
             current = c;
             return c->textElement();
         },
         [&](const xui::hstring& t) { std::static_pointer_cast<ToggleControl>(current)->Text(t); }, u""},
    };
    for (const auto& s : subjects) {
        SCOPED_TRACE(s.name);
        // Empty text on a fresh control: shown as empty, or the markup's text
        // kept where empty is the default.
        auto text = s.make();
        text->Text(u"markup text");
        s.set(u"");
        // ToggleControl's default is empty, so setting "" is no change and the markup text stays.
        // For the others "" differs from "default label", so the text element mirrors it as empty.
        EXPECT_EQ(text->Text(), std::u16string(s.defaultText).empty() ? u"markup text" : u"");

        text = s.make();
        text->Text(u"markup text");
        // Setting the registered default on a fresh control is not a change either, so the markup
        // text survives until the real value "Lighting" arrives.
        s.set(s.defaultText);
        EXPECT_EQ(text->Text(), u"markup text") << "setting the default changes nothing";
        s.set(u"Lighting");
        EXPECT_EQ(text->Text(), u"Lighting");
        s.set(u"");
        EXPECT_EQ(text->Text(), u"");
    }
}

TEST_F(LabelToggleTest, LabelUpdateSetsTheLabelOnly) {
    auto label = LabelControl::Create();
    // Alignment is set before the update, and the update must not reset it: the panel still shows
    // Center afterwards.
    label->setAlignment(Control::CENTER);
    label->update(labelMessage("Battery"));
    EXPECT_EQ(label->Label(), u"Battery");
    EXPECT_EQ(label->textElement()->Text(), u"Battery");
    EXPECT_EQ(label->alignmentPanel()->HorizontalAlignment(), xui::HorizontalAlignment::Center);
    label->update(labelMessage(""));
    EXPECT_EQ(label->textElement()->Text(), u"");
}

// The sequence returns from Right to Left and back, so each setAlignment must overwrite the
// previous one. The unknown 7 falls back to Left.
TEST_F(LabelToggleTest, AlignmentOfLabelAndToggle) {
    auto label = LabelControl::Create();
    auto toggle = ToggleControl::Create();
    const struct {
        int alignment;
        xui::HorizontalAlignment expected;
    } cases[] = {{Control::DEFAULT_ALIGNMENT, xui::HorizontalAlignment::Left},
                 {Control::CENTER, xui::HorizontalAlignment::Center},
                 {Control::RIGHT, xui::HorizontalAlignment::Right},
                 {Control::LEFT, xui::HorizontalAlignment::Left},
                 {Control::RIGHT, xui::HorizontalAlignment::Right},
                 {7, xui::HorizontalAlignment::Left}};
    for (const auto& c : cases) {
        label->setAlignment(static_cast<Control::Alignment>(c.alignment));
        toggle->setAlignment(static_cast<Control::Alignment>(c.alignment));
        EXPECT_EQ(label->alignmentPanel()->HorizontalAlignment(), c.expected) << c.alignment;
        EXPECT_EQ(toggle->alignmentPanel()->HorizontalAlignment(), c.expected) << c.alignment;
    }
}

TEST_F(LabelToggleTest, LabelAndToggleBadgesStayInOneLine) {
    auto label = place(LabelControl::Create());
    auto toggle = place(ToggleControl::Create());
    std::vector<std::shared_ptr<xui::Border>> badges;
    // Thirty badges are made once and re-added on both updates after clearStatuses. That proves
    // clearing frees them for reuse.
    for (int i = 0; i < 30; ++i) badges.push_back(badge(100));
    for (int update = 0; update < 2; ++update) {
        label->clearStatuses();
        toggle->clearStatuses();
        for (int i = 0; i < 15; ++i) label->addStatus(badges[static_cast<std::size_t>(i)]);
        for (int i = 15; i < 30; ++i) toggle->addStatus(badges[static_cast<std::size_t>(i)]);
        // Label and toggle add each wrapper straight to statusesPanel, with no row panels in
        // between, so the count equals the badges added.
        ASSERT_EQ(label->statusesPanel()->Children().Size(), 15u) << "no rows, however many badges";
        ASSERT_EQ(toggle->statusesPanel()->Children().Size(), 15u);
    }
    auto labelWrapper = std::dynamic_pointer_cast<xui::Viewbox>(label->statusesPanel()->Children().GetAt(0));
    auto toggleWrapper = std::dynamic_pointer_cast<xui::Viewbox>(toggle->statusesPanel()->Children().GetAt(0));
    ASSERT_TRUE(labelWrapper);
    ASSERT_TRUE(toggleWrapper);
    EXPECT_EQ(labelWrapper->Child(), badges[0]);
    // The label's wrapper gets a top gap of 10 and the toggle's none. Both get the 15 right gap.
    EXPECT_EQ(labelWrapper->Margin(), (xui::Thickness{0, 10, 15, 0}));
    EXPECT_EQ(toggleWrapper->Margin(), (xui::Thickness{0, 0, 15, 0})) << "no top gap in a toggle";

    label->clearStatuses();
    // A null badge adds nothing to the statuses panel and leaves the badge panel, which the
    // control never fills, empty.
    label->addStatus(nullptr);  // a status id that names no element
    EXPECT_EQ(label->statusesPanel()->Children().Size(), 0u);
    EXPECT_EQ(label->badgePanel()->Children().Size(), 0u) << "the badge panel is the window's own";
}

// The window is 350 wide: a block of badges that would run past its edge
// puts them one under the other instead; badges that fit stay side by side.
TEST_F(LabelToggleTest, ManyBadgesStayInsideTheWindow) {
    auto label = place(LabelControl::Create());
    auto toggle = place(ToggleControl::Create());
    label->Label(u"Profile: Default");
    toggle->Text(u"Game mode");
    struct Case {
        int badges;
        double width;
        xui::Orientation expected;
    };
    const Case cases[] = {
        {2, 60, xui::Orientation::Horizontal},
        {3, 80, xui::Orientation::Horizontal},   // 3 x 95 less the last gap: 270, fits 350 - 32
        {4, 80, xui::Orientation::Vertical},     // 365: would run past the edge
        {12, 40, xui::Orientation::Vertical},
        {1, 500, xui::Orientation::Vertical},    // one badge wider than the window is scaled into it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.badges) + " badges of " + std::to_string(c.width));
        label->clearStatuses();
        toggle->clearStatuses();
        for (int i = 0; i < c.badges; ++i) {
            label->addStatus(badge(c.width));
            toggle->addStatus(badge(c.width));
        }
        // The orientation is read only after UpdateLayout, so the horizontal-or-vertical choice is
        // checked as the result of a layout pass with the current badges.
        window->UpdateLayout();
        for (const auto& panel : {label->statusesPanel(), toggle->statusesPanel()}) {
            EXPECT_EQ(panel->Orientation(), c.expected);
            ASSERT_EQ(panel->Children().Size(), static_cast<std::uint32_t>(c.badges)) << "still no rows";
            for (const auto& wrapper : panel->Children()) {
                // Each wrapper's rendered box is transformed into window coordinates. Its right
                // edge must stay within the 350-wide window and its width above zero, so no badge
                // is hidden by being squeezed to nothing.
                const xui::Rect bounds = wrapper->TransformToRoot().TransformBounds(
                    xui::Rect(0, 0, wrapper->RenderSize().Width, wrapper->RenderSize().Height));
                EXPECT_LE(bounds.Right(), 350.0) << "a badge runs past the window's edge";
                EXPECT_GT(bounds.Width, 0.0);
            }
        }
    }
    // Fewer badges again: back side by side.
    label->clearStatuses();
    // A single 60 badge fits again, so after another layout pass the panel goes back to
    // horizontal. The choice is remade on every layout rather than kept.
    label->addStatus(badge(60));
    window->UpdateLayout();
    EXPECT_EQ(label->statusesPanel()->Orientation(), xui::Orientation::Horizontal);
}

// Records, in order, what a toggle does while it is updated and used.
class ToggleRecorder {
public:
    // The toggle is held weakly, so the handler subscribed on the toggle's own switch keeps no
    // strong reference to it.
    explicit ToggleRecorder(const std::shared_ptr<ToggleControl>& toggle) : toggle_(toggle) {
        toggle->setCallback([this](bool on) { events.push_back(std::string("callback ") + (on ? "on" : "off")); });
        // Each Toggled entry records the switch state, whether callbacks were off at that moment
        // and the text at that moment. That lets the test see the order of steps inside an update.
        toggle->toggleSwitch()->Toggled([this](auto&&, auto&&) {
            auto t = toggle_.lock();
            events.push_back(std::string("toggled ") + (t->toggleSwitch()->IsOn() ? "on" : "off") +
                             (t->callbacksEnabled() ? "" : " (callbacks off)") + " text=" + utf8(t->Text()));
        });
    }
    // Returns the events recorded so far and empties the list, so each check sees only what the
    // last action caused.
    std::vector<std::string> take() { return std::exchange(events, {}); }
    std::vector<std::string> events;

private:
    std::weak_ptr<ToggleControl> toggle_;
};

TEST_F(LabelToggleTest, ToggleUpdateOrderAndReports) {
    auto toggle = place(ToggleControl::Create());
    ToggleRecorder recorder(toggle);
    using Events = std::vector<std::string>;

    // Fresh: a user's switch flips it but reports nothing.
    clickOn(*toggle->toggleSwitch());
    EXPECT_TRUE(toggle->Value());
    EXPECT_EQ(recorder.take(), (Events{"toggled on (callbacks off) text="}));
    // Resetting to off while callbacks are still disabled reports nothing. The discarded events
    // just clear the Toggled entry this causes.
    toggle->Value(false);
    recorder.take();

    // The same value: no Toggled at all.
    toggle->update(toggleMessage("Lighting", false));
    EXPECT_EQ(recorder.take(), Events{});
    EXPECT_TRUE(toggle->callbacksEnabled());
    EXPECT_EQ(toggle->textElement()->Text(), u"Lighting");

    // Another value: one Toggled, after the text and with callbacks off, and
    // nothing reported.
    toggle->update(toggleMessage("Lights", true));
    EXPECT_EQ(recorder.take(), (Events{"toggled on (callbacks off) text=Lights"}));
    EXPECT_TRUE(toggle->Value());
    EXPECT_TRUE(toggle->callbacksEnabled());

    // The user switches it: the new state is reported (the control's own
    // handler was subscribed first, when its markup was loaded).
    clickOn(*toggle->toggleSwitch());
    EXPECT_EQ(recorder.take(), (Events{"callback off", "toggled off text=Lights"}));

    // Value set directly to the other state, callbacks on: reported once;
    // to the same state: nothing.
    toggle->Value(true);
    // With callbacks on, a direct change of Value is reported like a user's switch. The same value
    // again raises no Toggled and so no report.
    EXPECT_EQ(recorder.take(), (Events{"callback on", "toggled on text=Lights"}));
    toggle->Value(true);
    EXPECT_EQ(recorder.take(), Events{});

    // Disabled: the user cannot switch it.
    toggle->setEnabled(false);
    // After setEnabled(false) the switch is disabled, so the click changes nothing and records no
    // event.
    clickOn(*toggle->toggleSwitch());
    EXPECT_EQ(recorder.take(), Events{});
    EXPECT_FALSE(toggle->toggleSwitch()->IsEnabled());
}

TEST_F(LabelToggleTest, ToggleContentsAreNewTextBlocksOnEveryUpdate) {
    auto toggle = ToggleControl::Create();
    toggle->update(toggleMessage("Mode", false, "Fast", "Quiet"));
    // The on and off contents are TextBlocks built from the message's texts. Their pointers are
    // kept to check whether the next update replaces them.
    auto on = toggle->toggleSwitch()->OnContent();
    auto off = toggle->toggleSwitch()->OffContent();
    EXPECT_EQ(textOf(on), u"Fast");
    EXPECT_EQ(textOf(off), u"Quiet");

    toggle->update(toggleMessage("Mode", false, "Fast", "Quiet"));
    // Even identical texts get new TextBlock objects, so nothing should hold on to an old content
    // object across updates.
    EXPECT_NE(toggle->toggleSwitch()->OnContent(), on) << "made again although the texts did not change";
    EXPECT_NE(toggle->toggleSwitch()->OffContent(), off);
    EXPECT_EQ(textOf(toggle->toggleSwitch()->OnContent()), u"Fast");

    // Empty on and off texts still give TextBlocks with empty text rather than no content. The
    // value true is applied in the same update.
    toggle->update(toggleMessage("", true, "", ""));
    EXPECT_EQ(textOf(toggle->toggleSwitch()->OnContent()), u"");
    EXPECT_EQ(textOf(toggle->toggleSwitch()->OffContent()), u"");
    EXPECT_TRUE(toggle->Value());
}

TEST_F(LabelToggleTest, ControlsUpdatedBeforeTheyArePlacedReportNothing) {
    auto toggle = ToggleControl::Create();
    int reports = 0;
    toggle->setCallback([&](bool) { ++reports; });
    // Both updates change the value while callbacks are off, so the callback counts nothing. The
    // final value is false, from the last message.
    toggle->update(toggleMessage("A", true));
    toggle->update(toggleMessage("A", false));
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(toggle->Value());

    auto label = LabelControl::Create();
    label->update(labelMessage("Header"));
    // Placing the controls after their updates raises no report and keeps the label's text, so
    // updates may arrive before a control is shown.
    place(label);
    place(toggle);
    EXPECT_EQ(label->textElement()->Text(), u"Header");
    EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace quor::system_tray
