// Tray descriptions and partial updates that the agent should not send but
// may: clashing ids, missing kinds, lists that are empty, huge or repeat a
// value, updates for ids never described, statuses that change hands, texts
// far too long. Each is logged where the window's code says so and shown or
// skipped; no element ever moves from one view into another, nothing throws,
// the registry does not grow with repeats, and the window stays usable.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "log_capture.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/label_control.h"
#include "quor/system_tray/controls/list_item.h"
#include "quor/system_tray/controls/message_text.h"
#include "quor/system_tray/controls/text_status.h"
#include "quor/system_tray/controls/view_presenter.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/main_window_views.h"
#include "quor/system_tray/tray_icon.h"
#include "main_window_test_support.h"
#include "window_test_support.h"
#include "xui/panels.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::Control;
using protocol::system_tray::Status;
using protocol::system_tray::SystemTray;
using protocol::system_tray::SystemTray_Updates;
using testing::Configuration;
using testing::ParseText;
using testing::FakeSessions;
using testing::LogCapture;
using testing::LogLine;

// The ids a description registers elements under (as far as the message
// names them): devices, header controls, statuses, controls, list buttons.
std::set<std::string> idsOf(const SystemTray& tray) {
    // A std::set, so an id that the description uses twice, like the shared 's' and 'c' in the
    // first row, is listed once; placements() then checks one element per id.
    std::set<std::string> ids;
    // Shared by header controls and ordinary controls: the control's own id, the ids of its
    // statuses, and for a list the id plus "_button", under which the list's button is registered.
    const auto addControl = [&](const Control& control) {
        ids.insert(control.id());
        for (const Status& status : control.statuses()) ids.insert(status.id());
        if (control.has_list()) ids.insert(control.id() + "_button");
    };
    // Device-level statuses are taken as well as control statuses; a device with no header_control
    // adds nothing for it.
    for (const auto& device : tray.devices()) {
        ids.insert(device.device_id());
        if (device.has_header_control()) addControl(device.header_control());
        for (const Status& status : device.statuses()) ids.insert(status.id());
        for (const Control& control : device.controls()) addControl(control);
    }
    // The "empty ids" row inserts "" from its nameless device, control and status; erasing it
    // keeps placements() and viewOf() from using "" as an element or view name.
    ids.erase("");
    return ids;
}

// Counts the element itself plus every visual descendant, recursively, skipping null children; a
// panel holding two leaf children counts 3.
std::size_t countElements(const xui::UIElement& element) {
    std::size_t count = 1;
    for (std::uint32_t i = 0; i < element.VisualChildrenCount(); ++i) {
        if (const xui::UIElement* child = element.VisualChildAt(i)) count += countElements(*child);
    }
    return count;
}

// The window is created per row by makeWindow() rather than in SetUp, because the table test
// builds and drops a fresh window for each row.
class ViewsInputTest : public ::testing::Test {
public:
    // The window goes before the TrayIcon singleton is destroyed, the same order the table test
    // uses between its rows.
    void TearDown() override {
        window.reset();
        util::singleton<TrayIcon>::destroy_instance();
    }

    // Assigning drops any earlier window; unlike describe(), this does not drain the session, so
    // work queued during loading runs with the first describe().
    void makeWindow() {
        window = testing::MakeLoadedWindow(testing::QuietWindowOptions(sessions));
    }

    // Draining the session after applying makes any queued part of the description finish before
    // the caller measures or checks anything.
    void describe(const SystemTray& tray) {
        window->applyComponentsList(tray);
        world.session->runUntilIdle();
    }

    // Null both when no view has that name and when the view is not a ViewPresenter.
    std::shared_ptr<ViewPresenter> view(const std::string& name) {
        return std::dynamic_pointer_cast<ViewPresenter>(window->viewManager().getView(name));
    }

    // The name of the view whose tree holds `element` ("" when none does).
    std::string viewOf(const std::shared_ptr<xui::FrameworkElement>& element, const std::set<std::string>& names) {
        // Walks up the visual parents and returns the nearest enclosing known view; at each level
        // the main view is tested first, then every name in `names`, so the cost grows with depth
        // times the number of ids.
        for (const xui::UIElement* at = element.get(); at != nullptr; at = at->VisualParentPointer()) {
            if (at == window->mainView().get()) return MainWindow::kDefaultViewId;
            for (const auto& name : names) {
                const auto v = window->viewManager().getView(name);
                if (v && v.get() == at) return name;
            }
        }
        // No ancestor matched: the element is detached or sits under something that is not a named
        // view.
        return "";
    }

