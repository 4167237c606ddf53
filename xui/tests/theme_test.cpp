// Theme: ActualTheme from the nearest RequestedTheme or the application's
// theme, and ActualThemeChanged on exactly the elements whose effective
// theme changes: on a system switch, on re-parenting and on a requested
// theme of an ancestor.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xui/image.h"
#include "xui/panels.h"
#include "xui/text.h"
#include "xui/theme.h"

namespace {

using xui::ElementTheme;

// Every test starts and ends with the application theme at Light, so one test's Dark switch cannot
// leak into the next. Watch logs what each named element reports when its ActualThemeChanged
// fires.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override { xui::SetApplicationTheme(xui::ApplicationTheme::Light); }
    void TearDown() override { xui::SetApplicationTheme(xui::ApplicationTheme::Light); }

    // Counts ActualThemeChanged per element and records the theme seen.
    void Watch(const std::shared_ptr<xui::FrameworkElement>& e, const std::string& name) {
        // The handler reads the sender's ActualTheme while the event is being raised, so each
        // entry in seen shows the theme already in effect then. The token is kept in tokens.
        tokens.push_back(e->ActualThemeChanged([this, name](const std::shared_ptr<xui::FrameworkElement>& sender, const auto&) {
            seen[name].push_back(sender->ActualTheme());
        }));
    }
    // Keyed by the name given to Watch. Reading a name with operator[] adds an empty vector, so an
    // element that never fired reads as empty.
    std::map<std::string, std::vector<ElementTheme>> seen;
    std::vector<xui::event_token> tokens;
};

// A Light request on pinned shields pinned and its child from a switch to Dark. An element in no
// tree at all still follows the application theme.
TEST_F(ThemeTest, ASystemSwitchReachesEveryElementThatFollowsTheApplication) {
    auto root = std::make_shared<xui::StackPanel>();
    auto plain = std::make_shared<xui::TextBlock>();
    auto pinned = std::make_shared<xui::Border>();
    pinned->RequestedTheme(ElementTheme::Light);
    auto underPinned = std::make_shared<xui::TextBlock>();
    pinned->Child(underPinned);
    root->Children().Append(plain);
    root->Children().Append(pinned);
    auto loose = std::make_shared<xui::TextBlock>();  // in no tree at all
    Watch(root, "root");
    Watch(plain, "plain");
    Watch(pinned, "pinned");
    Watch(underPinned, "underPinned");
    Watch(loose, "loose");
    EXPECT_EQ(plain->ActualTheme(), ElementTheme::Light);

    // root, plain and loose each get exactly one event, carrying Dark. pinned and underPinned get
    // none and stay Light.
    xui::SetApplicationTheme(xui::ApplicationTheme::Dark);
    EXPECT_EQ(seen["root"], (std::vector<ElementTheme>{ElementTheme::Dark}));
    EXPECT_EQ(seen["plain"], (std::vector<ElementTheme>{ElementTheme::Dark}));
    EXPECT_EQ(seen["loose"], (std::vector<ElementTheme>{ElementTheme::Dark}));
    EXPECT_TRUE(seen["pinned"].empty());
    EXPECT_TRUE(seen["underPinned"].empty());
    EXPECT_EQ(underPinned->ActualTheme(), ElementTheme::Light);

    // Setting the theme it already has raises nothing, so plain still holds one entry.
    xui::SetApplicationTheme(xui::ApplicationTheme::Dark);  // no change, no event
    EXPECT_EQ(seen["plain"].size(), 1u);
    xui::SetApplicationTheme(xui::ApplicationTheme::Light);
    EXPECT_EQ(seen["plain"], (std::vector<ElementTheme>{ElementTheme::Dark, ElementTheme::Light}));
}

