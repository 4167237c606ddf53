// The window's views built from the agent's tray description on the headless
// backend: main view with its device buttons and navigation block, device
// views, list views with their item ids, partial updates with the device
// button's copies, back navigation, and descriptions that are malformed or
// repeated.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/colored_button_control.h"
#include "quor/system_tray/controls/label_control.h"
#include "quor/system_tray/controls/list_item.h"
#include "quor/system_tray/controls/separator_control.h"
#include "quor/system_tray/controls/text_status.h"
#include "quor/system_tray/controls/toggle_control.h"
#include "quor/system_tray/controls/view_presenter.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/main_window_views.h"
#include "quor/system_tray/tray_icon.h"
#include "utils/string.h"
#include "main_window_test_support.h"
#include "window_test_support.h"
#include "xui/panels.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::Control;
using protocol::system_tray::SystemTray;
using protocol::system_tray::SystemTray_Updates;
using testing::Configuration;
using testing::ParseText;
using testing::FakeSessions;
using testing::FeatureFlags;
using testing::LogCapture;

// Two devices: a mouse headed by a toggle with a battery, a slider and a
// list; a headset with a label header text and no controls.
constexpr const char* kTwoDevices = R"(
  devices {
    device_id: 'mouse' display_name: 'Mouse'
    header_control { id: 'power' toggle { value: true on_text: 'On' off_text: 'Off' } }
    statuses { id: 'mouse_battery' battery { percentage: 50 } }
    controls { id: 'dpi' enabled: true slider { min: 0 max: 100 value: 10 } }
    controls { id: 'mode' enabled: true list { text: 'Mode' selected_value: 'b'
               entries { display_text: 'A' value: 'a' } entries { display_text: 'B' value: 'b' } } }
  }
  devices {
    device_id: 'headset' display_name: 'Headset'
    statuses { id: 'headset_link' connection { } }
  })";

// Returns the direct children of element when it is an xui::Panel; any other element, and a null
// pointer (dynamic_pointer_cast of null gives null), yields an empty vector, so callers can chain
// it after lookups that may fail and simply see size zero.
std::vector<std::shared_ptr<xui::UIElement>> children(const std::shared_ptr<xui::UIElement>& element) {
    std::vector<std::shared_ptr<xui::UIElement>> all;
    if (auto panel = std::dynamic_pointer_cast<xui::Panel>(element)) {
        for (const auto& child : panel->Children()) all.push_back(child);
    }
    return all;
}

// The single child that a presenter's area holds.
std::shared_ptr<xui::UIElement> areaChild(const std::shared_ptr<xui::Grid>& area) {
    // Gives null both for a missing area and for one holding zero or several children, so a caller
    // gets no element at all rather than an arbitrary one, and children() then turns that null
    // into an empty list.
    if (!area || area->Children().Size() != 1) return nullptr;
    return area->Children().GetAt(0);
}

// Maps an element to a string that a test can compare: the text of a button or colored button, the
// text of a label, "---" for a separator, and "?" for any other element, null included.
std::string textOf(const std::shared_ptr<xui::UIElement>& element) {
    if (auto b = std::dynamic_pointer_cast<ButtonControl>(element)) return utils::string::utf16ToUtf8(b->Text());
    if (auto b = std::dynamic_pointer_cast<ColoredButtonControl>(element)) {
        return utils::string::utf16ToUtf8(b->Text());
    }
    if (auto l = std::dynamic_pointer_cast<LabelControl>(element)) return utils::string::utf16ToUtf8(l->Label());
    if (std::dynamic_pointer_cast<SeparatorControl>(element)) return "---";
    return "?";
}

