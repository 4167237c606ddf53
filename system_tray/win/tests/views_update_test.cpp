// Partial updates against a built window: what each kind of update logs and
// changes, the device button's "_mini" copies, list views rebuilt once when
// their items no longer match, elements of the wrong type, a device view that
// does not exist, and the page a device without controls opens.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/battery_status.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/icon_button_control.h"
#include "quor/system_tray/controls/label_control.h"
#include "quor/system_tray/controls/list_item.h"
#include "quor/system_tray/controls/list_item_render.h"
#include "quor/system_tray/controls/text_status.h"
#include "quor/system_tray/controls/view_presenter.h"
#include "quor/system_tray/controls/toggle_control.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/main_window_views.h"
#include "quor/system_tray/tray_icon.h"
#include "utils/string.h"
#include "main_window_test_support.h"
#include "window_test_support.h"
#include "xui/headless.h"
#include "xui/panels.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::SystemTray;
using protocol::system_tray::SystemTray_Device;
using protocol::system_tray::SystemTray_Updates;
using testing::Configuration;
using testing::ParseText;
using testing::FakeSessions;
using testing::FeatureFlags;
using testing::Launch;
using testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A mouse headed by a toggle, with a battery, a disabled label, a separator,
// a list and a button with a badge of its own; a pad without controls.
constexpr const char* kDescription = R"(
  devices {
    device_id: 'mouse' display_name: 'Mouse'
    header_control { id: 'power' toggle { value: true on_text: 'On' off_text: 'Off' } }
    statuses { id: 'bat' battery { percentage: 40 } }
    controls { id: 'lbl' label { text: 'Hello' } }
    controls { id: 'sep' separator { } }
    controls { id: 'mode' enabled: true list { text: 'Mode' selected_value: 'b'
               entries { display_text: 'A' value: 'a' } entries { display_text: 'B' value: 'b' } } }
    controls { id: 'btn' enabled: true button { text: 'Go' } statuses { id: 'btn_st' text { text: 'new' } } }
  }
  devices { device_id: 'pad' display_name: 'Pad' statuses { id: 'pad_link' connection { } } })";

// Each test builds its window through makeWindow with kDescription applied; window is declared
// after world, config and sessions, so it is destroyed before them.
class ViewsUpdateTest : public ::testing::Test {
public:
    void TearDown() override {
        // The window is dropped before the TrayIcon singleton is destroyed.
        window.reset();
        util::singleton<TrayIcon>::destroy_instance();
    }

    void makeWindow() {
        // Each test, and each loop iteration, starts from a freshly built window with kDescription
        // applied and the session idle; loops reset window before calling this again.
        window = testing::MakeLoadedWindow(testing::QuietWindowOptions(sessions));
        window->applyComponentsList(ParseText<SystemTray>(kDescription));
        world.session->runUntilIdle();
    }

    // Reduces captured log lines to their text so they can be compared with plain strings.
    std::vector<std::string> texts(const std::vector<testing::LogLine>& lines) {
        std::vector<std::string> all;
        for (const auto& line : lines) all.push_back(line.text);
        return all;
    }

    std::shared_ptr<xui::Panel> listItems() {
        // Null when the mode view is missing or not a ViewPresenter.
        auto view = std::dynamic_pointer_cast<ViewPresenter>(window->viewManager().getView("mode"));
        // The content panel must hold exactly one child, the panel of items; otherwise null.
        if (!view || view->contentPanel()->Children().Size() != 1) return nullptr;
        return std::dynamic_pointer_cast<xui::Panel>(view->contentPanel()->Children().GetAt(0));
    }

    template <class T>
    std::shared_ptr<T> get(const std::string& id) {
        // Typed lookup in the window's control registry by id.
        return window->controlManager().getControl<T>(id);
    }

    // Headless session: runs queued work, delivers clicks and records launches in stubs.
    testing::World world;
    Configuration config;
    FakeSessions sessions;
    // Reset in TearDown and between loop iterations.
    std::shared_ptr<MainWindow> window;
};

// Id of the item for value in the list mode, the same id the window registers.
std::string itemId(const char* value) { return views::listItemId("mode", value); }

std::string textOf(const std::shared_ptr<TextStatus>& status) {
    return status ? utils::string::utf16ToUtf8(status->textElement()->Text()) : "<none>";
}

