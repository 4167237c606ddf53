// ButtonControl, ColoredButtonControl and IconButtonControl: their elements,
// texts, icons and the theme switch, and which user clicks reach the
// window's callback.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control_test_support.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/colored_button_control.h"
#include "quor/system_tray/controls/icon_button_control.h"
#include "xui/image.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::Control;
using testing::ControlTest;
using testing::utf8;

// Builds a Control::Button message carrying only its text. Feeding it to update() both sets the
// shown text and switches callbacks back on, which later tests rely on.
Control::Button buttonMessage(const std::string& text) {
    Control::Button message;
    message.set_text(text);
    return message;
}

// Walks the class's static Connections() table and checks that each row's getter yields a non-null
// element for this instance. A failure prints the row's id, so a name missing from the markup can
// be traced.
template <class C>
void expectEveryElementBound(const C& control) {
    for (const auto& row : C::Connections()) EXPECT_TRUE(row.Get(control)) << "connection id " << row.Id();
}

class ButtonControlsTest : public ControlTest {};

// Checks all three control kinds right after Create(), before any message, callback or theme
// change has touched them.
TEST_F(ButtonControlsTest, MarkupGivesEveryNamedElementAndTheStartingState) {
    auto button = ButtonControl::Create();
    expectEveryElementBound(*button);
    EXPECT_EQ(button->GetRuntimeClassName(), u"quor_system_tray.ButtonControl");
    EXPECT_EQ(button->textElement()->Text(), u"default label");
    EXPECT_EQ(button->Text(), u"default label");
    EXPECT_FALSE(button->callbacksEnabled());
    EXPECT_TRUE(button->button()->IsHitTestVisible()) << "until callbacks are first switched off";
    EXPECT_EQ(button->statusesPanel()->Children().Size(), 0u);
    EXPECT_EQ(button->icon()->UriSource(), nullptr);
    EXPECT_EQ(button->icon()->Visibility(), xui::Visibility::Collapsed) << "no room for an icon nobody shows";
    EXPECT_FALSE(button->iconPair().isSet());

    // ColoredButtonControl uses a picture element rather than an icon source. Both start empty,
    // and its icon is collapsed like the plain button's.
    auto colored = ColoredButtonControl::Create();
    expectEveryElementBound(*colored);
    EXPECT_EQ(colored->textElement()->Text(), u"default label");
    EXPECT_FALSE(colored->callbacksEnabled());
    EXPECT_EQ(colored->picture()->Source(), nullptr);
    EXPECT_EQ(colored->icon()->Visibility(), xui::Visibility::Collapsed);

    auto iconButton = IconButtonControl::Create();
    expectEveryElementBound(*iconButton);
    EXPECT_EQ(iconButton->icon()->UriSource(), nullptr);
}

// Text is a property whose change handler writes to the text element. update() goes through the
// same path after decoding the message's UTF-8 into UTF-16.
TEST_F(ButtonControlsTest, ButtonTextFollowsTheProperty) {
    auto button = ButtonControl::Create();
    // The default: no change, the text element keeps what it shows.
    button->textElement()->Text(u"from markup");
    button->Text(u"default label");
    EXPECT_EQ(button->textElement()->Text(), u"from markup");

    // Each step pairs the UTF-8 in the message with the UTF-16 expected on screen. For example,
    // the two-byte sequences C3 A9 each decode to U+00E9.
    const struct {
        const char* text;
        const char16_t* shown;
    } steps[] = {{"Battery saver", u"Battery saver"}, {"", u""}, {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},
                 {"\xff\xfe broken", u""}};  // malformed UTF-8 shows nothing rather than garbage
    for (const auto& s : steps) {
        button->update(buttonMessage(s.text));
        EXPECT_EQ(button->textElement()->Text(), s.shown) << s.text;
        EXPECT_EQ(button->Text(), s.shown);
    }

    auto colored = ColoredButtonControl::Create();
    colored->Text(u"Devices");
    EXPECT_EQ(colored->textElement()->Text(), u"Devices");
}

