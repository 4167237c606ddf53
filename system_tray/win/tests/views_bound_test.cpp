// What the agent cannot do to the window's memory, however long it sends:
// partial updates for ids that no description names make at most
// MainWindow::kMaxUnnamedElements elements (the described controls go on
// updating, the drops are counted in one warning line, and a description
// that names such an element later places it); a list rebuilt with new
// values again and again keeps only its current items; and a huge
// description followed by a small one leaves nothing of the huge one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "quor/common_protocol/message.pb.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/battery_status.h"
#include "quor/system_tray/controls/label_control.h"
#include "quor/system_tray/controls/toggle_control.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/main_window_views.h"
#include "quor/system_tray/tray_icon.h"
#include "main_window_test_support.h"
#include "utils/string.h"
#include "window_test_support.h"
#include "xui/headless.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::SystemTray;
using protocol::system_tray::SystemTray_Updates;
using testing::Configuration;
using testing::FakeSessions;
using testing::LogCapture;
using testing::ParseText;

// A device with a header toggle, a battery, a label, a list and a slider with
// a badge of its own; every id starts with `id`.
std::string deviceText(const std::string& id) {
    return "devices { device_id: '" + id + "' display_name: '" + id + "'" +  //
           " header_control { id: '" + id + "/power' toggle { value: true on_text: 'On' off_text: 'Off' } }" +
           " statuses { id: '" + id + "/bat' battery { percentage: 40 } }" +  //
           " controls { id: '" + id + "/lbl' label { text: 'Hello' } }" +
           " controls { id: '" + id + "/mode' list { text: 'Mode' selected_value: 'b'" +
           "   entries { display_text: 'A' value: 'a' } entries { display_text: 'B' value: 'b' } } }" +
           " controls { id: '" + id + "/dpi' slider { min: 0 max: 100 value: 5 } statuses { id: '" + id +
           "/dpi_st' text { text: 'x' } } } }";
}

class ViewsBoundTest : public ::testing::Test {
public:
    void TearDown() override {
        window.reset();
        util::singleton<TrayIcon>::destroy_instance();
    }

    std::shared_ptr<MainWindow> newWindow() {
        auto made = testing::MakeLoadedWindow(testing::QuietWindowOptions(sessions));
        world.session->runUntilIdle();
        return made;
    }

    void describe(const std::string& text) {
        window->applyComponentsList(ParseText<SystemTray>(text));
        world.session->runUntilIdle();
    }

    void update(const std::string& text) { window->applyPartialUpdate(ParseText<SystemTray_Updates>(text)); }

    std::shared_ptr<xui::FrameworkElement> element(const std::string& id) {
        return window->controlManager().getControl(id);
    }

    std::vector<std::string> warnings(const LogCapture& log) {
        std::vector<std::string> found;
        for (const auto& line : log.lines()) {
            if (line.level == spdlog::level::warn) found.push_back(line.text);
        }
        return found;
    }

    testing::World world;
    Configuration config;
    FakeSessions sessions;
    std::shared_ptr<MainWindow> window;
};

