// What the agent sends, as the main window's dispatch handles it: the table
// of verbs and routes, payloads that are not what the route promises, the
// tray description applied on the UI thread (title, language, devices, the
// ZR companion), partial updates' device-button copies, notification
// balloons and their timeout, logging triggers and the frontend restart.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "quor/common_protocol/message.pb.h"
#include "quor/logging/config.h"
#include "quor/logging/controller.h"
#include "quor/protocol/logging.pb.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/tray_icon.h"
#include "support/agent_process.h"
#include "utils/string.h"
#include "main_window_test_support.h"
#include "window_test_support.h"
#include "xui/panels.h"

namespace quor::system_tray {
namespace {

using namespace std::chrono_literals;
using protocol::Message;
using protocol::system_tray::Control;
using protocol::system_tray::Notification;
using protocol::system_tray::Status;
using protocol::system_tray::SystemTray;
using protocol::system_tray::SystemTray_Updates;
using testing::Configuration;
using testing::ParseText;
using testing::FakeSessions;
using testing::FeatureFlags;
using testing::Launch;
using testing::LogCapture;
using testing::LogLine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds one agent message with the given verb and path. The payload is packed only when one is
// given, so a null payload sends a message with nothing packed, which the "list without payload"
// row reports as ''.
Message envelope(Message::Verb verb, const std::string& path, const google::protobuf::Message* payload = nullptr) {
    Message message;
    message.set_verb(verb);
    message.set_path(path);
    if (payload != nullptr) message.mutable_payload()->PackFrom(*payload);
    return message;
}

// Parses the text as a SystemTray and wraps it for /system_tray/list. BROADCAST is the default,
// and the table shows GET on this route is handled the same way.
Message list(const std::string& text, Message::Verb verb = Message::BROADCAST) {
    const auto tray = ParseText<SystemTray>(text);
    return envelope(verb, "/system_tray/list", &tray);
}

// Keeps every captured text in order except the pipe client's connection lines, so tests can
// compare exact sequences whatever the connection is doing.
std::vector<std::string> textsOf(const std::vector<LogLine>& lines) {
    std::vector<std::string> texts;
    for (const auto& line : lines) {
        // The pipe client's own lines come and go with the connection.
        if (line.text.rfind("IPC connection", 0) == 0) continue;
        texts.push_back(line.text);
    }
    return texts;
}

// A logging controller whose user logging the tests switch. Made before any
// log capture: it replaces the default logger.
class LoggingController {
public:
    using Holder = utils::object_oriented::SharedSingleton<logging::Controller>;
    // The controller is kept in a member so operator-> can reach it for EnableUserLogging and
    // IsUserLoggingEnabled.
    LoggingController() {
        const logging::Config config("system_tray", "pylon", 0, "", "", {}, 2, logging::kDefaultLogPattern);
        controller_ = Holder::createInstance(1, config);
    }
    // Releases this object's pointer before destroying the singleton. The companion test makes one
    // of these per case and relies on the next case starting without a controller.
    ~LoggingController() {
        controller_.reset();
        Holder::destroyInstance();
    }
    logging::Controller* operator->() const { return controller_.get(); }

private:
    std::shared_ptr<logging::Controller> controller_;
};

// Each test gets a fresh world, configuration, fake sessions and a loaded window. Tests that need
// another window kind or timing replace the window themselves.
class DispatchTest : public ::testing::Test {
protected:
    // Running the UI thread here consumes the first layout's jobs and its log line. A LogCapture
    // made later in a test then sees only what dispatch causes.
    void SetUp() override {
        window = makeWindow();
        world.session->runUntilIdle();  // the window's first layout pass (it logs its resize)
    }
    // The window goes before the tray icon singleton, and the singleton is destroyed so the next
    // test's showIcon can create it again.
    void TearDown() override {
        window.reset();
        util::singleton<TrayIcon>::destroy_instance();
    }

    // Every window here is made from the same quiet, loaded options bound to this fixture's fake
    // sessions. The companion cases and the real-agent test remake the window and get the same
    // kind.
    std::shared_ptr<MainWindow> makeWindow() {
        return testing::MakeLoadedWindow(testing::QuietWindowOptions(sessions));
    }