// Each case builds a fresh button, prepares it, clicks the inner button once and counts callback
// runs. A run needs a stored callback, the flag on and the button able to take the pointer.
TEST_F(ButtonControlsTest, AUserClickReachesTheCallbackOnlyWhenItShould) {
    struct Case {
        const char* what;
        std::function<void(ButtonControl&, int& calls)> prepare;
        int calls;
    };
    // Returns a lambda that holds a reference to the caller's counter. This stays valid because
    // calls outlives the single click in each loop pass.
    const auto count = [](int& calls) { return [&calls] { ++calls; }; };
    const Case cases[] = {
        {"fresh, with a callback: the flag is off", [&](ButtonControl& b, int& n) { b.setCallback(count(n)); }, 0},
        {"enabled without a callback", [](ButtonControl& b, int&) { b.setCallbackEnabled(true); }, 0},
        {"enabled with a callback",
         [&](ButtonControl& b, int& n) {
             b.setCallback(count(n));
             b.setCallbackEnabled(true);
         },
         1},
        {"switched off again",
         [&](ButtonControl& b, int& n) {
             b.setCallback(count(n));
             b.setCallbackEnabled(true);
             b.setCallbackEnabled(false);
         },
         0},
        {"update after switching off: update leaves callbacks on",
         [&](ButtonControl& b, int& n) {
             b.setCallback(count(n));
             b.setCallbackEnabled(false);
             b.update(buttonMessage("Go"));
         },
         1},
        {"update, then the button disabled",
         [&](ButtonControl& b, int& n) {
             b.setCallback(count(n));
             b.update(buttonMessage("Go"));
             b.setEnabled(false);
         },
         0},
        {"callback replaced: only the last one runs",
         [&](ButtonControl& b, int& n) {
             b.setCallback([] { ADD_FAILURE() << "a replaced callback ran"; });
             b.setCallback(count(n));
             b.setCallbackEnabled(true);
         },
         1},
    };
    for (const Case& c : cases) {
        // Empties the window first so the new button is the only target and the previous case's
        // button cannot take the click.
        root->Children().Clear();
        auto button = place(ButtonControl::Create());
        int calls = 0;
        c.prepare(*button, calls);
        // Clicking the inner xui button rather than the control means hit-test visibility and
        // IsEnabled decide whether the click lands at all.
        clickOn(*button->button());
        EXPECT_EQ(calls, c.calls) << c.what;
    }
}

// Sequence: click with the flag off (nothing), flag on (the no-op callback runs), a counting
// callback (one run), then flag off, which also drops hit testing. The total stays at 1.
TEST_F(ButtonControlsTest, ColoredAndIconButtonClicks) {
    // ColoredButtonControl starts with a callback that does nothing and its
    // flag off; switching the flag also switches the button's pointer input.
    auto colored = place(ColoredButtonControl::Create());
    int coloredCalls = 0;
    clickOn(*colored->button());
    colored->setCallbackEnabled(true);
    clickOn(*colored->button());  // the does-nothing callback
    colored->setCallback([&] { ++coloredCalls; });
    clickOn(*colored->button());
    colored->setCallbackEnabled(false);
    EXPECT_FALSE(colored->button()->IsHitTestVisible());
    clickOn(*colored->button());
    EXPECT_EQ(coloredCalls, 1);

    // IconButtonControl has no flag: every click runs a stored callback.
    auto back = place(IconButtonControl::Create());
    int backCalls = 0;
    // With no callback stored the click must simply be ignored, not throw.
    clickOn(*back->button());  // nothing stored: nothing happens
    back->setCallback([&] { ++backCalls; });
    clickOn(*back->button());
    clickOn(*back->button());
    EXPECT_EQ(backCalls, 2);
}

// Toggles true, false, true and checks that the hit-test visibility mirrors the flag each time,
// not only on the first switch-off.
TEST_F(ButtonControlsTest, SwitchingOffTakesThePointerAwayFromTheButton) {
    auto button = ButtonControl::Create();
    for (bool enabled : {true, false, true}) {
        button->setCallbackEnabled(enabled);
        EXPECT_EQ(button->callbacksEnabled(), enabled);
        EXPECT_EQ(button->button()->IsHitTestVisible(), enabled);
    }
    button->setCallbackEnabled(false);
    // update() re-enables callbacks even after an explicit switch-off, restoring pointer input as
    // well.
    button->update(buttonMessage("x"));
    EXPECT_TRUE(button->callbacksEnabled());
    EXPECT_TRUE(button->button()->IsHitTestVisible());
}