    // Every registered element of `ids` with the view it sits in.
    std::map<std::shared_ptr<xui::FrameworkElement>, std::string> placements(const std::set<std::string>& ids) {
        // Ids without a registered element are skipped; two ids registered to the same element
        // collapse into one map entry keyed by the pointer.
        std::map<std::shared_ptr<xui::FrameworkElement>, std::string> all;
        for (const auto& id : ids) {
            if (auto element = window->controlManager().getControl(id)) all[element] = viewOf(element, ids);
        }
        return all;
    }

    // An element that sat in one view sits in the same one later, or in none.
    void expectNothingMoved(const std::map<std::shared_ptr<xui::FrameworkElement>, std::string>& before,
                            const std::set<std::string>& ids) {
        for (const auto& [element, was] : before) {
            const std::string now = viewOf(element, ids);
            // Only a change between two real views counts as a move; an element that left every
            // view or was never placed is not reported here.
            if (!was.empty() && !now.empty()) {
                EXPECT_EQ(now, was) << "an element moved from view " << was;
            }
        }
    }

    // The main view, then every device view and back with Escape.
    void expectUsable(const SystemTray& tray) {
        // Escape is expected to return straight to the main view from each device view, and the
        // window must stay shown after every step.
        window->showWindow(true);
        world.session->runUntilIdle();
        EXPECT_TRUE(window->isShown());
        for (const auto& device : tray.devices()) {
            // Nameless devices and devices that got no view, such as the one named like the main
            // view, are not pushed.
            if (device.device_id().empty() || !window->viewManager().hasView(device.device_id())) continue;
            EXPECT_TRUE(window->viewManager().pushView(device.device_id()));
            world.session->runUntilIdle();
            xui::KeyRoutedEventArgs escape(nullptr, xui::VirtualKey::Escape);
            window->onKeyDown(nullptr, escape);
            EXPECT_EQ(window->viewManager().currentViewName(), MainWindow::kDefaultViewId);
            EXPECT_TRUE(window->isShown());
        }
    }

    // world.session is the loop that describe(), the partial updates and expectUsable() drain with
    // runUntilIdle().
    testing::World world;
    Configuration config;
    // Handed to QuietWindowOptions for every window the fixture makes.
    FakeSessions sessions;
    std::shared_ptr<MainWindow> window;
};

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