    // Dispatches as the io thread does, then lets the UI thread run its jobs.
    void deliver(const Message& message) {
        // dispatchMessage logs its received line on the calling thread but applies descriptions
        // and balloons in UI jobs. Without runUntilIdle the title, devices and balloons would not
        // yet be visible to the checks.
        window->dispatchMessage(message);
        world.session->runUntilIdle();
    }

    // Creates the tray icon singleton on this window's handle with a callback that ignores its
    // argument, then shows it. Notifications are dropped while no icon exists, which the balloon
    // test checks first.
    TrayIcon* showIcon() {
        TrayIcon* icon = util::singleton<TrayIcon>::create_instance(0x1FB859BBu, [](std::int64_t) {},
                                                                    window->WindowHandle());
        icon->show();
        return icon;
    }

    testing::World world;
    // Read back through operator-> to see what a description stored: title, language and the
    // companion flags.
    Configuration config;
    // Its factory feeds the window's fast-user-switching option, as the logging-trigger test wires
    // by hand.
    FakeSessions sessions;
    std::shared_ptr<MainWindow> window;
};

// ---------------------------------------------------------------------------
// The table

TEST_F(DispatchTest, VerbAndRouteChooseTheHandlerAndEverythingElseIsIgnoredSilently) {
    const auto tray = ParseText<SystemTray>("title: 'T'");
    const auto updates = ParseText<SystemTray_Updates>("statuses { id: 's' text { text: 'x' } }");
    const auto notification = ParseText<Notification>("title: 'N'");
    const auto trigger = ParseText<protocol::logging::Trigger>("action: SAVE");

    struct Row {
        Message::Verb verb;
        const char* path;
        const google::protobuf::Message* payload;
        const char* handled;  // the handler's first line, or nothing at all
    };
    // Rows are dispatched without running the UI thread, so only the handler's synchronous first
    // line is compared; a null handled means nothing may be logged at all. The status route still
    // logs its trigger line when it carries a SystemTray.
    const Row rows[] = {
        {Message::BROADCAST, "/system_tray/list", &tray, "Received SystemTray protobuf"},
        {Message::GET, "/system_tray/list", &tray, "Received SystemTray protobuf"},
        {Message::BROADCAST, "/system_tray/list/partial", &updates, "Received partial SystemTray protobuf"},
        {Message::BROADCAST, "/system_tray/notification", &notification, "Received Notification protobuf"},
        {Message::BROADCAST, "/logging/pylon_system_tray/changed", &trigger, "Received a logging trigger"},
        {Message::GET, "/logging/pylon_system_tray/status", &trigger, "Received a logging trigger"},
        {Message::GET, "/logging/pylon_system_tray/status", &tray, "Received a logging trigger"},
        // Ignored: other verbs, GET on the other routes, BROADCAST on the
        // status route, routes that only look alike.
        {Message::SET, "/system_tray/list", &tray, nullptr},
        {Message::SUBSCRIBE, "/system_tray/list", &tray, nullptr},
        {Message::UNSUBSCRIBE, "/system_tray/list", &tray, nullptr},
        {Message::REMOVE, "/system_tray/list", &tray, nullptr},
        {Message::OPTIONS, "/system_tray/list", &tray, nullptr},
        {Message::INVALID, "/system_tray/list", &tray, nullptr},
        {Message::GET, "/system_tray/list/partial", &updates, nullptr},
        {Message::GET, "/system_tray/notification", &notification, nullptr},
        {Message::GET, "/updates/frontend_restart_incoming", nullptr, nullptr},
        {Message::GET, "/logging/pylon_system_tray/changed", &trigger, nullptr},
        {Message::BROADCAST, "/logging/pylon_system_tray/status", &trigger, nullptr},
        {Message::BROADCAST, "/system_tray/LIST", &tray, nullptr},
        {Message::BROADCAST, "/system_tray/list/", &tray, nullptr},
        {Message::BROADCAST, "", &tray, nullptr},
        {Message::BROADCAST, "/system_tray/update", &tray, nullptr},
        {static_cast<Message::Verb>(42), "/system_tray/list", &tray, nullptr},
        // Last: it queues the shutdown.
        {Message::BROADCAST, "/updates/frontend_restart_incoming", nullptr, "Received incoming frontend restart!"},
    };
    // Started here, after SetUp's layout lines were consumed.
    LogCapture log;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Message::Verb_Name(row.verb)) + " " + row.path);
        window->dispatchMessage(envelope(row.verb, row.path, row.payload));
        // The ignored rows expect no lines at all, which holds only because take() hands over and
        // clears what earlier rows logged.
        const auto texts = textsOf(log.take());
        if (row.handled != nullptr) {
            // ASSERT stops the row before front() could read an empty vector.
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.front(), row.handled);
        } else {
            EXPECT_THAT(texts, IsEmpty());
        }
    }
}