TEST_F(ViewsBoundTest, UnnamedIdsMakeAtMostTheBoundAndDescribedOnesStillUpdate) {
    const std::string described = deviceText("mouse") + " devices { device_id: 'pad' controls { id: 'later' } }";
    LogCapture log{LogCapture::Threads::CallerOnly};
    window = newWindow();
    describe(described);
    const std::size_t registered = window->controlManager().size();

    // Each update asks for three elements: a status, its device-button copy
    // and a slider, all under fresh ids.
    constexpr int kUpdates = 700;
    for (int i = 0; i < kUpdates; ++i) {
        const std::string n = std::to_string(i);
        update("statuses { id: 'st-" + n + "' text { text: 'x' } } controls { id: 'fresh-" + n +
               "' slider { min: 0 max: 10 value: 1 } }");
    }
    EXPECT_EQ(window->controlManager().unnamedCount(), MainWindow::kMaxUnnamedElements);
    EXPECT_EQ(window->controlManager().size(), registered + MainWindow::kMaxUnnamedElements);
    const std::weak_ptr<xui::FrameworkElement> firstStray = element("fresh-0");
    const std::shared_ptr<xui::FrameworkElement> placedLater = element("fresh-1");
    ASSERT_FALSE(firstStray.expired());
    ASSERT_TRUE(placedLater);
    EXPECT_FALSE(element("fresh-" + std::to_string(kUpdates - 1))) << "made past the bound";
    // A list that alone would pass the bound is not made either.
    update("controls { id: 'stray-list' list { entries { value: 'a' } entries { value: 'b' } } }");
    EXPECT_FALSE(window->viewManager().hasView("stray-list"));
    EXPECT_TRUE(warnings(log).empty()) << "the drops are told once, with the next description";

    // Past the bound what the description names updates as before, also an
    // element that a partial update makes for it first.
    update("controls { id: 'mouse/lbl' label { text: 'Still' } } statuses { id: 'mouse/bat' battery { percentage: 55 } }"
           " controls { id: 'later' toggle { value: true } }");
    EXPECT_EQ(utils::string::utf16ToUtf8(window->controlManager().getControl<LabelControl>("mouse/lbl")->Label()),
              "Still");
    EXPECT_EQ(window->controlManager().getControl<BatteryStatus>("mouse/bat")->Value(), 55.0);
    EXPECT_EQ(window->controlManager().getControl<BatteryStatus>("mouse/bat_mini")->Value(), 55.0);
    EXPECT_TRUE(window->controlManager().getControl<ToggleControl>("later"));
    EXPECT_EQ(window->controlManager().unnamedCount(), MainWindow::kMaxUnnamedElements);

    // The next description places what it names (a new device's view takes
    // the element a partial update made), and what it does not name goes.
    log.clear();
    describe(described + " devices { device_id: 'stylus' controls { id: 'fresh-1' slider { max: 10 } } }");
    // Besides the updates past the bound: the stray list, and the device
    // button's text copy of the toggle 'later' (an id nothing names).
    const std::size_t dropped = 3 * kUpdates - MainWindow::kMaxUnnamedElements + 2;
    EXPECT_THAT(warnings(log),
                ::testing::ElementsAre("Dropped " + std::to_string(dropped) +
                                       " partial updates that would have made elements for ids the description does "
                                       "not name (at most 1000 such elements are kept)."));
    EXPECT_EQ(element("fresh-1"), placedLater);
    EXPECT_NE(placedLater->Parent(), nullptr);
    EXPECT_TRUE(firstStray.expired()) << "an element no description named outlived the next one";
    EXPECT_FALSE(element("st-0"));
    EXPECT_FALSE(element("st-0_mini"));
    EXPECT_EQ(window->controlManager().unnamedCount(), 0u);
    // 'later', the new device's button and the element it took.
    EXPECT_EQ(window->controlManager().size(), registered + 3);

    // A fresh budget, and no line for a description under which nothing was
    // dropped.
    update("controls { id: 'fresh-again' button { text: 'x' } }");
    EXPECT_TRUE(element("fresh-again"));
    log.clear();
    describe(described);
    EXPECT_TRUE(warnings(log).empty());
}

TEST_F(ViewsBoundTest, AnAgentThatNeverDescribesIsBoundedToo) {
    window = newWindow();
    for (int i = 0; i < 1200; ++i) update("controls { id: 'c" + std::to_string(i) + "' label { text: 'x' } }");
    EXPECT_EQ(window->controlManager().unnamedCount(), MainWindow::kMaxUnnamedElements);
    EXPECT_TRUE(element("c999"));
    EXPECT_FALSE(element("c1000"));
}

TEST_F(ViewsBoundTest, AListRebuiltWithNewValuesKeepsOnlyItsCurrentItems) {
    window = newWindow();
    describe(deviceText("mouse"));
    window->showWindow(true);
    window->viewManager().pushView("mouse");
    window->viewManager().pushView("mouse/mode");
    world.session->runUntilIdle();
    const std::size_t registered = window->controlManager().size();
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        update("controls { id: 'mouse/mode' list { text: 'Mode' selected_value: 'x" + n + "' entries { value: 'x" + n +
               "' } entries { value: 'y" + n + "' } } }");
        world.session->runUntilIdle();
        ASSERT_EQ(window->controlManager().size(), registered) << "after rebuild " << i;
    }
    EXPECT_FALSE(element(views::listItemId("mouse/mode", "a")));
    EXPECT_FALSE(element(views::listItemId("mouse/mode", "x198")));
    const auto shown = element(views::listItemId("mouse/mode", "y199"));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(window->Content()->IsAncestorOf(*shown)) << "the list on screen shows the last entries";
}