TEST_F(ViewsUpdateTest, EachPartialUpdateLogsItsStepsAndChangesOnlyWhatItNames) {
    struct Row {
        std::string name;
        // Runs after makeWindow and before log capture starts, so its own actions are not logged.
        std::function<void(ViewsUpdateTest&)> prepare;  // before the update, or empty
        // Text of a SystemTray_Updates message applied once.
        std::string partial;
        std::vector<std::string> inOrder;  // these lines, in this order (others may come between)
        std::vector<std::string> absent;   // none of these lines
        std::function<void(ViewsUpdateTest&)> check;
    };
    // Each row runs on its own fresh window; the log lines it expects are the window's own
    // messages.
    const std::vector<Row> rows = {
        {"a status reaches its badge and the device button's copy", {},
         "statuses { id: 'bat' battery { percentage: 80 } }",
         {"Updating status: bat.", "Updated status: bat.", "Updating status: bat_mini.", "Updated status: bat_mini."},
         {"Control not found: bat.", "Control not found: bat_mini."},
         [](ViewsUpdateTest& t) {
             // The value reaches both the status and its copy on the device button.
             EXPECT_EQ(t.get<BatteryStatus>("bat")->Value(), 80.0);
             EXPECT_EQ(t.get<BatteryStatus>("bat_mini")->Value(), 80.0);
         }},
        {"a header toggle keeps the device button's text badge current", {},
         "controls { id: 'power' toggle { value: false on_text: 'On' off_text: 'Off' } }",
         {"Updating control: power.", "Updated control: power.", "Updating status: power_mini.",
          "Updated status: power_mini."},
         {},
         [](ViewsUpdateTest& t) {
             // With value false the copy shows the toggle's off_text.
             EXPECT_EQ(textOf(t.get<TextStatus>("power_mini")), "Off");
             // The copy the button shows is the registered one.
             const auto button = t.get<ButtonControl>("mouse");
             // The copy shown on the button is the same element the registry holds under
             // power_mini.
             EXPECT_TRUE(button->IsAncestorOf(*t.get<TextStatus>("power_mini")));
         }},
        {"a separator applies nothing", {}, "controls { id: 'sep' separator { } }",
         {"Updating control: sep.", "Updated control: sep."}, {"Control not found: sep."}, {}},
        {"a control without a kind, already registered, applies nothing", {}, "controls { id: 'lbl' }",
         {"Updating control: lbl.", "Updated control: lbl."}, {"Could not update control: lbl, unable to cast to label."},
         [](ViewsUpdateTest& t) {
             // An update with no kind leaves the label's text as described.
             EXPECT_EQ(utils::string::utf16ToUtf8(t.get<LabelControl>("lbl")->Label()), "Hello");
         }},
        {"a label's enabled flag changes nothing", {}, "controls { id: 'lbl' enabled: false label { text: 'Bye' } }",
         {"Updating control: lbl.", "Updated control: lbl."}, {},
         [](ViewsUpdateTest& t) {
             const auto label = t.get<LabelControl>("lbl");
             EXPECT_EQ(utils::string::utf16ToUtf8(label->Label()), "Bye");
             // The label still reports enabled though the update asked for false.
             EXPECT_TRUE(label->IsEnabled());
         }},
        {"a button's badges are rebuilt from the update", {},
         "controls { id: 'btn' enabled: false button { text: 'Stop' } statuses { id: 'btn_st2' text { text: 'x' } } }",
         {"Updating control: btn.", "Control not found: btn_st2.", "Updated status: btn_st2.", "Updated control: btn."},
         {},
         [](ViewsUpdateTest& t) {
             const auto button = t.get<ButtonControl>("btn");
             EXPECT_EQ(button->Text(), u"Stop");
             EXPECT_TRUE(button->IsAncestorOf(*t.get<TextStatus>("btn_st2")));
             // The old badge btn_st no longer sits under the button, so the badge set is replaced
             // by the update's.
             EXPECT_FALSE(button->IsAncestorOf(*t.get<TextStatus>("btn_st")));
         }},
        {"an element of another type is logged and left alone", {},
         "controls { id: 'lbl' button { text: 'x' } } statuses { id: 'bat' text { text: 'x' } }",
         {"Updating status: bat.", "Could not update status control: bat, unable to cast to text status.",
          "Updating control: lbl.", "Could not update control: lbl, unable to cast to button."},
         {"Updated control: lbl.", "Updated status: bat."},
         [](ViewsUpdateTest& t) { EXPECT_EQ(t.get<BatteryStatus>("bat")->Value(), 40.0); }},
        {"a status without a kind is found and left unchanged", {}, "statuses { id: 'bat' }",
         {"Updating status: bat.", "Updated status: bat."}, {},
         [](ViewsUpdateTest& t) { EXPECT_EQ(t.get<BatteryStatus>("bat")->Value(), 40.0); }},
        {"a list with as many entries updates its items in place", {},
         "controls { id: 'mode' list { text: 'Mode 2' selected_value: 'a'"
         "  entries { display_text: 'A2' value: 'a' } entries { display_text: 'B2' value: 'b' } } }",
         {"Updating list button control: mode.", "Updating list view: mode.", "Updated list header control: mode_header.",
          "Updated list item control: " + itemId("a") + ".", "Updated list item control: " + itemId("b") + ".",
          "Updated list button control: mode."},
         {"Creating list view: mode."},
         [](ViewsUpdateTest& t) {
             EXPECT_EQ(utils::string::utf16ToUtf8(t.get<LabelControl>("mode_header")->Label()), "Mode 2");
             // Selection moves to a: its mark becomes fully opaque and b's clear.
             EXPECT_EQ(t.get<ListItem>(itemId("a"))->selectionMark()->Opacity(), 1.0);
             EXPECT_EQ(t.get<ListItem>(itemId("b"))->selectionMark()->Opacity(), 0.0);
             // The list's button takes the new list text.
             EXPECT_EQ(t.get<ButtonControl>("mode_button")->Text(), u"Mode 2");
         }},
        {"a list with one value changed is rebuilt once", {},
         "controls { id: 'mode' list { selected_value: 'b' entries { value: 'a' } entries { value: 'c' } } }",
         {"Updating list view: mode.", "Control not found: " + itemId("c") + ".", "Creating list view: mode.",
          "Created list view: mode.", "Updating list view: mode.", "Updated list item control: " + itemId("c") + "."},
         {},
         [](ViewsUpdateTest& t) {
             const auto items = t.listItems();
             ASSERT_TRUE(items);
             ASSERT_EQ(items->Children().Size(), 2u);
             // The rebuilt panel holds two items, with c second.
             EXPECT_EQ(items->Children().GetAt(1), t.get<ListItem>(itemId("c")));
         }},
        {"a selected value that matches no entry marks nothing", {},
         "controls { id: 'mode' list { selected_value: 'zzz' entries { value: 'a' } entries { value: 'b' } } }",
         {"Updated list button control: mode."}, {},
         [](ViewsUpdateTest& t) {
             for (const char* v : {"a", "b"}) EXPECT_EQ(t.get<ListItem>(itemId(v))->selectionMark()->Opacity(), 0.0);
             // With no entry selected the list's button shows no badge.
             EXPECT_EQ(t.get<ButtonControl>("mode_button")->statusesPanel()->Children().Size(), 0u);
         }},
        {"a header of the wrong type stops the list update without a rebuild",
         [](ViewsUpdateTest& t) { t.window->controlManager().addControl("mode_header", ButtonControl::Create()); },
         "controls { id: 'mode' list { entries { value: 'a' } entries { value: 'b' } } }",
         {"Could not update list view header control: mode_header, unable to cast to label.",
          "Updated list button control: mode."},
         {"Creating list view: mode.", "Updated list item control: " + itemId("a") + "."}, {}},
        {"an item of the wrong type leads to one rebuild",
         [](ViewsUpdateTest& t) { t.window->controlManager().addControl(itemId("a"), LabelControl::Create()); },
         "controls { id: 'mode' list { entries { value: 'a' } entries { value: 'b' } } }",
         {"Could not update list item control: " + itemId("a") + ", unable to cast to list item.",
          "Creating list view: mode.", "Updated list item control: " + itemId("b") + "."},
         {},
         [](ViewsUpdateTest& t) { EXPECT_TRUE(t.get<ListItem>(itemId("a"))); }},
        {"a missing header leads to one rebuild",
         [](ViewsUpdateTest& t) { t.window->controlManager().removeControl("mode_header"); },
         "controls { id: 'mode' list { entries { value: 'a' } entries { value: 'b' } } }",
         {"Control not found: mode_header.", "Creating list view: mode.", "Updated list header control: mode_header."},
         {},
         {}},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh window per row, so one row's update cannot affect another.
        makeWindow();
        if (row.prepare) row.prepare(*this);
        // Capture starts after makeWindow and prepare, so the initial build's lines, its list
        // creation included, are excluded.
        LogCapture log;
        window->applyPartialUpdate(ParseText<SystemTray_Updates>(row.partial));
        const auto lines = texts(log.lines());
        // Expected lines must appear in order; other lines may come between.
        EXPECT_TRUE(testing::InOrder(lines, row.inOrder)) << ::testing::PrintToString(lines);
        for (const auto& line : row.absent) EXPECT_THAT(lines, ::testing::Not(::testing::Contains(line)));
        int rebuilds = 0;
        for (const auto& line : lines) rebuilds += line == "Creating list view: mode." ? 1 : 0;
        // Holds for every row, whichever path the update takes.
        EXPECT_LE(rebuilds, 1) << "a list view is rebuilt at most once per update";
        if (row.check) row.check(*this);
        // Released before the next row builds its own window.
        window.reset();
    }
}