TEST_F(ViewsInputTest, MalformedDescriptionsAreLoggedShownOrSkippedAndNeverMoveAnElement) {
    using testing::error;
    using testing::info;
    // Far longer than kMaxMessageTextLength, so the last row can check that texts are cut to
    // exactly that length.
    const std::string longText = repeated('w', 10000);
    // `logged` lines must each appear at least once among the captured lines, but other lines are
    // allowed; `check` runs after the partial update and before expectUsable().
    struct Row {
        std::string name;
        std::string description;
        std::string partial;  // a partial update after the description, or ""
        std::vector<LogLine> logged;
        std::function<void(ViewsInputTest&)> check;
    };
    const std::vector<Row> rows = {
        {"status and control ids shared by two devices",
         "devices { device_id: 'a' display_name: 'A' statuses { id: 's' battery { percentage: 1 } }"
         "          controls { id: 'c' label { text: 'x' } } }"
         "devices { device_id: 'b' display_name: 'B' statuses { id: 's' battery { percentage: 2 } }"
         "          controls { id: 'c' label { text: 'y' } } }",
         "",
         {info("Control removed: s."), info("Control removed: c.")},
         [](ViewsInputTest& t) {
             // Each view keeps an element of its own; the registry has the newest.
             auto panelA = t.view("a")->contentPanel()->Children().GetAt(0);
             // The first child of each view's content panel is the panel of that device's
             // elements; its third child is compared across the two views.
             auto panelB = t.view("b")->contentPanel()->Children().GetAt(0);
             auto a = std::dynamic_pointer_cast<xui::Panel>(panelA);
             auto b = std::dynamic_pointer_cast<xui::Panel>(panelB);
             ASSERT_TRUE(a && b);
             ASSERT_EQ(a->Children().Size(), 3u);
             ASSERT_EQ(b->Children().Size(), 3u);
             // Each view keeps the label it was built with, while the registry under 'c' holds
             // b's, the one described last.
             EXPECT_NE(a->Children().GetAt(2), b->Children().GetAt(2));
             EXPECT_EQ(b->Children().GetAt(2), t.window->controlManager().getControl("c"));
             // Shared status and control ids still give one button per device.
             EXPECT_EQ(t.window->deviceListPanel()->Children().Size(), 2u);
         }},
        {"a control id equal to another device's id",
         "devices { device_id: 'a' display_name: 'A' }"
         "devices { device_id: 'b' display_name: 'B' controls { id: 'a' label { text: 'clash' } } }",
         "",
         {error("Could not update control: a, unable to cast to label.")},
         [](ViewsInputTest& t) {
             // Both devices keep a button; the label stays in b's view.
             ASSERT_EQ(t.window->deviceListPanel()->Children().Size(), 2u);
             // The label 'a' could not take over the id that device a's button holds, so the
             // device list holds only buttons.
             for (const auto& child : t.window->deviceListPanel()->Children()) {
                 EXPECT_TRUE(std::dynamic_pointer_cast<ButtonControl>(child));
             }
         }},
        {"one device id listed twice",
         "devices { device_id: 'a' display_name: 'First' } devices { device_id: 'a' display_name: 'Second' }",
         "",
         {info("Control removed: a.")},
         [](ViewsInputTest& t) {
             // The second 'a' replaces the first in the registry (the "Control removed" line) but
             // each listing still gets a distinct button.
             const auto& buttons = t.window->deviceListPanel()->Children();
             ASSERT_EQ(buttons.Size(), 2u);
             EXPECT_NE(buttons.GetAt(0), buttons.GetAt(1));
         }},
        {"a header control that is also one of the device's controls",
         "devices { device_id: 'a' display_name: 'A' header_control { id: 'h' toggle { on_text: 'On' } }"
         "          controls { id: 'h' toggle { on_text: 'On' } } }",
         "",
         {info("Control removed: h.")},
         [](ViewsInputTest& t) {
             // Only view 'a' is passed as a candidate, so "a" here means the registered 'h' sits
             // inside the device view rather than nowhere.
             const auto registered = t.window->controlManager().getControl("h");
             ASSERT_TRUE(registered);
             EXPECT_EQ(t.viewOf(registered, {"a"}), "a");
         }},
        {"a control and a status without a kind",
         "devices { device_id: 'a' display_name: 'A' statuses { id: 'nostatus' } controls { id: 'nokind' enabled: true } }",
         "statuses { id: 'nostatus' } controls { id: 'nokind' }",
         {error("Control not found: nokind."), error("Could not update control. Control could not be created: nokind."),
          error("Control not found: nostatus."),
          error("Could not update status. Control could not be created: nostatus.")},
         [](ViewsInputTest& t) {
             // Without a kind nothing is made, neither from the description nor from the partial
             // update, and nothing is registered.
             EXPECT_FALSE(t.window->controlManager().getControl("nokind"));
             EXPECT_FALSE(t.window->controlManager().getControl("nostatus"));
         }},
        {"empty ids",
         "devices { device_id: '' display_name: 'Nameless' controls { id: '' label { } } statuses { id: '' text { } } }"
         "devices { device_id: 'a' display_name: 'A' }",
         "controls { id: '' button { } } statuses { id: '' text { } }",
         {info("Cannot add control with no ID!"), info("Cannot get control with no ID!")},
         [](ViewsInputTest& t) { EXPECT_EQ(t.window->deviceListPanel()->Children().Size(), 1u); }},
        {"a list without entries",
         "devices { device_id: 'a' display_name: 'A' controls { id: 'l' list { text: 'Empty' selected_value: 'x' } } }",
         "",
         {info("Created list view: l.")},
         [](ViewsInputTest& t) {
             // A list with no entries hides its button but still gets a view, whose items panel is
             // empty.
             EXPECT_EQ(t.window->controlManager().getControl("l_button")->Visibility(), xui::Visibility::Collapsed);
             ASSERT_TRUE(t.view("l"));
             EXPECT_EQ(std::dynamic_pointer_cast<xui::Panel>(t.view("l")->contentPanel()->Children().GetAt(0))
                           ->Children()
                           .Size(),
                       0u);
         }},
        {"a list whose entries share a value",
         "devices { device_id: 'a' display_name: 'A' controls { id: 'l' list { selected_value: 'v'"
         "  entries { display_text: 'one' value: 'v' } entries { display_text: 'two' value: 'v' } } } }",
         "controls { id: 'l' list { selected_value: 'v'"
         "  entries { display_text: 'one' value: 'v' } entries { display_text: 'three' value: 'v' } } }",
         {info("Updated list item control: " + views::listItemId("l", "v") + ".")},
         [](ViewsInputTest& t) {
             // Two items shown; the registered one (the second) shows the last entry.
             auto items = std::dynamic_pointer_cast<xui::Panel>(t.view("l")->contentPanel()->Children().GetAt(0));
             // Both entries get an item on screen even though they share one item id; only the
             // second is registered, and the partial update changed that one.
             ASSERT_EQ(items->Children().Size(), 2u);
             const auto registered = t.window->controlManager().getControl<ListItem>(views::listItemId("l", "v"));
             EXPECT_EQ(items->Children().GetAt(1), registered);
             EXPECT_EQ(registered->value(), "v");
         }},
        {"a partial update for ids never described",
         "devices { device_id: 'a' display_name: 'A' }",
         "statuses { id: 'ghost' text { text: 'boo' } } controls { id: 'ghost_slider' slider { max: 10 } }"
         "controls { id: 'ghost_list' list { entries { value: 'x' } } }",
         {error("Control not found: ghost."), info("Updated status: ghost."), error("Control not found: ghost_mini."),
          error("Control not found: ghost_slider."), info("Updated control: ghost_slider."),
          info("Updated list button control: ghost_list.")},
         [](ViewsInputTest& t) {
             // Made and registered, placed nowhere.
             for (const char* id : {"ghost", "ghost_mini", "ghost_slider"}) {
                 // A partial update for unknown ids makes and registers the elements (the "not
                 // found" then "Updated" lines), including the status's "_mini" copy, but attaches
                 // them to no parent.
                 const auto element = t.window->controlManager().getControl(id);
                 ASSERT_TRUE(element) << id;
                 EXPECT_EQ(element->Parent(), nullptr) << id;
             }
         }},
        {"a status that moves to a control updated after its old one",
         "devices { device_id: 'a' display_name: 'A'"
         "  controls { id: 'c1' button { text: 'one' } statuses { id: 'st' text { text: 'hi' } } }"
         "  controls { id: 'c2' button { text: 'two' } } }",
         "controls { id: 'c1' button { text: 'one' } }"
         "controls { id: 'c2' button { text: 'two' } statuses { id: 'st' text { text: 'hi' } } }",
         {},
         [](ViewsInputTest& t) {
             // c1 is updated first without the status and lets it go, so c2 can adopt it; no error
             // line is required.
             const auto badge = t.window->controlManager().getControl("st");
             const auto c2 = t.window->controlManager().getControl("c2");
             ASSERT_TRUE(badge && c2);
             EXPECT_TRUE(c2->IsAncestorOf(*badge));
         }},
        {"a status that moves to a control updated before its old one",
         "devices { device_id: 'a' display_name: 'A'"
         "  controls { id: 'c1' button { text: 'one' } statuses { id: 'st' text { text: 'hi' } } }"
         "  controls { id: 'c2' button { text: 'two' } } }",
         "controls { id: 'c2' button { text: 'two' } statuses { id: 'st' text { text: 'hi' } } }"
         "controls { id: 'c1' button { text: 'one' } }",
         {error("Status control already has a parent: st.")},
         [](ViewsInputTest& t) {
             // Not added twice; the old control let it go.
             const auto badge = t.window->controlManager().getControl("st");
             // c2 tries to adopt 'st' while c1 still holds it, which logs the parent error; c1's
             // update then releases it, so the badge ends up under neither.
             const auto c1 = t.window->controlManager().getControl("c1");
             const auto c2 = t.window->controlManager().getControl("c2");
             EXPECT_FALSE(c1->IsAncestorOf(*badge));
             EXPECT_FALSE(c2->IsAncestorOf(*badge));
         }},
        {"a device and a list named like the main view",
         "devices { device_id: 'MAIN_VIEW' display_name: 'Sneaky' }"
         "devices { device_id: 'a' display_name: 'A' controls { id: 'MAIN_VIEW' list { entries { value: 'x' } } } }",
         "controls { id: 'MAIN_VIEW' list { text: 'again' entries { value: 'y' } } }",
         {error("Cannot create list view: MAIN_VIEW, the name belongs to the main view.")},
         [](ViewsInputTest& t) {
             // Neither the device nor the list named like the main view replaced the view
             // registered under kDefaultViewId.
             EXPECT_EQ(t.window->viewManager().getView(MainWindow::kDefaultViewId), t.window->mainView());
             // The device leaves: the main view stays.
             t.describe(ParseText<SystemTray>("devices { device_id: 'a' display_name: 'A' }"));
             // Removing the clashing list and device with a new description leaves the main view
             // registered.
             EXPECT_EQ(t.window->viewManager().getView(MainWindow::kDefaultViewId), t.window->mainView());
             // And it is what the window shows when it opens.
             t.window->showWindow(true);
             // On opening, the main view is the one mounted directly in the content grid.
             EXPECT_EQ(t.window->mainView()->VisualParentPointer(), t.window->contentGrid().get());
         }},
        {"texts and an id of 10,000 characters",
         "devices { device_id: 'a' display_name: '" + longText + "'"
             "  header_control { id: 'h' toggle { text: '" + longText + "' on_text: '" + longText + "' value: true } }"
             "  statuses { id: 't' text { text: '" + longText + "' } }"
             "  controls { id: '" + longText + "' label { text: '" + longText + "' } }"
             "  controls { id: 'l' list { text: '" + longText + "' selected_value: 'v'"
             "    entries { display_text: '" + longText + "' value: 'v' } } } }",
         "",
         {},
         [](ViewsInputTest& t) {
             // The device button's text is cut to kMaxMessageTextLength.
             const auto button = t.window->controlManager().getControl<ButtonControl>("a");
             ASSERT_TRUE(button);
             EXPECT_EQ(button->Text().size(), kMaxMessageTextLength);
             // The lambda captures nothing, so the 10,000-character id is built again; the label
             // is registered under the full id while its text is cut.
             const auto label = t.window->controlManager().getControl<LabelControl>(std::string(10000, 'w'));
             ASSERT_TRUE(label);
             EXPECT_EQ(label->Label().size(), kMaxMessageTextLength);
         }},
    };

    // Each row builds its own window and log and tears them down at its end, because the fixture's
    // TearDown runs only once per test.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        makeWindow();
        const SystemTray tray = ParseText<SystemTray>(row.description);
        const std::set<std::string> ids = idsOf(tray);
        // Created before the first describe(), so lines from all three descriptions and from the
        // partial update are captured.
        LogCapture log;
        describe(tray);
        const auto first = placements(ids);
        // The baseline counts are taken after the second description, so the third is compared
        // with a repeat of itself.
        describe(tray);
        const std::size_t registered = window->controlManager().size();
        const std::size_t elements = countElements(*window->mainView());
        describe(tray);
        EXPECT_EQ(window->controlManager().size(), registered) << "a repeat grows the registry";
        EXPECT_EQ(countElements(*window->mainView()), elements) << "a repeat grows the main view";
        // Compares placements after the first description with those after the third.
        expectNothingMoved(first, ids);

        const auto second = placements(ids);
        // runUntilIdle() runs whether or not the row has a partial update.
        if (!row.partial.empty()) window->applyPartialUpdate(ParseText<SystemTray_Updates>(row.partial));
        world.session->runUntilIdle();
        expectNothingMoved(second, ids);

        for (const LogLine& line : row.logged) EXPECT_TRUE(log.contains(line)) << line;
        // "Nothing throws" is checked through the log: any line containing "Unhandled exception"
        // fails the row.
        for (const LogLine& line : log.lines()) {
            EXPECT_EQ(line.text.find("Unhandled exception"), std::string::npos) << line;
        }
        if (row.check) row.check(*this);
        expectUsable(tray);
        // Same order as TearDown; the next row's makeWindow() starts from a window-less,
        // singleton-less state.
        window.reset();
        util::singleton<TrayIcon>::destroy_instance();
    }
}

