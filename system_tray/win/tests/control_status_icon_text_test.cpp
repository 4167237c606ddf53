// The icon, text and analog-conflict badges: the severity images under each
// theme, the tooltip each update attaches, the text badge, when the conflict
// marker shows, and the measure rule.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control_test_support.h"
#include "quor/system_tray/controls/analog_conflict_status.h"
#include "quor/system_tray/controls/icon_status.h"
#include "quor/system_tray/controls/text_status.h"
#include "quor/system_tray/xaml_type_info.h"
#include "xui/image.h"
#include "xui/markup.h"
#include "xui/text.h"
#include "xui/tooltip.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::Status;
using testing::ControlTest;
using testing::utf8;

// UriSource may be null before a badge has rendered an image; the check returns "" so the
// comparisons can use it for none.
std::string shown(const std::shared_ptr<xui::BitmapIcon>& icon) {
    auto uri = icon->UriSource();
    return uri ? utf8(uri->RawUri()) : std::string();
}

std::string png(const std::string& name) { return "ms-appx:///" + name + ".png"; }

// Takes a plain integer and casts it into the enum, so that types outside the named ones (5, -1, 9
// below) can be sent.
Status::Icon icon(std::int32_t type, const std::string& text, const std::string& tooltip) {
    Status::Icon message;
    message.set_icon_type(static_cast<Status::Icon::Type>(type));
    message.set_text(text);
    message.set_tooltip_text(tooltip);
    return message;
}

Status::Text textMessage(const std::string& text) {
    Status::Text message;
    message.set_text(text);
    return message;
}

Status::AnalogConflict conflict(const std::string& text) {
    Status::AnalogConflict message;
    message.set_text(text);
    return message;
}

// No configuration singleton is created here; these badges' texts come from their messages.
class OtherStatusTest : public ControlTest {
protected:
    void setTheme(xui::ApplicationTheme theme) {
        xui::SetApplicationTheme(theme);
        session->runUntilIdle();
    }
};

// Unlike the battery, these images take "_dark" under the dark theme; types 0 to 2 pick info,
// warning and error, any other clears the image.
TEST_F(OtherStatusTest, IconTypesPickTheirImageUnderBothThemes) {
    const struct {
        std::int32_t type;
        const char* image;  // "" for none
    } cases[] = {{0, "status_info"}, {1, "status_warning"}, {2, "status_error"}, {5, ""}, {-1, ""}};
    auto badge = place(IconStatus::Create());
    for (auto theme : {xui::ApplicationTheme::Light, xui::ApplicationTheme::Dark}) {
        setTheme(theme);
        const std::string suffix = theme == xui::ApplicationTheme::Dark ? "_dark" : "";
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.type) + suffix);
            // The text carries the type number so every case has a different text, proving an
            // unknown type still shows it.
            EXPECT_NO_THROW(badge->update(icon(c.type, "Firmware " + std::to_string(c.type), "")));
            EXPECT_EQ(badge->Type(), c.type);
            EXPECT_EQ(shown(badge->image()), *c.image ? png(c.image + suffix) : "");
            EXPECT_EQ(utf8(badge->textElement()->Text()), "Firmware " + std::to_string(c.type))
                << "an unknown type keeps the text";
        }
    }
}

// A fresh badge shows the info image from its default Type, and that image is re-picked on a theme
// change without any update.
TEST_F(OtherStatusTest, IconImageFollowsTheThemeWithoutAnUpdate) {
    auto fresh = place(IconStatus::Create());
    EXPECT_EQ(shown(fresh->image()), png("status_info"));
    setTheme(xui::ApplicationTheme::Dark);
    EXPECT_EQ(shown(fresh->image()), png("status_info_dark")) << "Type still holds its default 0";

    setTheme(xui::ApplicationTheme::Light);
    auto warning = place(IconStatus::Create());
    warning->update(icon(1, "Low signal", ""));
    EXPECT_EQ(shown(warning->image()), png("status_warning"));
    setTheme(xui::ApplicationTheme::Dark);
    EXPECT_EQ(shown(warning->image()), png("status_warning_dark"));
    EXPECT_EQ(warning->textElement()->Text(), u"Low signal");

    // Updated under the dark theme with an unknown type; switching back to light must still show
    // no image.
    auto unknown = place(IconStatus::Create());
    unknown->update(icon(9, "?", ""));
    setTheme(xui::ApplicationTheme::Light);
    EXPECT_EQ(shown(unknown->image()), "");
}