TEST_F(ButtonControlsTest, IconsFollowTheThemeBackAndForth) {
    // Puts the three control types behind one FrameworkElement pointer and a setIcon lambda, so
    // one loop can drive them all.
    struct Subject {
        const char* name;
        std::shared_ptr<xui::FrameworkElement> control;
        std::shared_ptr<xui::BitmapIcon> icon;
        std::function<void(const xui::hstring&, const xui::hstring&)> setIcon;
    };
    auto button = place(ButtonControl::Create());
    auto colored = place(ColoredButtonControl::Create());
    // IconButtonControl is left out of the window on purpose, so only the application theme can
    // reach it.
    auto back = IconButtonControl::Create();  // not placed anywhere: follows the application's theme too
    const std::vector<Subject> subjects = {
        {"ButtonControl", button, button->icon(), [&](auto& l, auto& d) { button->setIcon(l, d); }},
        {"ColoredButtonControl", colored, colored->icon(), [&](auto& l, auto& d) { colored->setIcon(l, d); }},
        {"IconButtonControl", back, back->icon(), [&](auto& l, auto& d) { back->setIcon(l, d); }},
    };

    // Dark is set before setIcon, so the icon must pick the dark URI at once, not only on the next
    // switch.
    xui::SetApplicationTheme(xui::ApplicationTheme::Dark);
    for (const auto& s : subjects) {
        s.setIcon(u"ms-appx:///chevron_right.png", u"ms-appx:///chevron_right_dark.png");
        ASSERT_TRUE(s.icon->UriSource()) << s.name;
        EXPECT_EQ(s.icon->UriSource()->RawUri(), u"ms-appx:///chevron_right_dark.png") << s.name;
    }
    // Two full Light/Dark rounds show the controls keep reacting after their first switch.
    for (int round = 0; round < 2; ++round) {
        xui::SetApplicationTheme(xui::ApplicationTheme::Light);
        for (const auto& s : subjects) {
            EXPECT_EQ(s.control->ActualTheme(), xui::ElementTheme::Light) << s.name;
            EXPECT_EQ(s.icon->UriSource()->RawUri(), u"ms-appx:///chevron_right.png") << s.name << " round " << round;
        }
        xui::SetApplicationTheme(xui::ApplicationTheme::Dark);
        for (const auto& s : subjects) {
            EXPECT_EQ(s.icon->UriSource()->RawUri(), u"ms-appx:///chevron_right_dark.png") << s.name << " round " << round;
        }
    }

    // A theme requested on the control itself counts as well.
    button->RequestedTheme(xui::ElementTheme::Light);
    EXPECT_EQ(button->icon()->UriSource()->RawUri(), u"ms-appx:///chevron_right.png");

    // The images are there to be shown.
    button->setIconVisible(true);
    // Layout has to run with the icon visible before the bitmap is decoded from the file beside
    // the executable.
    window->UpdateLayout();
    EXPECT_TRUE(button->icon()->Decoded()) << "chevron_right.png beside the executable";
}

TEST_F(ButtonControlsTest, ThemeSwitchWithoutAnIconPairChangesNothing) {
    // A Control.Button never gets an icon pair, nor does a navigation entry
    // without one: the switch leaves the icon as it is, and nothing throws.
    auto button = place(ButtonControl::Create());
    auto colored = place(ColoredButtonControl::Create());
    // Stands for an icon set outside setIcon. The pointer comparison below checks that the very
    // same Uri object is kept through both theme switches.
    auto markupIcon = std::make_shared<xui::Uri>(u"ms-appx:///devices_menu.png");
    colored->icon()->UriSource(markupIcon);

    for (auto theme : {xui::ApplicationTheme::Dark, xui::ApplicationTheme::Light}) {
        xui::SetApplicationTheme(theme);
        EXPECT_EQ(button->icon()->UriSource(), nullptr);
        EXPECT_EQ(colored->icon()->UriSource(), markupIcon);
    }
    // The second icon and the picture are never touched by the switch.
    button->setIcon(u"ms-appx:///chevron_right.png", u"ms-appx:///chevron_right_dark.png");
    xui::SetApplicationTheme(xui::ApplicationTheme::Dark);
    EXPECT_EQ(button->secondIcon()->UriSource(), nullptr);
    EXPECT_EQ(colored->picture()->Source(), nullptr);
}

// Checks both control kinds after every change in a false, true, false sequence, so switching back
// hides the icon again.
TEST_F(ButtonControlsTest, IconVisibility) {
    auto button = ButtonControl::Create();
    auto colored = ColoredButtonControl::Create();
    for (bool visible : {false, true, false}) {
        button->setIconVisible(visible);
        colored->setIconVisible(visible);
        const auto expected = visible ? xui::Visibility::Visible : xui::Visibility::Collapsed;
        EXPECT_EQ(button->icon()->Visibility(), expected);
        EXPECT_EQ(colored->icon()->Visibility(), expected);
    }
}