// A long run of descriptions that change between the same shapes leaves the
// registry and the trees where one leaves them.
TEST_F(ViewsInputTest, AThousandDescriptionsLeaveTheElementCountWhereOneLeavesIt) {
    makeWindow();
    const auto full = ParseText<SystemTray>(
        "devices { device_id: 'm' display_name: 'Mouse'"
        "  header_control { id: 'p' toggle { value: true on_text: 'On' off_text: 'Off' } }"
        "  statuses { id: 'b' battery { percentage: 40 } } statuses { id: 'r' report_rate { report_rate: 1000 } }"
        "  controls { id: 's' enabled: true slider { max: 100 max_limit: 100 value: 3 }"
        "             statuses { id: 'si' icon { text: 'x' } } }"
        "  controls { id: 'l' list { selected_value: 'a' entries { value: 'a' } entries { value: 'b' } } } }"
        "devices { device_id: 'k' display_name: 'Keyboard' statuses { id: 'c' connection { } } }");
    // The changed copy adds a third list entry 'c' and moves the battery from 40 to 80, so
    // alternating grows and shrinks the list's items.
    auto changed = full;
    changed.mutable_devices(0)->mutable_controls(1)->mutable_list()->add_entries()->set_value("c");
    changed.mutable_devices(0)->mutable_statuses(0)->mutable_battery()->set_percentage(80);

    // Both shapes are applied once before the baseline, and the baseline is taken in the 'full'
    // state.
    describe(full);
    describe(changed);
    describe(full);
    const std::size_t registered = window->controlManager().size();
    // Sums the main view and the views of devices 'm' and 'k' and of list 'l'; each must still
    // exist or the dereference fails.
    const auto trees = [&] {
        std::size_t count = countElements(*window->mainView());
        for (const char* name : {"m", "k", "l"}) count += countElements(*window->viewManager().getView(name));
        return count;
    };
    const std::size_t elements = trees();
    // Even i applies 'changed' and odd i 'full'; the last iteration, i = 999, is odd, so the loop
    // ends in the same 'full' state as the baseline.
    for (int i = 0; i < 1000; ++i) describe(i % 2 == 0 ? changed : full);
    EXPECT_EQ(window->controlManager().size(), registered);
    EXPECT_EQ(trees(), elements);
    // Still one button per device after 1000 descriptions.
    EXPECT_EQ(window->deviceListPanel()->Children().Size(), 2u);
}