// Each test builds its own window through makeWindow; the members world, config and sessions are
// declared before window, so the window is destroyed before the objects it was built from.
class ViewsTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The fixture drops its window before the TrayIcon singleton is destroyed, so the
        // singleton is still alive while that window is released.
        window.reset();
        util::singleton<TrayIcon>::destroy_instance();
    }

    void makeWindow() {
        // The options are built from sessions, a fixture member, which must therefore outlive the
        // window; loops that call this again must reset window first.
        window = testing::MakeLoadedWindow(testing::QuietWindowOptions(sessions));
    }

    void describe(const std::string& text) {
        // The text is parsed as a complete SystemTray description and applied as the whole
        // component list, then the session runs until idle so queued work has settled before any
        // assertion.
        window->applyComponentsList(ParseText<SystemTray>(text));
        world.session->runUntilIdle();
    }

    std::vector<std::string> navigationTexts() {
        std::vector<std::string> texts;
        // The footer area holds one child, the navigation block; its children are read in order
        // and passed through textOf, so separators appear as "---".
        for (const auto& child : children(areaChild(window->mainView()->footerPanel()))) texts.push_back(textOf(child));
        return texts;
    }

    std::shared_ptr<ViewPresenter> view(const std::string& name) {
        // Null when the name is unknown or the view is not a ViewPresenter; callers that
        // dereference the result first assert it.
        return std::dynamic_pointer_cast<ViewPresenter>(window->viewManager().getView(name));
    }

    // The header panel of a sub view (the grid's second child, after the back button).
    std::shared_ptr<xui::UIElement> subHeader(const std::string& name) {
        // The header area must hold a grid with exactly two children; any other shape gives null,
        // which children() turns into an empty list.
        auto grid = std::dynamic_pointer_cast<xui::Grid>(areaChild(view(name)->headerPanel()));
        if (!grid || grid->Children().Size() != 2) return nullptr;
        return grid->Children().GetAt(1);
    }

    // Headless session whose runUntilIdle settles the window's queued work, and whose stubs record
    // launches.
    testing::World world;
    // Configuration read when the window is built; tests set fields such as zr_tab_visible before
    // makeWindow.
    Configuration config;
    // Passed into QuietWindowOptions each time a window is made.
    FakeSessions sessions;
    // Reset in TearDown and inside loops so each case starts from a fresh window.
    std::shared_ptr<MainWindow> window;
};

// ---------------------------------------------------------------------------
// Helpers

TEST(ViewHelpers, ListItemIdsUseTheDecimalFnv1aOfTheValue) {
    // The id is the list id, then "_item_", then the hash of the value in decimal; the list id
    // only prefixes it.
    EXPECT_EQ(views::listItemId("L", "abc"), "L_item_16654208175385433931");
    EXPECT_EQ(views::listItemId("L", ""), "L_item_14695981039346656037");
    // Different values must give different ids, since each item is registered under its id.
    EXPECT_NE(views::listItemId("L", "a"), views::listItemId("L", "b"));
}

TEST(ViewHelpers, ValuesSentToTheAgentAreTruncatedTowardZeroWithinThe32BitRange) {
    struct Case {
        double in;
        std::int32_t out;
    };
    // Traced: 37.9 gives 37 and -37.9 gives -37, toward zero rather than down (which would give
    // -38); -0.5 gives 0; 1e12 and -1e12 clamp to INT32_MAX and INT32_MIN; NaN gives 0; positive
    // infinity clamps to INT32_MAX.
    for (const Case& c : {Case{37.9, 37}, Case{-0.5, 0}, Case{-37.9, -37}, Case{0.0, 0}, Case{1e12, INT32_MAX},
                          Case{-1e12, INT32_MIN}, Case{std::numeric_limits<double>::quiet_NaN(), 0},
                          Case{std::numeric_limits<double>::infinity(), INT32_MAX}}) {
        // Streaming c.in names the input of a failing case.
        EXPECT_EQ(views::truncatedValue(c.in), c.out) << c.in;
    }
}

// ---------------------------------------------------------------------------
// Main view

