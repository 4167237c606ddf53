// The window on the headless backend against the test agent as a separate
// process over a real pipe, driven by injected pointer input the way a user
// drives it: a description with two devices fills the main view, a click on
// a device button opens its view, a drag of the device's slider reaches the
// agent as SET "/system_tray/update" with the value settled on the slider's
// grid. Around that: the agent's echoes of the user's own changes never pull
// a slider back, a device that leaves takes its open view with it, the
// window comes back after the agent's side of the pipe closes, and the
// agent's partial updates reach the shown elements without being sent back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/battery_status.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/slider_control.h"
#include "quor/system_tray/controls/view_presenter.h"
#include "quor/system_tray/main_window.h"
#include "support/agent_process.h"
#include "utils/string.h"
#include "window_test_support.h"
#include "xui/controls.h"
#include "xui/headless.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {
namespace {

using namespace std::chrono_literals;
using protocol::system_tray::Control_QueuedUpdate;
using testing::Configuration;
using testing::FakeSessions;

// Two devices. The mouse's slider runs from 0 to 100 on a grid of 4 points
// (0, 33, 66, 100: the grid's whole-number step is 33, and its last point is
// the maximum itself), within limits that span the whole range. A drag lands
// on multiples of 33, so near the end it lands on 99, which is no grid point.
constexpr const char* kTwoDevices = R"(
  title: "Pylon"
  language: "en"
  devices {
    device_id: "mouse"
    display_name: "Mouse"
    statuses { id: "mouse/battery" battery { percentage: 80 } }
    controls {
      id: "mouse/sensitivity"
      enabled: true
      slider { text: "Sensitivity" min: 0 max: 100 value: 33 steps: 4 min_limit: 0 max_limit: 100 unit: "%" }
    }
  }
  devices {
    device_id: "headset"
    display_name: "Headset"
    controls {
      id: "headset/sidetone"
      enabled: true
      slider { text: "Sidetone" min: 0 max: 100 value: 30 steps: 11 min_limit: 0 max_limit: 100 unit: "%" }
    }
  })";

const char* const kSliderId = "mouse/sensitivity";
const std::set<std::int32_t> kGrid = {0, 33, 66, 100};

std::string textOf(const std::shared_ptr<xui::UIElement>& element) {
    if (auto button = std::dynamic_pointer_cast<ButtonControl>(element)) {
        return utils::string::utf16ToUtf8(button->Text());
    }
    return "?";
}

// Whether `inner` lies within `outer` (both in the window's coordinates).
bool inside(const xui::Rect& inner, const xui::Rect& outer) {
    return inner.X >= outer.X && inner.Y >= outer.Y && inner.Right() <= outer.Right() &&
           inner.Bottom() <= outer.Bottom();
}

class AgentScenario : public ::testing::Test {
protected:
    AgentScenario() {
        // This process is the foreground one, so the focus watchdog never
        // hides the window under the test's pointer.
        shell().setCurrentProcessId(4242);
        shell().setForegroundProcessId(4242);
    }

    void TearDown() override {
        // The window goes before the agent, so that it never sees its pipe
        // close and reconnects while the test ends.
        window.reset();
        world.session->runUntilIdle();
    }

    xui::headless::FakeShell& shell() { return world.session->fakeShell(); }

    // The agent serving `description`, then the window connecting to it.
    void start(const std::string& description) {
        const auto file = world.scratch.writeFile("tray.txtpb", description);
        agent = std::make_unique<e2e::AgentProcess>(std::vector<std::string>{"--serve", file.string()});
        ASSERT_TRUE(agent->ready());

        MainWindowOptions options;
        options.connection.reconnectDelay = 100ms;
        options.connection.keepAliveInterval = std::chrono::hours(1);
        options.zrKeepAliveInterval = std::chrono::hours(1);
        options.fastUserSwitching = sessions.factory();
        window = std::make_shared<MainWindow>(std::move(options));
        window->InitializeComponent();
    }

    // Waits (running the UI thread's jobs) until the main view lists both
    // devices, then shows the window.
    void openWindow() {
        ASSERT_TRUE(world.pumpUntil([&] { return deviceButtonTexts().size() == 2; }))
            << "the main view never listed the two devices; agent lines:\n"
            << ::testing::PrintToString(agent->lines());
        EXPECT_THAT(deviceButtonTexts(), ::testing::ElementsAre("Mouse", "Headset"));
        window->showWindow(true);
        world.session->runUntilIdle();
        ASSERT_TRUE(window->Visible());
        ASSERT_EQ(window->viewManager().currentViewName(), "MAIN_VIEW");
    }