TEST_F(ViewsUpdateTest, ADeviceWhoseViewIsMissingUpdatesNothing) {
    makeWindow();
    // Only lines from the calling thread are captured, so the exact list below is not disturbed by
    // other threads.
    LogCapture log{LogCapture::Threads::CallerOnly};
    window->updateDeviceView(ParseText<SystemTray_Device>(
        "device_id: 'ghost' controls { id: 'lbl' label { text: 'changed' } } statuses { id: 'bat' battery { } }"));
    // After the view lookup fails nothing further is logged.
    EXPECT_EQ(texts(log.lines()), (std::vector<std::string>{"Updating device view: ghost.", "Device view not found: ghost."}));
    // The mouse's label, with the same id, is unchanged.
    EXPECT_EQ(utils::string::utf16ToUtf8(get<LabelControl>("lbl")->Label()), "Hello");
}

TEST_F(ViewsUpdateTest, ADeviceWithoutControlsOpensItsPageOnlyWithTheFlag) {
    // The same steps run with the flag off, then on, each on its own window.
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        // Set before makeWindow so the window is built under it.
        FeatureFlags flags({{"sys_tray_more_settings_enabled", flag}});
        makeWindow();
        // Launches from building and showing are cleared so only the click's launch is checked.
        world.stubs.clear();
        window->showWindow(true);
        world.session->runUntilIdle();
        const auto pad = get<ButtonControl>("pad");
        ASSERT_TRUE(pad);
        EXPECT_NE(pad->icon()->Visibility(), xui::Visibility::Visible) << "no chevron without controls";
        // Clicks the middle of the device button's inner button.
        world.session->click(*window, xui::headless::CenterOf(*pad->button()));
        world.session->runUntilIdle();
        // Either way the window stays on its default view.
        EXPECT_EQ(window->viewManager().currentViewName(), MainWindow::kDefaultViewId);
        if (flag) {
            // The sender's one "--page pad" reaches the program as "--page" and the page.
            EXPECT_THAT(world.stubs.settle(1), ElementsAre(Launch{"qpylon.exe", {"--notray", "--page", "pad"}}));
        } else {
            // Without the flag, no launch.
            EXPECT_THAT(world.stubs.settle(0), IsEmpty());
        }
        window.reset();
    }
}