// No tooltip exists before the first update, and each update attaches a new tooltip object; an
// empty tooltip text gives a disabled tooltip that is not the root's effective one.
TEST_F(OtherStatusTest, EachIconUpdateAttachesAFreshTooltip) {
    auto badge = IconStatus::Create();
    EXPECT_EQ(badge->toolTip(), nullptr);

    badge->update(icon(1, "Update", ""));
    auto first = badge->toolTip();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->IsEnabled()) << "an empty tooltip text never opens";
    EXPECT_EQ(xui::ToolTipService::EffectiveToolTip(badge->root()), nullptr);
    // The image URI object is kept to check that an update with the same type sets no new one.
    const auto image = badge->image()->UriSource();

    badge->update(icon(1, "Update", "A new firmware is ready to install on this headset."));
    auto second = badge->toolTip();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->IsEnabled());
    EXPECT_EQ(xui::ToolTipService::EffectiveToolTip(badge->root()), second);
    auto content = std::dynamic_pointer_cast<xui::TextBlock>(second->Content());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->Text(), u"A new firmware is ready to install on this headset.");
    EXPECT_EQ(content->TextWrapping(), xui::TextWrapping::WrapWholeWords);
    EXPECT_EQ(badge->image()->UriSource(), image) << "the same type sets no new image";

    // The malformed bytes convert to an empty text, yet the tooltip is built as for a non-empty
    // one.
    badge->update(icon(1, "Update", "\xff"));  // malformed UTF-8: an enabled tooltip of no text
    auto third = badge->toolTip();
    ASSERT_TRUE(third);
    EXPECT_NE(third, second);
    EXPECT_EQ(std::dynamic_pointer_cast<xui::TextBlock>(third->Content())->Text(), u"");
}

// What the update attaches is what a user sees: resting the pointer on the
// badge opens its tooltip; an empty tooltip text opens nothing.
TEST_F(OtherStatusTest, RestingOnAnIconBadgeShowsItsTooltip) {
    auto badge = place(IconStatus::Create());
    badge->update(icon(1, "Update ready", "Firmware 2.4 can be installed"));
    // Layout must run before CenterOf, or the text element has no position to aim the pointer at.
    window->UpdateLayout();
    const xui::Point over = xui::headless::CenterOf(*badge->textElement());
    session->pointerMove(*window, over);
    // Advancing by exactly the window's tooltip delay is what opens the tooltip under a resting
    // pointer.
    session->advance(xui::Window::kToolTipDelay);
    ASSERT_EQ(window->OpenToolTip(), badge->toolTip());
    EXPECT_TRUE(badge->toolTip()->IsOpen());

    // The next update replaces the tooltip: the pointer resting on the badge
    // sees the new one once it moves again.
    badge->update(icon(1, "Update ready", ""));
    // Moving to y 400 and back makes the pointer enter the badge again; waiting twice the delay
    // leaves room for anything to open, and the new disabled tooltip does not.
    session->pointerMove(*window, xui::Point{over.X, 400});
    session->pointerMove(*window, over);
    session->advance(xui::Window::kToolTipDelay * 2);
    EXPECT_EQ(window->OpenToolTip(), nullptr);
}

// The text badge shows the message's text converted from UTF-8; malformed bytes show as an empty
// text.
TEST_F(OtherStatusTest, TextBadgeShowsTheMessagesText) {
    auto badge = TextStatus::Create();
    for (const auto& row : TextStatus::Connections()) EXPECT_TRUE(row.Get(*badge)) << row.Id();
    const struct {
        const char* text;
        const char16_t* shown;
    } steps[] = {{"Charging", u"Charging"}, {"", u""}, {"\xe2\x9c\x93 Synced", u"\u2713 Synced"}, {"\xc0\xaf", u""}};
    for (const auto& s : steps) {
        badge->update(textMessage(s.text));
        EXPECT_EQ(badge->textElement()->Text(), s.shown);
    }
    // A huge text from the agent is shown (and measured) without trouble.
    badge->update(textMessage(std::string(200000, 'x')));
    // A cramped constraint of 350 by 15 still leaves the badge's desired size equal to its root's.
    badge->Measure({350, 15});
    EXPECT_EQ(badge->DesiredSize(), badge->root()->DesiredSize());
}