    std::vector<std::string> deviceButtonTexts() {
        std::vector<std::string> texts;
        for (const auto& child : window->deviceListPanel()->Children()) texts.push_back(textOf(child));
        return texts;
    }

    // The window's client area in its own coordinates.
    xui::Rect clientArea() {
        const auto* surface = world.session->surfaceOf(*window);
        const double scale = surface->scale();
        return xui::Rect(0, 0, surface->bounds().Width / scale, surface->bounds().Height / scale);
    }

    // A click on the device button of `deviceId`, where it is on screen.
    void openDevice(const std::string& deviceId) {
        const auto button = window->controlManager().getControl(deviceId);
        ASSERT_TRUE(button);
        ASSERT_EQ(button->Parent(), std::static_pointer_cast<xui::UIElement>(window->deviceListPanel()));
        ASSERT_TRUE(inside(button->BoundsInRoot(), clientArea()))
            << "the device button is outside the window\n"
            << xui::headless::DumpTree(*window->contentGrid());
        world.session->click(*window, xui::headless::CenterOf(*button));
        ASSERT_TRUE(world.pumpUntil([&] { return window->viewManager().currentViewName() == deviceId; }))
            << "the click did not open the device's view; on screen: " << window->viewManager().currentViewName();
    }

    // The int values sent for `id` in SET "/system_tray/update", in order.
    std::vector<std::int32_t> sentValues(const std::string& id) {
        std::vector<std::int32_t> values;
        for (const e2e::Received& received : agent->received()) {
            if (received.route() != "SET /system_tray/update") continue;
            Control_QueuedUpdate queued;
            EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(received.text, &queued)) << received.text;
            const auto it = queued.updates().find(id);
            if (it == queued.updates().end()) continue;
            EXPECT_EQ(it->second.value_types_case(), protocol::system_tray::Control_Update::kIntValue)
                << received.text;
            values.push_back(it->second.int_value());
        }
        return values;
    }

    std::size_t updatesSent() {
        std::size_t count = 0;
        for (const e2e::Received& received : agent->received()) {
            count += received.route() == "SET /system_tray/update" ? 1 : 0;
        }
        return count;
    }

    // Whether the agent has written a line that begins with `prefix`.
    bool agentWrote(const std::string& prefix) {
        for (const auto& line : agent->lines()) {
            if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    testing::World world;
    Configuration config;
    FakeSessions sessions;
    // Lives longer than the window, whose pipe thread logs until it goes.
    testing::LogCapture log;
    std::unique_ptr<e2e::AgentProcess> agent;
    std::shared_ptr<MainWindow> window;
};

TEST_F(AgentScenario, DraggingADevicesSliderSendsTheValueOnItsGridToTheAgent) {
    start(kTwoDevices);
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(openDevice("mouse"));

    const auto control = window->controlManager().getControl<SliderControl>(kSliderId);
    ASSERT_TRUE(control);
    const auto slider = control->slider();
    ASSERT_TRUE(slider);
    EXPECT_EQ(control->Value(), 33.0);
    ASSERT_TRUE(inside(slider->BoundsInRoot(), clientArea()))
        << "the slider is outside the window\n"
        << xui::headless::DumpTree(*window->contentGrid());

    // From the thumb to 97 % of the track: the slider's own drag gives 99
    // there, which the grid moves to its last point, the maximum.
    const xui::Rect track = slider->TrackRect();
    const xui::Point fromLocal = slider->ThumbCenter();
    const xui::Point toLocal{track.X + track.Width * 0.97, fromLocal.Y};
    ASSERT_EQ(slider->ValueAtPoint(toLocal), 99.0) << "the drag no longer lands off the grid";
    const xui::Matrix toRoot = slider->TransformToRoot();
    world.session->drag(*window, toRoot.Transform(fromLocal), toRoot.Transform(toLocal), 6);

    EXPECT_EQ(control->Value(), 100.0);
    EXPECT_EQ(control->valueText()->Text(), u"100%");

    // The agent applied the settled value...
    ASSERT_TRUE(world.pumpUntil([&] { return agentWrote("APPLIED 1 mouse/sensitivity 100"); }))
        << ::testing::PrintToString(agent->lines());
    // ...and every value sent on the way was a grid point, the last one the
    // maximum; the 99 of the drag itself never left.
    const std::vector<std::int32_t> sent = sentValues(kSliderId);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), 100);
    for (const std::int32_t value : sent) EXPECT_TRUE(kGrid.count(value)) << "off the grid: " << value;
    EXPECT_THAT(agent->lines(), ::testing::Not(::testing::Contains(::testing::HasSubstr("UNKNOWN-CONTROL"))));

    // The agent echoes every change it applied as a partial update. The
    // window drops those echoes of its own changes before they reach the
    // views: after a while for the echoes to arrive, a partial update with
    // only a status follows them down the pipe, and it is the only one that
    // the window takes in. The slider stays where the user left it and
    // nothing more is sent. (The slider reports a correction twice; on a
    // slow drag the second report may fall into the sender's next cycle and
    // repeat the same value, so the count is taken once the window has been
    // quiet for a while.)
    world.pumpFor(500ms);
    const std::size_t sets = updatesSent();
    for (const std::int32_t value : sentValues(kSliderId)) EXPECT_TRUE(kGrid.count(value)) << "off the grid: " << value;
    EXPECT_EQ(sentValues(kSliderId).back(), 100);
    log.clear();
    const auto battery = window->controlManager().getControl<BatteryStatus>("mouse/battery");
    ASSERT_TRUE(battery);
    agent->commandOk("update statuses { id: \"mouse/battery\" battery { percentage: 20 } }");
    ASSERT_TRUE(world.pumpUntil([&] { return battery->Value() == 20.0; })) << battery->Value();
    std::size_t partials = 0;
    for (const auto& line : log.lines()) partials += line == testing::info("Received partial SystemTray protobuf");
    EXPECT_EQ(partials, 1u) << "an echo of the user's own change reached the views";
    EXPECT_EQ(control->Value(), 100.0);
    EXPECT_EQ(updatesSent(), sets) << ::testing::PrintToString(agent->lines());
    EXPECT_EQ(window->viewManager().currentViewName(), "mouse");
}