TEST_F(ViewsBoundTest, AHugeDescriptionFollowedByASmallOneLeavesNothingOfIt) {
    const std::string small = deviceText("mouse");
    window = newWindow();
    describe(small);
    const std::size_t smallRegistered = window->controlManager().size();
    window.reset();

    window = newWindow();
    std::string huge;
    for (int i = 0; i < 300; ++i) huge += deviceText("dev-" + std::to_string(i)) + " ";
    describe(huge);
    EXPECT_GT(window->controlManager().size(), 300 * 10u);
    // The user looks at one of its lists when the small one comes.
    window->showWindow(true);
    window->viewManager().pushView("dev-7");
    window->viewManager().pushView("dev-7/mode");
    world.session->runUntilIdle();
    std::vector<std::weak_ptr<xui::Object>> gone;
    for (const char* id : {"dev-7", "dev-7/power_mini", "dev-7/bat_mini", "dev-7/lbl", "dev-7/dpi_st", "dev-7/mode_button",
                           "dev-7/mode_header"}) {
        gone.push_back(element(id));
    }
    gone.push_back(element(views::listItemId("dev-7/mode", "a")));
    gone.push_back(window->viewManager().getView("dev-7"));
    gone.push_back(window->viewManager().getView("dev-7/mode"));
    for (const auto& weak : gone) ASSERT_FALSE(weak.expired());

    LogCapture log{LogCapture::Threads::CallerOnly};
    describe(small);
    EXPECT_EQ(window->controlManager().size(), smallRegistered);
    EXPECT_FALSE(window->viewManager().hasView("dev-7"));
    EXPECT_FALSE(window->viewManager().hasView("dev-7/mode"));
    EXPECT_EQ(window->viewManager().currentViewName(), MainWindow::kDefaultViewId);
    for (std::size_t i = 0; i < gone.size(); ++i) EXPECT_TRUE(gone[i].expired()) << "element " << i << " outlived it";
    // Per device: its button, the header toggle and its copy, the battery
    // and its copy, the label, the list (control, button, header, two
    // items), the slider and its badge.
    EXPECT_TRUE(log.contains(testing::info(
        "Dropped " + std::to_string(300 * 13) + " elements and 300 list views that the description no longer names.")));
    // The small description's own views work as before.
    EXPECT_TRUE(window->viewManager().pushView("mouse/mode"));
}

// A description of many devices does not hold the UI thread: it is applied
// a slice at a time, other jobs run between the slices, and what the agent
// sent after it is applied after it, in order.
TEST_F(ViewsBoundTest, ABigDescriptionTakesTheThreadASliceAtATimeAndWhatFollowsWaitsForIt) {
    window = newWindow();
    const auto send = [&](const std::string& path, const google::protobuf::Message& payload) {
        protocol::Message message;
        message.set_verb(protocol::Message::BROADCAST);
        message.set_path(path);
        message.mutable_payload()->PackFrom(payload);
        window->dispatchMessage(message);
    };
    constexpr int kDevices = 1000;
    std::string huge;
    for (int i = 0; i < kDevices; ++i) huge += deviceText("dev-" + std::to_string(i)) + " ";
    const std::string last = "dev-" + std::to_string(kDevices - 1);
    send("/system_tray/list", ParseText<SystemTray>(huge));
    send("/system_tray/list/partial",
         ParseText<SystemTray_Updates>("controls { id: '" + last + "/lbl' label { text: 'Updated after it' } }"));
    // A job of the loop's own, queued behind the agent's: it runs while the
    // description is still being applied.
    std::size_t registeredWhenItRan = 0;
    window->DispatcherQueue()->TryEnqueue([&] { registeredWhenItRan = window->controlManager().size(); });
    world.session->runUntilIdle();

    EXPECT_GT(registeredWhenItRan, 0u) << "it ran before the description";
    EXPECT_LT(registeredWhenItRan, window->controlManager().size()) << "the description took the thread in one go";
    EXPECT_EQ(window->deviceListPanel()->Children().Size(), static_cast<std::uint32_t>(kDevices));
    const auto label = window->controlManager().getControl<LabelControl>(last + "/lbl");
    ASSERT_TRUE(label);
    EXPECT_EQ(utils::string::utf16ToUtf8(label->Label()), "Updated after it");
}

}  // namespace
}  // namespace quor::system_tray