// The hand-built payload carries the SystemTray type URL with bytes that do not parse. Its drop
// line therefore quotes the expected type even though the URL names it.
TEST_F(DispatchTest, PayloadsThatAreNotWhatTheRouteCarriesAreLoggedAndDropped) {
    const auto tray = ParseText<SystemTray>("title: 'Not applied'");
    const auto notification = ParseText<Notification>("title: 'N'");
    Message garbage = envelope(Message::BROADCAST, "/system_tray/list");
    garbage.mutable_payload()->set_type_url("type.googleapis.com/quor.protocol.system_tray.SystemTray");
    garbage.mutable_payload()->set_value(std::string("\xff\xff\xff\xff", 4));

    struct Row {
        const char* name;
        Message message;
        std::vector<std::string> lines;
    };
    // Each drop line names the route, the expected full type name and the packed type URL, with an
    // empty URL shown as ''. Logging routes differ: a wrong payload gives only the received line,
    // and an action outside the enum adds an ignore line naming its number.
    const std::vector<Row> rows = {
        {"a list carrying a notification", envelope(Message::BROADCAST, "/system_tray/list", &notification),
         {"Dropped a message on /system_tray/list: its payload is not a quor.protocol.system_tray.SystemTray (it is "
          "'type.googleapis.com/quor.protocol.system_tray.Notification')"}},
        {"a list without payload", envelope(Message::GET, "/system_tray/list"),
         {"Dropped a message on /system_tray/list: its payload is not a quor.protocol.system_tray.SystemTray (it is "
          "'')"}},
        {"a list whose bytes do not parse", garbage,
         {"Dropped a message on /system_tray/list: its payload is not a quor.protocol.system_tray.SystemTray (it is "
          "'type.googleapis.com/quor.protocol.system_tray.SystemTray')"}},
        {"a notification carrying a list", envelope(Message::BROADCAST, "/system_tray/notification", &tray),
         {"Dropped a message on /system_tray/notification: its payload is not a "
          "quor.protocol.system_tray.Notification (it is 'type.googleapis.com/quor.protocol.system_tray.SystemTray')"}},
        {"a partial update carrying a list", envelope(Message::BROADCAST, "/system_tray/list/partial", &tray),
         {"Dropped a message on /system_tray/list/partial: its payload is not a "
          "quor.protocol.system_tray.SystemTray.Updates (it is "
          "'type.googleapis.com/quor.protocol.system_tray.SystemTray')"}},
        {"a logging trigger carrying a list", envelope(Message::BROADCAST, "/logging/pylon_system_tray/changed", &tray),
         {"Received a logging trigger"}},
        {"a logging trigger with an unknown action",
         [] {
             protocol::logging::Trigger t;
             // The cast stores the raw number 7, outside the named actions, so the handler has to
             // report it by number.
             t.set_action(static_cast<protocol::logging::Trigger::Action>(7));
             return envelope(Message::BROADCAST, "/logging/pylon_system_tray/changed", &t);
         }(),
         {"Received a logging trigger", "Ignored a logging trigger with the unknown action 7"}},
    };
    LogCapture log;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // deliver rather than dispatchMessage, so that any UI job a dropped payload might have
        // queued runs before the title check.
        deliver(row.message);
        EXPECT_EQ(textsOf(log.take()), row.lines);
    }
    // Pylon is the configured default title, which a test further down also reads back from the
    // configuration.
    EXPECT_EQ(window->Title(), u"Pylon") << "nothing reached the UI thread";
    EXPECT_FALSE(window->isClosed());
}

// ---------------------------------------------------------------------------
// The tray description