// The user holds the thumb on 66 long enough for it to reach the agent and
// for the agent's echo of 66 to come back, then moves on to the end. The echo
// of the older value must not pull the slider back from where the user has
// moved it since.
TEST_F(AgentScenario, AnEchoOfAnEarlierValueOfADragDoesNotPullTheSliderBack) {
    start(kTwoDevices);
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(openDevice("mouse"));
    const auto control = window->controlManager().getControl<SliderControl>(kSliderId);
    ASSERT_TRUE(control);
    const auto slider = control->slider();
    const xui::Rect track = slider->TrackRect();
    const xui::Matrix toRoot = slider->TransformToRoot();
    const xui::Point thumb = toRoot.Transform(slider->ThumbCenter());
    const xui::Point middle = toRoot.Transform({track.X + track.Width * 0.62, slider->ThumbCenter().Y});
    const xui::Point end = toRoot.Transform({track.X + track.Width * 0.97, slider->ThumbCenter().Y});

    world.session->pointerDown(*window, thumb);
    world.session->pointerMove(*window, middle);
    ASSERT_EQ(control->Value(), 66.0);
    // The UI thread stays busy with the drag meanwhile: whatever the window
    // lets through of the echo waits in its queue until the next move.
    ASSERT_TRUE(agent->waitFor("APPLIED 1 mouse/sensitivity 66"));
    std::this_thread::sleep_for(300ms);
    world.session->pointerMove(*window, end);
    EXPECT_EQ(control->Value(), 100.0) << "the echo of 66 moved the slider under the user's pointer";
    world.session->pointerUp(*window, end);

    ASSERT_TRUE(world.pumpUntil([&] { return agentWrote("APPLIED 1 mouse/sensitivity 100"); }))
        << ::testing::PrintToString(agent->lines());
    world.pumpFor(500ms);
    EXPECT_EQ(control->Value(), 100.0);
    // The slider reports a correction twice (once from the change its own
    // correction raises); when the sender's cycle falls between the two, the
    // value goes out twice in a row. What counts is that nothing but 66 and
    // then 100 ever left.
    std::vector<std::int32_t> sent = sentValues(kSliderId);
    sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
    EXPECT_THAT(sent, ::testing::ElementsAre(66, 100));
}