// The root is visible exactly while HasConflict is true; update sets HasConflict from whether the
// message's text is non-empty.
TEST_F(OtherStatusTest, AnalogConflictShowsExactlyWhileThereIsOne) {
    auto badge = place(AnalogConflictStatus::Create());
    ASSERT_TRUE(badge->root());
    EXPECT_FALSE(badge->HasConflict());
    EXPECT_EQ(badge->root()->Visibility(), xui::Visibility::Collapsed) << "no conflict reported yet";

    badge->update(conflict("Analog Switch Conflict"));
    EXPECT_TRUE(badge->HasConflict());
    EXPECT_EQ(badge->root()->Visibility(), xui::Visibility::Visible);
    window->UpdateLayout();
    // After layout a shown conflict marker takes real width.
    EXPECT_GT(badge->ActualWidth(), 0.0);

    setTheme(xui::ApplicationTheme::Dark);
    EXPECT_EQ(badge->root()->Visibility(), xui::Visibility::Visible);

    badge->update(conflict(""));
    EXPECT_FALSE(badge->HasConflict());
    EXPECT_EQ(badge->root()->Visibility(), xui::Visibility::Collapsed);
    setTheme(xui::ApplicationTheme::Light);
    // The theme re-rendering keeps the root collapsed while there is no conflict.
    EXPECT_EQ(badge->root()->Visibility(), xui::Visibility::Collapsed) << "a theme change keeps the rule";
    badge->Measure({1000, 1000});
    // A collapsed root measures to zero, so the badge takes no room in its row.
    EXPECT_EQ(badge->DesiredSize(), (xui::Size{0, 0}));

    // Setting the property directly, without a message, also shows the marker.
    badge->HasConflict(true);
    EXPECT_EQ(badge->root()->Visibility(), xui::Visibility::Visible);
}

// Each of these badges reports its root's desired size under both a roomy and a cramped
// constraint.
TEST_F(OtherStatusTest, ABadgeMeasuresAsItsRoot) {
    auto iconBadge = IconStatus::Create();
    iconBadge->update(icon(2, "Disconnected", "The dongle was removed."));
    auto textBadge = TextStatus::Create();
    textBadge->update(textMessage("On"));
    auto conflictBadge = AnalogConflictStatus::Create();
    conflictBadge->update(conflict("yes"));
    const std::vector<std::pair<std::shared_ptr<xui::UserControl>, std::shared_ptr<xui::UIElement>>> badges = {
        {iconBadge, iconBadge->root()}, {textBadge, textBadge->root()}, {conflictBadge, conflictBadge->root()}};
    for (const auto& [badge, badgeRoot] : badges) {
        SCOPED_TRACE(utf8(badge->GetRuntimeClassName()));
        for (xui::Size available : {xui::Size{1000, 1000}, xui::Size{20, 8}}) {
            badge->Measure(available);
            EXPECT_EQ(badge->DesiredSize(), badgeRoot->DesiredSize());
        }
    }
}

// The conflict callback must not collapse a foreign object: the panel stays visible after
// HasConflict is set on it.
TEST_F(OtherStatusTest, ChangeCallbacksIgnoreObjectsOfOtherTypes) {
    auto panel = std::make_shared<xui::StackPanel>();
    EXPECT_NO_THROW(panel->SetValue(IconStatus::TypeProperty(), xui::box_value(std::int32_t{2})));
    EXPECT_NO_THROW(panel->SetValue(AnalogConflictStatus::HasConflictProperty(), xui::box_value(true)));
    EXPECT_EQ(panel->Visibility(), xui::Visibility::Visible);
}

// HasConflict set from markup shows the marker, and an IconStatus with no attributes shows the
// info image of its default type.
TEST_F(OtherStatusTest, MarkupSetsTheConflictThroughTheTypeTable) {
    const char* text = R"(
        <StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
                    xmlns:local="using:quor_system_tray">
            <local:AnalogConflictStatus HasConflict="True"/>
            <local:IconStatus/>
            <local:TextStatus/>
        </StackPanel>)";
    xui::MarkupLoadOptions options;
    options.Provider = std::make_shared<XamlMetaDataProvider>();
    auto panel = std::dynamic_pointer_cast<xui::StackPanel>(xui::LoadMarkupFromString(text, nullptr, options));
    ASSERT_TRUE(panel);
    auto conflictBadge = std::dynamic_pointer_cast<AnalogConflictStatus>(panel->Children().GetAt(0));
    ASSERT_TRUE(conflictBadge);
    EXPECT_EQ(conflictBadge->root()->Visibility(), xui::Visibility::Visible);
    auto iconBadge = std::dynamic_pointer_cast<IconStatus>(panel->Children().GetAt(1));
    ASSERT_TRUE(iconBadge);
    EXPECT_EQ(shown(iconBadge->image()), png("status_info"));
    EXPECT_TRUE(std::dynamic_pointer_cast<TextStatus>(panel->Children().GetAt(2)));
}

}  // namespace
}  // namespace quor::system_tray