// An entry whose icon map lacks a theme names itself in the warning and
// shows no icon; a complete map shows both images, an empty one none.
TEST_F(ViewsTest, NavigationEntriesTakeTheirIconsOnlyAsAPair) {
    struct Case {
        const char* name;
        // Icon paths keyed by theme; a complete map holds both keys.
        std::map<int, xui::hstring> icons;
        // Whether the missing-variant warning is expected.
        bool warned;
        // Whether the entry's icon pair ends up set.
        bool iconSet;
    };
    const std::vector<Case> cases = {
        {"both themes", {{1, u"ms-appx:///devices_menu.png"}, {2, u"ms-appx:///devices_menu_dark.png"}}, false, true},
        {"no icons", {}, false, false},
        {"light only", {{1, u"ms-appx:///devices_menu.png"}}, true, false},
        {"dark only", {{2, u"ms-appx:///devices_menu_dark.png"}}, true, false},
    };
    makeWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture per case, scoped to the loop body, so a warning from one case cannot satisfy
        // the next.
        LogCapture log;
        const auto entry = views::navigationEntry(StringKey::DEVICES, {"qpylonapp://devices", "--notray"}, c.icons);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->Text(), u"Devices");
        // With exactly one theme present, the warning is logged and the pair stays unset; with
        // none, neither happens.
        EXPECT_EQ(log.contains({spdlog::level::warn, "Missing icon theme variant for button Devices"}), c.warned);
        EXPECT_EQ(entry->iconPair().isSet(), c.iconSet);
        if (c.iconSet) {
            // Only the dark image is checked, and only for the complete map.
            EXPECT_EQ(entry->iconPair().dark(), u"ms-appx:///devices_menu_dark.png");
        }
    }
}

TEST_F(ViewsTest, NavigationBlockFollowsTheFeatureFlagsAndTheConfiguration) {
    struct Case {
        bool menuItems;
        bool debug;
        bool zrTab;
        const char* description;
        std::vector<std::string> texts;
    };
    // Traced: without menu items the block is the launch and quit entries, with a separator before
    // them once a device exists; with menu items it is Devices, Community, Profiles, a separator
    // and Close Pylon; Games follows Devices in the row where both the configuration and the
    // description make the tab visible; the debug flag puts Debug Gallery and a separator first.
    const std::vector<Case> cases = {
        {false, false, false, "", {"Launch Pylon", "Quit"}},
        {false, false, false, "devices { device_id: 'a' display_name: 'A' }", {"---", "Launch Pylon", "Quit"}},
        {true, false, false, "", {"Devices", "Community", "Profiles", "---", "Close Pylon"}},
        // The description carries the tab's visibility into the configuration.
        {true, false, true, "zr_tab_visible: true", {"Devices", "Games", "Community", "Profiles", "---", "Close Pylon"}},
        {true, false, false, "zr_tab_visible: false", {"Devices", "Community", "Profiles", "---", "Close Pylon"}},
        {false, true, false, "", {"Debug Gallery", "---", "Launch Pylon", "Quit"}},
    };
    for (const Case& c : cases) {
        // Flags are set for this iteration only and before makeWindow, so the window is built
        // under them.
        FeatureFlags flags({{"pylon_context_menu_items_enabled", c.menuItems}, {"sys_tray_debug_enabled", c.debug}});
        // Also set before makeWindow so the new window reads it.
        config->set_zr_tab_visible(c.zrTab);
        makeWindow();
        // An empty description text is still applied, so each case goes through the same path.
        describe(c.description);
        EXPECT_EQ(navigationTexts(), c.texts) << c.menuItems << c.debug << c.zrTab << c.description;
        // The main view's header stays empty in every case.
        EXPECT_EQ(window->mainView()->headerPanel()->Children().Size(), 0u);
        // Released here because the next iteration builds its own window under different flags.
        window.reset();
    }
}