TEST_F(ViewsUpdateTest, TheMouseBackButtonGoesBackWithoutHiding) {
    makeWindow();
    window->showWindow(true);
    ASSERT_TRUE(window->viewManager().pushView("mouse"));
    // Capture starts after the first push so only the push of mode is checked.
    LogCapture log;
    ASSERT_TRUE(window->viewManager().pushView("mode"));
    world.session->runUntilIdle();
    // The new view's size reaches the window through the content grid.
    EXPECT_TRUE(testing::InOrder(texts(log.lines()), {"Set new view: mode.", "Content size changed.",
                                                      "Resizing window to content."}))
        << ::testing::PrintToString(texts(log.lines()));
    // One point inside the content grid is used for every click.
    const auto at = xui::headless::CenterOf(*window->contentGrid());
    // A mouse back-button click pops one view.
    world.session->click(*window, at, xui::PointerButton::XButton1);
    world.session->runUntilIdle();
    EXPECT_EQ(window->viewManager().currentViewName(), "mouse");
    world.session->click(*window, at, xui::PointerButton::XButton1);
    // The first click returns to the main view; the second, with nothing to pop, must not hide.
    world.session->click(*window, at, xui::PointerButton::XButton1);
    world.session->runUntilIdle();
    EXPECT_EQ(window->viewManager().currentViewName(), MainWindow::kDefaultViewId);
    EXPECT_TRUE(window->isShown());
}