TEST_F(DispatchTest, TheDescriptionSetsTitleAndLanguageOnlyWhenItHasThem) {
    // sentry_opt_in rides along unchecked. The title is stored as UTF-8 in the configuration and
    // shown as UTF-16 in the window.
    deliver(list("title: 'Quor One' language: 'de' sentry_opt_in: true"));
    EXPECT_EQ(config->get_title(), "Quor One");
    EXPECT_EQ(window->Title(), u"Quor One");
    EXPECT_EQ(config->get_language(), "de");

    // An empty title and language, sent as a GET reply, leave both earlier values in place.
    deliver(list("title: '' language: ''", Message::GET));
    EXPECT_EQ(config->get_title(), "Quor One");
    EXPECT_EQ(window->Title(), u"Quor One");
    EXPECT_EQ(config->get_language(), "de");

    // The two-byte UTF-8 sequence must show as the single UTF-16 character, so the window title is
    // converted, not copied byte for byte.
    deliver(list("title: 'Zwei \xc3\xa4' language: 'fr'"));
    EXPECT_EQ(config->get_title(), "Zwei \xc3\xa4");
    EXPECT_EQ(window->Title(), u"Zwei \u00e4");
    EXPECT_EQ(config->get_language(), "fr");
}

TEST_F(DispatchTest, DevicesThatTheDescriptionNoLongerListsLoseTheirViews) {
    // Views are registered by hand for A, B and C so that the description's removals can be seen
    // through hasView.
    for (const char* id : {"A", "B", "C"}) window->viewManager().updateView(id, std::make_shared<xui::StackPanel>());

    deliver(list("devices { device_id: 'A' } devices { device_id: 'B' } devices { device_id: 'C' }"));
    // The second list drops C and swaps the order. Only C's view goes, and deviceList keeps the
    // description's order, B before A.
    deliver(list("devices { device_id: 'B' } devices { device_id: 'A' }"));
    EXPECT_TRUE(window->viewManager().hasView("A"));
    EXPECT_TRUE(window->viewManager().hasView("B"));
    EXPECT_FALSE(window->viewManager().hasView("C"));
    std::vector<std::string> ids;
    for (const auto& device : window->deviceList()) ids.push_back(device.device_id());
    EXPECT_THAT(ids, ElementsAre("B", "A"));

    // The same list again removes nothing.
    deliver(list("devices { device_id: 'B' } devices { device_id: 'A' }"));
    EXPECT_TRUE(window->viewManager().hasView("A"));
    EXPECT_TRUE(window->viewManager().hasView("B"));
    // MAIN_VIEW is not a device and survives the device lists.
    EXPECT_TRUE(window->viewManager().hasView("MAIN_VIEW"));
}