TEST_F(ButtonControlsTest, BadgesWrapIntoRowsUnderTheTitle) {
    auto button = place(ButtonControl::Create());
    std::vector<std::shared_ptr<xui::Border>> badges;
    // Four badges, all 15 high. Their widths give rows of 2, 1 and 1: the first two fit together,
    // while each later 160-wide badge starts a new row.
    for (double width : {160.0, 159.9, 160.0, 160.0}) {
        auto b = std::make_shared<xui::Border>();
        b->Width(width);
        b->Height(15);
        badges.push_back(b);
    }
    // The window re-adds the same badges after every clear.
    for (int update = 0; update < 3; ++update) {
        button->clearStatuses();
        for (const auto& b : badges) button->addStatus(b);
        const auto& rows = button->statusesPanel()->Children();
        ASSERT_EQ(rows.Size(), 3u) << "160 + 159.9 share a row; 160 + 160 do not";
        EXPECT_EQ(std::dynamic_pointer_cast<xui::StackPanel>(rows.GetAt(0))->Children().Size(), 2u);
        EXPECT_EQ(std::dynamic_pointer_cast<xui::StackPanel>(rows.GetAt(1))->Children().Size(), 1u);
        EXPECT_EQ(std::dynamic_pointer_cast<xui::StackPanel>(rows.GetAt(2))->Children().Size(), 1u);
        // Each badge sits inside a Viewbox in its row. The wrapper carries the spacing margin, not
        // the badge.
        auto wrapper = std::dynamic_pointer_cast<xui::Viewbox>(
            std::dynamic_pointer_cast<xui::StackPanel>(rows.GetAt(0))->Children().GetAt(0));
        ASSERT_TRUE(wrapper);
        EXPECT_EQ(wrapper->Margin(), (xui::Thickness{0, 10, 15, 0}));
    }
    // The rows lie under the title.
    window->UpdateLayout();
    EXPECT_GT(badges[0]->BoundsInRoot().Y, button->textElement()->BoundsInRoot().Y);
    button->clearStatuses();
    EXPECT_EQ(button->statusesPanel()->Children().Size(), 0u);
}

// Checks that each alignment value moves the title's panel, then checks the title's real position
// after layout.
TEST_F(ButtonControlsTest, AlignmentMovesTheTitle) {
    auto button = place(ButtonControl::Create());
    const struct {
        int alignment;
        xui::HorizontalAlignment expected;
    } cases[] = {{Control::CENTER, xui::HorizontalAlignment::Center},
                 {Control::RIGHT, xui::HorizontalAlignment::Right},
                 {7, xui::HorizontalAlignment::Left},
                 {Control::DEFAULT_ALIGNMENT, xui::HorizontalAlignment::Left}};
    for (const auto& c : cases) {
        button->setAlignment(static_cast<Control::Alignment>(c.alignment));
        EXPECT_EQ(button->alignmentPanel()->HorizontalAlignment(), c.expected) << c.alignment;
    }
    button->Text(u"Mouse");
    button->setAlignment(Control::RIGHT);
    window->UpdateLayout();
    const auto title = button->textElement()->BoundsInRoot();
    const auto row = button->button()->BoundsInRoot();
    // A row's right half starts at X plus half its width. A right-aligned short title must begin
    // past that point.
    EXPECT_GT(title.X, row.X + row.Width / 2) << "a right-aligned title sits in the right half of its row";
}

// Checks that a click on an inner button which outlives its control does not run the control's
// stored callback.
TEST_F(ButtonControlsTest, AClickAfterTheControlIsGoneCallsNothing) {
    auto button = place(ButtonControl::Create());
    int calls = 0;
    button->setCallback([&] { ++calls; });
    button->setCallbackEnabled(true);
    auto inner = button->button();
    // The window drops the control; somebody still holds its inner button.
    root->Children().Clear();
    button.reset();
    // The inner button needs a new parent in the window to get bounds, so the click has a target.
    auto holder = place(std::make_shared<xui::StackPanel>());
    holder->Children().Append(inner);
    window->UpdateLayout();
    session->click(*window, xui::headless::CenterOf(*inner));
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quor::system_tray