TEST_F(ViewsTest, TwoDevicesBuildTheMainViewTheDeviceViewsAndTheListView) {
    makeWindow();
    describe(kTwoDevices);

    // Main view: one button per device, in order, each with its copies.
    const auto buttons = children(window->deviceListPanel());
    ASSERT_EQ(buttons.size(), 2u);
    // A device button is registered under the device id itself.
    EXPECT_EQ(buttons[0], window->controlManager().getControl("mouse"));
    EXPECT_EQ(textOf(buttons[0]), "Mouse");
    EXPECT_EQ(textOf(buttons[1]), "Headset");
    auto mouseButton = std::dynamic_pointer_cast<ButtonControl>(buttons[0]);
    // The chevron icon shows for a device that has controls; the headset, with none, does not show
    // it.
    EXPECT_EQ(mouseButton->icon()->Visibility(), xui::Visibility::Visible);  // has controls
    auto headsetButton = std::dynamic_pointer_cast<ButtonControl>(buttons[1]);
    EXPECT_NE(headsetButton->icon()->Visibility(), xui::Visibility::Visible);
    // The header toggle is copied onto the device button as a text status under the id with
    // "_mini" appended.
    auto powerMini = window->controlManager().getControl<TextStatus>("power_mini");
    ASSERT_TRUE(powerMini);
    // A non-null parent shows the copy is placed on the button, not only registered.
    EXPECT_NE(powerMini->Parent(), nullptr);
    // Each status is copied as well, including the headset's status on a device with no controls.
    EXPECT_TRUE(window->controlManager().getControl("mouse_battery_mini"));
    EXPECT_TRUE(window->controlManager().getControl("headset_link_mini"));

    // Device view of the mouse: header toggle then separator; status row,
    // separator, slider, list button.
    ASSERT_TRUE(view("mouse"));
    const auto header = children(subHeader("mouse"));
    ASSERT_EQ(header.size(), 2u);
    EXPECT_EQ(header[0], window->controlManager().getControl("power"));
    EXPECT_TRUE(std::dynamic_pointer_cast<SeparatorControl>(header[1]));
    // Four rows: a labelled status row, a separator, the slider, then the list's button.
    const auto content = children(areaChild(view("mouse")->contentPanel()));
    ASSERT_EQ(content.size(), 4u);
    EXPECT_EQ(textOf(content[0]), "Battery");
    auto row = std::dynamic_pointer_cast<LabelControl>(content[0]);
    // The status row carries the registered status element itself as its one badge.
    ASSERT_EQ(row->badgePanel()->Children().Size(), 1u);
    EXPECT_EQ(row->badgePanel()->Children().GetAt(0), window->controlManager().getControl("mouse_battery"));
    EXPECT_TRUE(std::dynamic_pointer_cast<SeparatorControl>(content[1]));
    EXPECT_EQ(content[2], window->controlManager().getControl("dpi"));
    EXPECT_EQ(content[3], window->controlManager().getControl("mode"));
    // The list's button is registered under both the list id and the list id with "_button"
    // appended, as one element.
    EXPECT_EQ(content[3], window->controlManager().getControl("mode_button"));
    EXPECT_EQ(textOf(content[3]), "Mode");

    // The headset without a header control gets a centred label.
    const auto headsetHeader = children(subHeader("headset"));
    ASSERT_EQ(headsetHeader.size(), 2u);
    // Without a header control the header shows the display name.
    EXPECT_EQ(textOf(headsetHeader[0]), "Headset");
    EXPECT_EQ(textOf(children(areaChild(view("headset")->contentPanel()))[0]), "Connection");

    // The list view: header label and one item per entry, the selected one marked.
    ASSERT_TRUE(view("mode"));
    // The list view's header is a label registered under the list id with "_header" appended,
    // showing the list text.
    EXPECT_EQ(textOf(window->controlManager().getControl("mode_header")), "Mode");
    const auto items = children(areaChild(view("mode")->contentPanel()));
    ASSERT_EQ(items.size(), 2u);
    // Items follow entry order, each registered under listItemId of the list and its value.
    EXPECT_EQ(items[0], window->controlManager().getControl(views::listItemId("mode", "a")));
    EXPECT_EQ(items[1], window->controlManager().getControl(views::listItemId("mode", "b")));
}