TEST_F(DispatchTest, TheCompanionFollowsTheDescriptionWhileItsFeatureIsOn) {
    struct Case {
        const char* name;
        bool feature;
        bool before;      // the configuration's flag before
        bool userLogging;
        const char* description;
        std::vector<Launch> launches;
        bool keepAlive;   // a keep-alive afterwards
        bool after;       // the configuration's flag afterwards
        bool tabVisible;
    };
    // Before each case the tab flag is reset to false. With the feature off the description is
    // ignored: nothing launches and both flags stay false. With the feature on, the tab flag
    // copies the description, false when absent. Worked case "on to off": the window made with the
    // flag on launched qpylon_zr.exe with no arguments (cleared); zr_enabled false then launches
    // it with --killall and --remove_user_storage, drops the keep-alive, stores false, and stores
    // tab visibility true.
    const std::vector<Case> cases = {
        {"feature off: nothing changes", false, false, false, "zr_enabled: true zr_tab_visible: true", {}, false, false,
         false},
        {"off to on", true, false, false, "zr_enabled: true zr_tab_visible: true", {{"qpylon_zr.exe", {}}}, true, true,
         true},
        {"off to on with user logging", true, false, true, "zr_enabled: true",
         {{"qpylon_zr.exe", {"--logging_enabled"}}}, true, true, false},
        {"on to off", true, true, false, "zr_enabled: false zr_tab_visible: true",
         {{"qpylon_zr.exe", {"--killall", "--remove_user_storage"}}}, false, false, true},
        {"on and on", true, true, false, "zr_enabled: true", {}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made only for the user-logging case, inside the loop, so it is gone when the next case
        // starts. With user logging on, the launch carries --logging_enabled.
        std::optional<LoggingController> logging;
        if (c.userLogging) {
            logging.emplace();
            (*logging)->EnableUserLogging();
        }
        FeatureFlags flags({{"zr_enabled", c.feature}});
        config->set_zr_enabled(c.before);
        config->set_zr_tab_visible(false);
        // The window is remade after flags and configuration are set because construction reads
        // them. With feature and flag both on, construction itself launches the companion, as the
        // check below expects.
        window.reset();
        world.stubs.clear();
        window = makeWindow();
        // A window made while the companion is configured on starts it.
        if (c.feature && c.before) {
            EXPECT_EQ(world.stubs.settle(1), (std::vector<Launch>{{"qpylon_zr.exe", {}}}));
        }
        // Cleared again so the construction launch is not counted among the description's
        // launches.
        world.stubs.clear();

        deliver(list(c.description));
        // settle gets the expected count and its result is compared whole, so a wrong argument
        // list or order fails the case.
        EXPECT_EQ(world.stubs.settle(c.launches.size()), c.launches);
        EXPECT_EQ(window->hasZrKeepAlive(), c.keepAlive);
        EXPECT_EQ(config->is_zr_enabled(), c.after);
        EXPECT_EQ(config->is_zr_tab_visible(), c.tabVisible);
        // Dropped inside the loop so the window goes before this case's controller and feature
        // flags.
        window.reset();
    }
}

TEST_F(DispatchTest, AShutdownRequestedWhileADescriptionWaitsRunsAfterItAndLaterJobsDoNothing) {
    // Three dispatches queue their work before the UI thread runs. The shutdown runs after the
    // first description, and the third finds the window closing, so only "Applied first" is
    // stored.
    window->dispatchMessage(list("title: 'Applied first'"));
    window->dispatchMessage(envelope(Message::BROADCAST, "/updates/frontend_restart_incoming"));
    window->dispatchMessage(list("title: 'Too late'"));
    world.pumpUntil([&] { return window->IsClosed(); });
    EXPECT_EQ(config->get_title(), "Applied first");
    EXPECT_TRUE(window->isClosed());
    EXPECT_THAT(world.stubs.settle(0), IsEmpty()) << "a frontend restart kills nothing";

    // After the close nothing the agent sends is handled.
    LogCapture log;
    // After the close even the received line is missing from the log, and the title is unchanged.
    window->dispatchMessage(list("title: 'After the close'"));
    world.session->runUntilIdle();
    EXPECT_THAT(textsOf(log.lines()), IsEmpty());
    EXPECT_EQ(config->get_title(), "Applied first");
}

TEST_F(DispatchTest, AJobWhoseWindowIsGoneDoesNothing) {
    // The queued job finds the window gone once the test's pointer is reset, so the configuration
    // keeps its default title.
    window->dispatchMessage(list("title: 'Never applied'"));
    window.reset();
    world.session->runUntilIdle();
    EXPECT_EQ(config->get_title(), "Pylon");
}

// ---------------------------------------------------------------------------
// Partial updates

TEST(PartialUpdateCopies, StatusesAndToggleHeadersGetTheirDeviceButtonCopies) {
    const auto battery = ParseText<Status>("id: 'dev/battery' battery { percentage: 40 }");
    // The device-button copy appends _mini to the id and keeps the battery percentage.
    const auto copy = MainWindow::miniStatus(battery);
    EXPECT_EQ(copy.id(), "dev/battery_mini");
    EXPECT_EQ(copy.battery().percentage(), 40);

    struct Row {
        const char* control;
        std::optional<std::string> text;
    };
    // Only toggles get a copy, holding on_text or off_text by value, or an empty text when the
    // toggle names none. Example: value false with off_text 'Off' gives text 'Off' under id
    // dev/power_mini. Sliders and controls without a kind give nothing.
    const Row rows[] = {
        {"id: 'dev/power' toggle { value: true on_text: 'On' off_text: 'Off' }", "On"},
        {"id: 'dev/power' toggle { value: false on_text: 'On' off_text: 'Off' }", "Off"},
        {"id: 'dev/power' toggle { value: true }", ""},
        {"id: 'dev/volume' slider { value: 3 }", std::nullopt},
        {"id: 'dev/nothing'", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        const auto mini = MainWindow::toggleMiniStatus(ParseText<Control>(row.control));
        ASSERT_EQ(mini.has_value(), row.text.has_value());
        // Dereferenced only when both sides agree that a copy exists.
        if (!mini) continue;
        EXPECT_EQ(mini->id(), "dev/power_mini");
        ASSERT_TRUE(mini->has_text());
        EXPECT_EQ(mini->text().text(), *row.text);
    }
}

// ---------------------------------------------------------------------------
// Notifications

TEST(NotificationTimeout, PartsAddUpAndSaturateAtTheLongestBalloon) {
    // All parts add up in milliseconds and clamp to the uint32 maximum. Worked: 1 day, 2 h, 3 min,
    // 4 s, 5 ms is 86400000 + 7200000 + 180000 + 4000 + 5 = 93784005. 49 days is 4233600000, under
    // the limit. 1193 h 2 min 47 s 295 ms is exactly 4294967295, and one more millisecond clamps.
    // 50 days, 4320000000, clamps too. Every field at its maximum still gives the limit, not a
    // wrapped sum.
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    struct Row {
        const char* notification;
        std::uint32_t timeout;
    };
    const Row rows[] = {
        {"", 0},
        {"timeout {}", 0},
        {"timeout { milliseconds: 250 }", 250},
        {"timeout { minutes: 1 seconds: 30 }", 90000},
        {"timeout { hours: 2 minutes: 3 seconds: 4 milliseconds: 5 days: 1 }", 86400000u + 7384005u},
        {"timeout { days: 49 }", 4233600000u},
        {"timeout { hours: 1193 minutes: 2 seconds: 47 milliseconds: 295 }", kMax},
        {"timeout { hours: 1193 minutes: 2 seconds: 47 milliseconds: 296 }", kMax},
        {"timeout { days: 50 }", kMax},
        {"timeout { milliseconds: 4294967295 seconds: 4294967295 minutes: 4294967295 hours: 4294967295 days: "
         "4294967295 }",
         kMax},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.notification);
        EXPECT_EQ(MainWindow::notificationTimeout(ParseText<Notification>(row.notification)), row.timeout);
    }
}

TEST_F(DispatchTest, NotificationsBecomeBalloonsWithTheConfiguredTitleWhenTheyHaveNone) {
    // Without an icon a notification is dropped.
    deliver(envelope(Message::BROADCAST, "/system_tray/notification",
                     std::make_unique<Notification>(ParseText<Notification>("title: 'lost'")).get()));

    // The icon exists only from here, so the first notification left no balloon. The configured
    // title set next is what an untitled notification borrows.
    showIcon();
    config->set_title("Quor Suite");
    const auto& host = world.session->fakeNotifyIconHost();
    // Reads a balloon back as UTF-8 title, UTF-8 message and timeout.
    auto balloon = [](const xui::NotifyIconData& d) {
        return std::make_tuple(utils::string::utf16ToUtf8(xui::NotifyIconData::fieldText(d.szInfoTitle)),
                               utils::string::utf16ToUtf8(xui::NotifyIconData::fieldText(d.szInfo)), d.uTimeout);
    };
    using B = std::tuple<std::string, std::string, std::uint32_t>;

    auto send = [&](const std::string& text) {
        const auto n = ParseText<Notification>(text);
        deliver(envelope(Message::BROADCAST, "/system_tray/notification", &n));
    };
    // No title, so the balloon uses "Quor Suite"; 1 min 30 s gives 90000 ms.
    send("message: 'Charged' timeout { minutes: 1 seconds: 30 }");
    send("title: 'Headset' message: 'Low battery'");
    send("title: 'Long' message: 'Days' timeout { days: 50 }");

    std::vector<B> shown;
    for (const auto& d : host.balloons()) shown.push_back(balloon(d));
    // The 50-day notification's balloon carries the saturated uint32 maximum.
    EXPECT_THAT(shown, ElementsAre(B{"Quor Suite", "Charged", 90000u},
                                   // No timeout: an empty balloon first, then the real one.
                                   B{"", "", 0u}, B{"Headset", "Low battery", 0u},
                                   B{"Long", "Days", std::numeric_limits<std::uint32_t>::max()}));
}

// ---------------------------------------------------------------------------
// Logging triggers

TEST(LoggingTriggerDispatch, TriggersSwitchUserLoggingAndSaveOrAMissingControllerChangeNothing) {
    testing::World world;
    Configuration config;
    FakeSessions sessions;
    // The checks below follow dispatchMessage with no loop run, so triggers take effect during
    // dispatch.
    MainWindowOptions o;
    o.connection.keepAliveInterval = std::chrono::hours(1);
    o.fastUserSwitching = sessions.factory();
    auto window = std::make_shared<MainWindow>(o);

    // GET goes to the status route and BROADCAST to the changed route, the two trigger routes the
    // table accepts.
    auto trigger = [&](const char* action, Message::Verb verb = Message::BROADCAST) {
        const auto t = ParseText<protocol::logging::Trigger>(std::string("action: ") + action);
        window->dispatchMessage(envelope(verb,
                                         verb == Message::GET ? "/logging/pylon_system_tray/status"
                                                              : "/logging/pylon_system_tray/changed",
                                         &t));
    };
    // No controller: nothing to switch, nothing breaks.
    trigger("ENABLE");

    // Made after the first ENABLE, which found no controller. From here each trigger acts on this
    // one.
    LoggingController controller;
    ASSERT_FALSE(controller->IsUserLoggingEnabled());
    trigger("ENABLE");
    EXPECT_TRUE(controller->IsUserLoggingEnabled());
    // SAVE and INVALID leave the switch as it was; only ENABLE and DISABLE move it.
    trigger("SAVE");
    EXPECT_TRUE(controller->IsUserLoggingEnabled());
    trigger("INVALID");
    EXPECT_TRUE(controller->IsUserLoggingEnabled());
    trigger("DISABLE");
    EXPECT_FALSE(controller->IsUserLoggingEnabled());
    trigger("ENABLE", Message::GET);  // the reply to the status request
    EXPECT_TRUE(controller->IsUserLoggingEnabled());
    // User logging is switched off and the window dropped before the controller's destructor
    // destroys the singleton.
    controller->DisableUserLogging();
    window.reset();
}

// ---------------------------------------------------------------------------
// From a real agent

TEST_F(DispatchTest, WhatARealAgentSendsReachesTheWindow) {
    // The fixture's window is dropped so the agent process is ready before a window exists. The
    // new window then connects to it.
    window.reset();
    e2e::AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    window = makeWindow();
    showIcon();
    ASSERT_TRUE(agent.waitFor("CONNECTED 1"));
    // Seven received messages are required before the agent is told to reply.
    ASSERT_EQ(agent.waitReceived(7, 1).size(), 7u);

    const auto file = world.scratch.writeFile(
        "tray.txt", "title: 'From The Agent' devices { device_id: 'one' } devices { device_id: 'two' }");
    // The agent replies to the list request with the scratch file's description. The title
    // arrives, and both devices arrive in order.
    agent.commandOk("reply-list " + file.string());
    ASSERT_TRUE(world.pumpUntil([&] { return window->Title() == u"From The Agent"; }));
    ASSERT_EQ(window->deviceList().size(), 2u);
    EXPECT_EQ(window->deviceList()[1].device_id(), "two");

    agent.commandOk(
        "send BROADCAST /system_tray/notification quor.protocol.system_tray.Notification title: 'Hi' message: 'There' "
        "timeout { seconds: 5 }");
    ASSERT_TRUE(world.pumpUntil([&] { return !world.session->fakeNotifyIconHost().balloons().empty(); }));
    // Five seconds becomes a balloon timeout of 5000 ms.
    EXPECT_EQ(world.session->fakeNotifyIconHost().balloons().back().uTimeout, 5000u);

    // A frontend restart closes the window, which disconnects from the agent and leaves no tray
    // icon.
    agent.commandOk("send BROADCAST /updates/frontend_restart_incoming");
    ASSERT_TRUE(world.pumpUntil([&] { return window->IsClosed(); }));
    EXPECT_TRUE(agent.waitFor("DISCONNECTED 1"));
    EXPECT_EQ(world.session->fakeNotifyIconHost().iconCount(), 0u);
}

}  // namespace
}  // namespace quor::system_tray