// A new description without the device whose view is open removes that view
// and brings the main view back, with the remaining device's button only.
TEST_F(AgentScenario, ADeviceThatLeavesWhileItsViewIsShownTakesTheWindowBackToTheMainView) {
    start(kTwoDevices);
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(openDevice("mouse"));

    const auto file = world.scratch.writeFile("headset_only.txtpb", R"(
      title: "Pylon"
      devices { device_id: "headset" display_name: "Headset"
                controls { id: "headset/sidetone" enabled: true
                           slider { min: 0 max: 100 value: 30 steps: 11 min_limit: 0 max_limit: 100 } } })");
    agent->commandOk("reply-list " + file.string());
    ASSERT_TRUE(world.pumpUntil([&] { return deviceButtonTexts().size() == 1; }))
        << ::testing::PrintToString(deviceButtonTexts());
    EXPECT_THAT(deviceButtonTexts(), ::testing::ElementsAre("Headset"));
    EXPECT_FALSE(window->viewManager().hasView("mouse"));
    EXPECT_EQ(window->viewManager().currentViewName(), "MAIN_VIEW");
    ASSERT_EQ(window->contentGrid()->Children().Size(), 1u);
    EXPECT_EQ(window->contentGrid()->Children().GetAt(0), std::static_pointer_cast<xui::UIElement>(window->mainView()));
    EXPECT_TRUE(window->Visible());

    // The remaining device opens as before.
    ASSERT_NO_FATAL_FAILURE(openDevice("headset"));
}

// The agent's side of the pipe closes (the agent restarting): the window
// connects again, takes the description the agent now serves, which holds
// the value the user set before, and the user's next change reaches the
// agent over the new connection.
TEST_F(AgentScenario, AfterTheAgentsConnectionClosesTheWindowComesBackWithTheValueSetAndSendsTheNextChange) {
    start(kTwoDevices);
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(openDevice("mouse"));
    const auto control = window->controlManager().getControl<SliderControl>(kSliderId);
    ASSERT_TRUE(control);
    const auto slider = control->slider();
    const xui::Rect track = slider->TrackRect();
    const double y = slider->ThumbCenter().Y;
    const auto dragTo = [&](double fraction) {
        const xui::Matrix toRoot = slider->TransformToRoot();
        world.session->drag(*window, toRoot.Transform(slider->ThumbCenter()),
                            toRoot.Transform({track.X + track.Width * fraction, y}), 4);
    };

    dragTo(0.62);
    ASSERT_TRUE(world.pumpUntil([&] { return agentWrote("APPLIED 1 mouse/sensitivity 66"); }));

    log.clear();
    agent->commandOk("close");
    // The description of the new connection is applied: still two devices,
    // the device's view still on screen, the slider at the value kept.
    ASSERT_TRUE(world.pumpUntil([&] {
        return agentWrote("SERVED 2 list") && log.contains(testing::info("Main view created."));
    })) << ::testing::PrintToString(agent->lines());
    EXPECT_THAT(deviceButtonTexts(), ::testing::ElementsAre("Mouse", "Headset"));
    EXPECT_EQ(window->viewManager().currentViewName(), "mouse");
    EXPECT_EQ(window->controlManager().getControl<SliderControl>(kSliderId), control);
    EXPECT_EQ(control->Value(), 66.0);

    dragTo(0.97);
    EXPECT_EQ(control->Value(), 100.0);
    EXPECT_TRUE(world.pumpUntil([&] { return agentWrote("APPLIED 2 mouse/sensitivity 100"); }))
        << ::testing::PrintToString(agent->lines());
}

TEST_F(AgentScenario, APartialUpdateFromTheAgentChangesTheShownElementsAndIsNotSentBack) {
    start(kTwoDevices);
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(openDevice("mouse"));

    const auto control = window->controlManager().getControl<SliderControl>(kSliderId);
    const auto battery = window->controlManager().getControl<BatteryStatus>("mouse/battery");
    const auto batteryCopy = window->controlManager().getControl<BatteryStatus>("mouse/battery_mini");
    ASSERT_TRUE(control && battery && batteryCopy);
    EXPECT_EQ(battery->Value(), 80.0);

    agent->commandOk(
        "update statuses { id: \"mouse/battery\" battery { percentage: 20 } } "
        "controls { id: \"mouse/sensitivity\" enabled: true slider { text: \"Sensitivity\" min: 0 max: 100 "
        "value: 66 steps: 4 min_limit: 0 max_limit: 100 unit: \"%\" } }");
    ASSERT_TRUE(world.pumpUntil([&] { return control->Value() == 66.0 && battery->Value() == 20.0; }))
        << "slider " << control->Value() << ", battery " << battery->Value();
    EXPECT_EQ(control->valueText()->Text(), u"66%");
    // The device button's copy of the battery follows as well.
    EXPECT_EQ(batteryCopy->Value(), 20.0);
    // The view on screen stays; the value the agent set is not reported back.
    EXPECT_EQ(window->viewManager().currentViewName(), "mouse");
    world.pumpFor(400ms);
    EXPECT_EQ(updatesSent(), 0u);
}

}  // namespace
}  // namespace quor::system_tray