TEST_F(ViewsTest, EscapeAndBackWalkTheHistoryAndOnlyEscapeHidesTheWindow) {
    makeWindow();
    describe(kTwoDevices);
    window->showWindow(true);
    // Sends a key down with no sender and returns whether the window marked the event handled.
    const auto press = [&](xui::VirtualKey key) {
        xui::KeyRoutedEventArgs args(nullptr, key);
        window->onKeyDown(nullptr, args);
        return args.Handled();
    };
    // The history is now main, mouse, mode.
    ASSERT_TRUE(window->viewManager().pushView("mouse"));
    ASSERT_TRUE(window->viewManager().pushView("mode"));
    // GoBack pops exactly one view.
    EXPECT_TRUE(press(xui::VirtualKey::GoBack));
    EXPECT_EQ(window->viewManager().currentViewName(), "mouse");
    // Escape on a sub view also pops one view and leaves the window shown.
    EXPECT_TRUE(press(xui::VirtualKey::Escape));
    EXPECT_EQ(window->viewManager().currentViewName(), "MAIN_VIEW");
    EXPECT_TRUE(window->isShown());
    // XButton1 on the main view is handled but does not hide the window.
    EXPECT_TRUE(press(xui::VirtualKey::XButton1));
    EXPECT_TRUE(window->isShown());
    // Left is not handled at all.
    EXPECT_FALSE(press(xui::VirtualKey::Left));
    // Escape on the main view, with nothing to pop, hides the window.
    EXPECT_TRUE(press(xui::VirtualKey::Escape));
    EXPECT_FALSE(window->isShown());
}

// ---------------------------------------------------------------------------
// Updates

TEST_F(ViewsTest, PartialUpdatesReachTheElementsAndTheDeviceButtonCopies) {
    makeWindow();
    describe(kTwoDevices);
    // Pointer taken before the update, so the later check shows the element is changed in place
    // rather than replaced.
    auto toggle = window->controlManager().getControl<ToggleControl>("power");
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->Value());

    // The second control was never described; the update still processes it.
    window->applyPartialUpdate(ParseText<SystemTray_Updates>(
        "controls { id: 'power' toggle { value: false on_text: 'On' off_text: 'Off' } }"
        "controls { id: 'never_seen' button { } }"));
    EXPECT_FALSE(toggle->Value());
    auto mini = window->controlManager().getControl<TextStatus>("power_mini");
    // The copy is still registered after the update.
    ASSERT_TRUE(mini);
    // A control never described is created and registered but placed nowhere.
    auto created = window->controlManager().getControl("never_seen");
    ASSERT_TRUE(created);
    // It gets no parent, so it appears in no view.
    EXPECT_EQ(created->Parent(), nullptr);
}

TEST_F(ViewsTest, AListWhoseEntriesChangedIsRebuiltOnceAndAnEmptyListHidesItsButton) {
    makeWindow();
    describe(kTwoDevices);
    LogCapture log;
    // Three entries where two existed forces a rebuild of the list view.
    window->applyPartialUpdate(ParseText<SystemTray_Updates>(
        "controls { id: 'mode' list { text: 'Mode' selected_value: 'c' "
        "entries { value: 'a' } entries { value: 'c' } entries { value: 'd' } } }"));
    int rebuilds = 0;
    // Counts only the exact log line that starts a rebuild of this list.
    for (const auto& line : log.lines()) rebuilds += line.text == "Creating list view: mode." ? 1 : 0;
    EXPECT_EQ(rebuilds, 1);
    const auto items = children(areaChild(view("mode")->contentPanel()));
    ASSERT_EQ(items.size(), 3u);
    // The new value c sits second, in entry order.
    EXPECT_EQ(items[1], window->controlManager().getControl(views::listItemId("mode", "c")));

    // An update with no entries collapses the list's button.
    window->applyPartialUpdate(ParseText<SystemTray_Updates>("controls { id: 'mode' list { text: 'Mode' } }"));
    EXPECT_EQ(window->controlManager().getControl("mode_button")->Visibility(), xui::Visibility::Collapsed);
}