TEST_F(ThemeTest, ReParentingRaisesTheEventWhereTheThemeChanges) {
    auto dark = std::make_shared<xui::StackPanel>();
    dark->RequestedTheme(ElementTheme::Dark);
    auto light = std::make_shared<xui::StackPanel>();
    auto badge = std::make_shared<xui::UserControl>();
    auto icon = std::make_shared<xui::BitmapIcon>();
    badge->Content(icon);
    Watch(badge, "badge");
    Watch(icon, "icon");

    // Under a parent with no request, badge stays Light, so appending it raises no event.
    light->Children().Append(badge);  // Light under Light: nothing changes
    EXPECT_TRUE(seen["badge"].empty());
    light->Children().Clear();
    // The move to a parent that requests Dark raises one Dark event on badge and one on its
    // content icon.
    dark->Children().Append(badge);
    EXPECT_EQ(seen["badge"], (std::vector<ElementTheme>{ElementTheme::Dark}));
    EXPECT_EQ(seen["icon"], (std::vector<ElementTheme>{ElementTheme::Dark}));
    // Detached, badge falls back to the application theme, Light, which is a second change.
    dark->Children().Clear();  // back to the application's theme
    EXPECT_EQ(seen["badge"], (std::vector<ElementTheme>{ElementTheme::Dark, ElementTheme::Light}));

    // A requested theme on an ancestor switches the subtree below it.
    light->Children().Append(badge);
    // The request comes after badge is already a child, and it still reaches icon below it.
    light->RequestedTheme(ElementTheme::Dark);
    EXPECT_EQ(seen["icon"].back(), ElementTheme::Dark);
    EXPECT_EQ(badge->ActualTheme(), ElementTheme::Dark);
    // badge's own Light request overrides the ancestor's Dark for badge and icon, while light
    // itself stays Dark.
    badge->RequestedTheme(ElementTheme::Light);  // the nearest request wins
    EXPECT_EQ(icon->ActualTheme(), ElementTheme::Light);
    EXPECT_EQ(light->ActualTheme(), ElementTheme::Dark);
}

TEST_F(ThemeTest, HandlersMayChangeTheTreeWhileTheThemeSwitches) {
    // A control that rebuilds its content on every theme change (as the
    // status badges pick new images) must not disturb the walk.
    auto root = std::make_shared<xui::StackPanel>();
    std::vector<std::shared_ptr<xui::UserControl>> badges;
    for (int i = 0; i < 4; ++i) {
        auto badge = std::make_shared<xui::UserControl>();
        badge->Content(std::make_shared<xui::TextBlock>());
        std::weak_ptr<xui::UserControl> weak = badge;
        // The handler holds the badge only weakly. lock() succeeds because the badges vector keeps
        // every badge alive for the whole test.
        badge->ActualThemeChanged([weak, &root](const auto&, const auto&) {
            auto self = weak.lock();
            self->Content(std::make_shared<xui::TextBlock>());
            root->Children().Append(std::make_shared<xui::TextBlock>());
        });
        root->Children().Append(badge);
        badges.push_back(badge);
    }
    xui::SetApplicationTheme(xui::ApplicationTheme::Dark);
    // Four badges plus one TextBlock appended by each handler gives 8, so each handler ran exactly
    // once during the switch.
    EXPECT_EQ(root->Children().Size(), 8u);
    for (const auto& b : badges) {
        // The cast holds because each handler sets a fresh TextBlock. That content, created during
        // the walk, still reports Dark.
        EXPECT_EQ(std::static_pointer_cast<xui::TextBlock>(b->Content())->ActualTheme(), ElementTheme::Dark);
    }
}

// The text has no brush of its own, so its foreground comes from the palette of its effective
// theme.
TEST_F(ThemeTest, TextTakesThePaletteOfItsTheme) {
    auto panel = std::make_shared<xui::StackPanel>();
    auto text = std::make_shared<xui::TextBlock>();
    panel->Children().Append(text);
    EXPECT_EQ(text->EffectiveForeground(), xui::Palette(ElementTheme::Light).TextPrimary);
    panel->RequestedTheme(ElementTheme::Dark);
    EXPECT_EQ(text->EffectiveForeground(), xui::Palette(ElementTheme::Dark).TextPrimary);
    EXPECT_NE(xui::Palette(ElementTheme::Dark).TextPrimary, xui::Palette(ElementTheme::Light).TextPrimary);
    // Disabling the ancestor gives the text the disabled color of the Dark palette.
    panel->IsEnabled(false);
    EXPECT_EQ(text->EffectiveForeground(), xui::Palette(ElementTheme::Dark).TextDisabled);
    auto brush = std::make_shared<xui::SolidColorBrush>(xui::Color{255, 1, 2, 3});
    brush->Opacity(0.5);
    text->Foreground(brush);
    // An explicit brush wins even while the text is disabled. Alpha is 255 × 0.5 = 127.5, expected
    // as 128, and RGB is left unchanged.
    EXPECT_EQ(text->EffectiveForeground(), (xui::Color{128, 1, 2, 3}));
    // Default uses the same palette as Light.
    EXPECT_EQ(xui::Palette(ElementTheme::Default).TextPrimary, xui::Palette(ElementTheme::Light).TextPrimary);
}

}  // namespace