// A list of 10,000 entries is built, shown and laid out like any other, and
// the window goes back from it.
TEST_F(ViewsInputTest, AListOfTenThousandEntriesOpensAndGoesBack) {
    makeWindow();
    std::string text = "devices { device_id: 'd' display_name: 'D' controls { id: 'big' list { text: 'Big' ";
    // Selects the last of the 10,000 entries, so the check below covers the far end of the list.
    text += "selected_value: '9999' ";
    for (int i = 0; i < 10000; ++i) {
        text += "entries { display_text: 'Entry " + std::to_string(i) + "' value: '" + std::to_string(i) + "' } ";
    }
    text += "} } }";
    describe(ParseText<SystemTray>(text));
    window->showWindow(true);
    // Each push is drained before the next, so the list view opens from the device view.
    ASSERT_TRUE(window->viewManager().pushView("d"));
    world.session->runUntilIdle();
    ASSERT_TRUE(window->viewManager().pushView("big"));
    world.session->runUntilIdle();
    EXPECT_EQ(window->viewManager().currentViewName(), "big");
    const auto last = window->controlManager().getControl<ListItem>(views::listItemId("big", "9999"));
    ASSERT_TRUE(last);
    // Opacity 1 on the selection mark is how the selected entry shows.
    EXPECT_EQ(last->selectionMark()->Opacity(), 1.0);
    // GoBack returns one level, to device view 'd', unlike Escape in expectUsable(), which goes to
    // the main view.
    xui::KeyRoutedEventArgs back(nullptr, xui::VirtualKey::GoBack);
    window->onKeyDown(nullptr, back);
    world.session->runUntilIdle();
    EXPECT_EQ(window->viewManager().currentViewName(), "d");
    EXPECT_TRUE(window->isShown());
}

}  // namespace
}  // namespace quor::system_tray