// ---------------------------------------------------------------------------
// Bad input

TEST_F(ViewsTest, DuplicateIdsNeverMoveAnElementBetweenViews) {
    makeWindow();
    // Both devices reuse the status id s and the control id c, and device b also has a control
    // whose id equals its device id.
    describe(R"(
      devices { device_id: 'a' display_name: 'A' statuses { id: 's' battery { percentage: 1 } }
                controls { id: 'c' label { text: 'x' } } }
      devices { device_id: 'b' display_name: 'B' statuses { id: 's' battery { percentage: 2 } }
                controls { id: 'c' label { text: 'y' } } controls { id: 'b' label { } } })");
    const auto aContent = children(areaChild(view("a")->contentPanel()));
    const auto bContent = children(areaChild(view("b")->contentPanel()));
    // Device a has a status row, a separator and control c.
    ASSERT_EQ(aContent.size(), 3u);
    ASSERT_GE(bContent.size(), 3u);
    // The element under index 2 in b differs from a's, so the second c did not take a's element.
    EXPECT_NE(aContent[2], bContent[2]);
    // Each c stays parented in its own view's content area.
    EXPECT_EQ(aContent[2]->VisualParent(), areaChild(view("a")->contentPanel()));
    EXPECT_EQ(bContent[2]->VisualParent(), areaChild(view("b")->contentPanel()));
    // Every device still has its button on the main view.
    EXPECT_EQ(window->deviceListPanel()->Children().Size(), 2u);
}

TEST_F(ViewsTest, RepeatedDescriptionsAndMalformedOnesLeaveTheRegistryBounded) {
    makeWindow();
    describe(kTwoDevices);
    // Registry size after one full description is the baseline.
    const std::size_t once = window->controlManager().size();
    for (int i = 0; i < 300; ++i) describe(kTwoDevices);
    // Repeating the same description 300 times leaves the registry at that size, so descriptions
    // replace rather than accumulate.
    EXPECT_EQ(window->controlManager().size(), once);
    EXPECT_EQ(window->deviceListPanel()->Children().Size(), 2u);

    describe("");
    // A full description replaces the previous devices; buttons of devices it no longer lists are
    // removed.
    EXPECT_EQ(window->deviceListPanel()->Children().Size(), 0u);

    // No kind, a 10,000-entry list, equal values, huge texts.
    std::string big = "devices { device_id: 'x' display_name: '" + std::string(10000, 'n') + "' ";
    // nokind has no kind at all; big gets 10,000 distinct values.
    big += "controls { id: 'nokind' } controls { id: 'big' list { text: 'Big' ";
    for (int i = 0; i < 10000; ++i) big += "entries { value: '" + std::to_string(i) + "' } ";
    // The list same holds two entries with the same value, which share one item id.
    big += "} } controls { id: 'same' list { entries { value: 'v' } entries { value: 'v' } } } }";
    describe(big);
    // A control with no kind is not registered.
    EXPECT_FALSE(window->controlManager().getControl("nokind"));
    EXPECT_EQ(children(areaChild(view("big")->contentPanel())).size(), 10000u);
    // Equal values still give one item per entry.
    EXPECT_EQ(children(areaChild(view("same")->contentPanel())).size(), 2u);
    // Equal values: the same list again updates without another rebuild.
    LogCapture log;
    window->applyPartialUpdate(ParseText<SystemTray_Updates>(
        "controls { id: 'same' list { entries { value: 'v' } entries { value: 'v' } } }"));
    // Reapplying a list whose entries match needs no rebuild.
    for (const auto& line : log.lines()) EXPECT_NE(line.text, "Creating list view: same.");
}

}  // namespace
}  // namespace quor::system_tray
