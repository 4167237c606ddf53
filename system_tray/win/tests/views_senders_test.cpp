// What the user's actions in a device view send to the agent: each control
// kind's update, taken from the window's own pointer input (or, for the
// sliders, the value a drag leaves on the slider) through the senders and the
// update compressor to a real test agent on a scratch pipe.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/audio_balance_mixer_control.h"
#include "quor/system_tray/controls/audio_matrix_mixer_control.h"
#include "quor/system_tray/controls/audio_mixer_control.h"
#include "quor/system_tray/controls/button_control.h"
#include "quor/system_tray/controls/list_item.h"
#include "quor/system_tray/controls/slider_control.h"
#include "quor/system_tray/controls/toggle_control.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/main_window_views.h"
#include "quor/system_tray/tray_icon.h"
#include "support/agent_process.h"
#include "main_window_test_support.h"
#include "window_test_support.h"
#include "xui/headless.h"

namespace quor::system_tray {
namespace {

using namespace std::chrono_literals;
using protocol::system_tray::Control_QueuedUpdate;
using protocol::system_tray::Control_Update;
using protocol::system_tray::SystemTray;
using testing::Configuration;
using testing::FakeSessions;

// One device with a control of every kind that reports input.
constexpr const char* kEveryKind = R"(
  devices {
    device_id: 'dev' display_name: 'Device'
    controls { id: 'btn' enabled: true button { text: 'Press' } }
    controls { id: 'tog' enabled: true toggle { text: 'Lights' value: false on_text: 'On' off_text: 'Off' } }
    controls { id: 'sld' enabled: true slider { min: 0 max: 100 value: 10 max_limit: 100 } }
    controls { id: 'mix' enabled: true audio_mixer { value: 50 text: 'Mix' } }
    controls { id: 'bal' enabled: true audio_balance_mixer { text: 'Balance' range { minimum: 0 maximum: 100 value: 50 } } }
    controls { id: 'mat' enabled: true audio_matrix_mixer { text: 'Matrix'
               mixer { id: 'mat_level' range { minimum: 0 maximum: 100 value: 20 } } mute { id: 'mat_mute' value: false } } }
    controls { id: 'lst' enabled: true list { text: 'Mode' selected_value: 'a'
               entries { display_text: 'A' value: 'a' } entries { display_text: 'B' value: 'b' } } }
  })";

class ViewsSendersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(agent.ready()); }
    void TearDown() override {
        window.reset();
        util::singleton<TrayIcon>::destroy_instance();
    }

    void makeWindow() { window = testing::MakeLoadedWindow(testing::AgentWindowOptions(sessions)); }

    template <class T>
    std::shared_ptr<T> control(const std::string& id) {
        auto element = window->controlManager().getControl<T>(id);
        EXPECT_TRUE(element) << id;
        return element;
    }

    void click(const xui::UIElement& element) {
        world.session->runUntilIdle();
        world.session->click(*window, xui::headless::CenterOf(element));
        world.session->runUntilIdle();
    }

    // Every update the agent has received so far, the last per id, waiting
    // until `count` ids have come.
    std::map<std::string, Control_Update> updatesReceived(std::size_t count) {
        std::map<std::string, Control_Update> all;
        world.pumpUntil([&] {
            all.clear();
            for (const auto& r : agent.received()) {
                if (r.route() != "SET /system_tray/update") continue;
                const auto queued = r.payload<Control_QueuedUpdate>();
                for (const auto& [id, update] : queued.updates()) all[id] = update;
            }
            return all.size() >= count;
        });
        return all;
    }

    testing::World world;
    Configuration config;
    FakeSessions sessions;
    e2e::AgentProcess agent;
    std::shared_ptr<MainWindow> window;
};

Control_Update parseUpdate(const std::string& text) {
    Control_Update update;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &update)) << text;
    return update;
}

TEST_F(ViewsSendersTest, EachControlKindSendsItsOwnUpdateUnderItsId) {
    makeWindow();
    ASSERT_TRUE(agent.waitFor("CONNECTED 1"));
    agent.waitReceived(7, 1);  // the start sequence
    SystemTray tray;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(kEveryKind, &tray));
    window->applyComponentsList(tray);
    window->showWindow(true);
    ASSERT_TRUE(window->viewManager().pushView("dev"));
    world.session->runUntilIdle();

    // Real clicks on the window for the button, the switch and the mute.
    click(*control<ButtonControl>("btn")->button());
    click(*control<ToggleControl>("tog")->toggleSwitch());
    click(*control<AudioMatrixMixerControl>("mat")->muteButton());
    // The sliders: the value a drag leaves on them, with a fraction.
    control<SliderControl>("sld")->slider()->Value(37.9);
    control<AudioMixerControl>("mix")->slider()->Value(20.5);
    control<AudioBalanceMixerControl>("bal")->slider()->Value(12.7);
    control<AudioMatrixMixerControl>("mat")->slider()->Value(64.2);
    // The list: its button opens the list view, an item there picks a value.
    click(*control<ButtonControl>("lst_button")->button());
    EXPECT_EQ(window->viewManager().currentViewName(), "lst");
    click(*control<ListItem>(views::listItemId("lst", "b"))->button());

    const std::map<std::string, std::string> expected = {
        {"btn", "id: 'btn'"},
        {"tog", "id: 'tog' bool_value: true"},
        {"sld", "id: 'sld' int_value: 37"},
        {"mix", "id: 'mix' int_value: 20"},
        {"bal", "id: 'bal' int_value: 12"},
        {"mat_level", "id: 'mat_level' int_value: 64"},
        {"mat_mute", "id: 'mat_mute' bool_value: true"},
        {"lst", "id: 'lst' string_value: 'b'"},
    };
    const auto received = updatesReceived(expected.size());
    ASSERT_EQ(received.size(), expected.size());
    for (const auto& [id, text] : expected) {
        ASSERT_TRUE(received.count(id)) << id;
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(received.at(id), parseUpdate(text)))
            << id << ": " << received.at(id).ShortDebugString();
    }
    EXPECT_FALSE(received.count("mat")) << "a matrix mixer reports under its mixer's and its mute's ids";
}

}  // namespace
}  // namespace quor::system_tray