// The back button of a sub view is the first element of its header grid.
TEST_F(ViewsUpdateTest, EachSubViewsBackButtonReturnsOneViewAndNeverHides) {
    makeWindow();
    window->showWindow(true);
    // Into the list through real clicks: the device button, then the list button.
    world.session->runUntilIdle();
    // Reaches the device view through a real click on the device button.
    world.session->click(*window, xui::headless::CenterOf(*get<ButtonControl>("mouse")->button()));
    world.session->runUntilIdle();
    ASSERT_EQ(window->viewManager().currentViewName(), "mouse");
    // Then the list view through its button.
    world.session->click(*window, xui::headless::CenterOf(*get<ButtonControl>("mode_button")->button()));
    world.session->runUntilIdle();
    ASSERT_EQ(window->viewManager().currentViewName(), "mode");

    const auto back = [&](const std::string& name) {
        // The header panel's first child is the grid whose first child is the back button.
        auto view = std::dynamic_pointer_cast<ViewPresenter>(window->viewManager().getView(name));
        auto grid = std::dynamic_pointer_cast<xui::Grid>(view->headerPanel()->Children().GetAt(0));
        auto button = std::dynamic_pointer_cast<IconButtonControl>(grid->Children().GetAt(0));
        EXPECT_EQ(button->Width(), 30.0);
        EXPECT_EQ(button->Margin().Left, 5.0);
        // Clicks the back button's inner button, as a user would.
        world.session->click(*window, xui::headless::CenterOf(*button->button()));
        world.session->runUntilIdle();
    };
    back("mode");
    EXPECT_EQ(window->viewManager().currentViewName(), "mouse");
    back("mouse");
    EXPECT_EQ(window->viewManager().currentViewName(), MainWindow::kDefaultViewId);
    // Back at the main view the history is empty.
    EXPECT_TRUE(window->viewManager().viewStack().empty());
    EXPECT_TRUE(window->isShown());
    // The main view is placed back into the content grid.
    EXPECT_EQ(window->mainView()->VisualParentPointer(), window->contentGrid().get());
}

}  // namespace
// The agent's header control shares its row with the back chevron: its text
// starts clear of the chevron, and the chevron still takes the click.
TEST_F(ViewsUpdateTest, TheHeaderControlKeepsClearOfTheBackChevron) {
    makeWindow();
    window->showWindow(true);
    world.session->runUntilIdle();
    // Opens the device view with a real click so layout has run.
    world.session->click(*window, xui::headless::CenterOf(*get<ButtonControl>("mouse")->button()));
    world.session->runUntilIdle();
    ASSERT_EQ(window->viewManager().currentViewName(), "mouse");

    auto view = std::dynamic_pointer_cast<ViewPresenter>(window->viewManager().getView("mouse"));
    auto grid = std::dynamic_pointer_cast<xui::Grid>(view->headerPanel()->Children().GetAt(0));
    // The back chevron is the first child of the header grid, as in the test above.
    auto back = std::dynamic_pointer_cast<IconButtonControl>(grid->Children().GetAt(0));
    auto toggle = get<ToggleControl>("power");
    ASSERT_TRUE(back && toggle);
    const xui::Rect chevron = back->BoundsInRoot();
    const xui::Rect text = toggle->textElement()->BoundsInRoot();
    // The text must start at or right of the chevron's right edge.
    EXPECT_GE(text.X, chevron.X + chevron.Width) << "the header's text lies under the back chevron";
    // Kept clear on the right as well, so the switch stays inside the window.
    const xui::Rect header = toggle->BoundsInRoot();
    EXPECT_LE(header.X + header.Width, 350.0 - 24.0);

    // The chevron still takes the click and returns to the main view.
    world.session->click(*window, xui::headless::CenterOf(*back->button()));
    world.session->runUntilIdle();
    EXPECT_EQ(window->viewManager().currentViewName(), MainWindow::kDefaultViewId);
}

}  // namespace quor::system_tray
