// The main window on the headless backend: what construction leaves, the
// shutdown with and without kill-all, the two-phase close, shutdown requests
// from other threads, the ZR companion at start, and the session switches
// against a real test agent on a scratch pipe.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "quor/system_tray/controls/view_presenter.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/tray_icon.h"
#include "support/agent_process.h"
#include "main_window_test_support.h"
#include "window_test_support.h"
#include "xui/headless.h"

namespace quor::system_tray {
namespace {

using namespace std::chrono_literals;
using testing::Configuration;
using testing::FakeSessions;
using testing::FeatureFlags;
using testing::Launch;
using testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The routes every new connection sends first, in this order.
const std::vector<std::string> kStartSequence = {
    "SUBSCRIBE /updates/frontend_restart_incoming",
    "SUBSCRIBE /system_tray/notification",
    "SUBSCRIBE /system_tray/list",
    "SUBSCRIBE /system_tray/list/partial",
    "GET /system_tray/list",
    "SUBSCRIBE /logging/pylon_system_tray/changed",
    "GET /logging/pylon_system_tray/status",
};

// Maps each received message to its route so that a connection's traffic can be compared with
// kStartSequence by plain vector equality; order is kept, so a reordered or shortened start
// sequence fails.
std::vector<std::string> routesOf(const std::vector<e2e::Received>& received) {
    std::vector<std::string> all;
    for (const auto& r : received) all.push_back(r.route());
    return all;
}

// Each test gets a fresh fixture: `world` supplies the headless session, the launch stubs and
// pumpUntil, `config` is what the window reads, and `sessions` stands behind its session
// notifications; the window made in a test body is a local there, so it is destroyed before
// TearDown runs.
class MainWindowTest : public ::testing::Test {
protected:
    // No keep-alive launches while a test runs (there is no agent unless a
    // test starts one); quick reconnects.
    MainWindowOptions options() {
        // Starts from the quiet options so that keep-alive launches wait an hour and cannot show
        // up among the recorded launches; only the reconnect delay is shortened, to 100 ms.
        MainWindowOptions o = testing::QuietWindowOptions(sessions);
        o.connection.reconnectDelay = 100ms;
        return o;
    }

    // Every test builds its window here, so it has its markup loaded and takes its session
    // component from `sessions`; shared ownership lets a test drop the window with reset() while a
    // queued job is pending.
    std::shared_ptr<MainWindow> makeWindow() {
        return testing::MakeLoadedWindow(options());
    }

    // The tray icon of the window, shown.
    TrayIcon* showIcon(const MainWindow& window) {
        // The icon is a process-wide singleton bound to this window's handle, and its callback
        // ignores every message; TearDown destroys it, so it cannot outlive its test.
        TrayIcon* icon = util::singleton<TrayIcon>::create_instance(0x1FB859BBu, [](std::int64_t) {},
                                                                    window.WindowHandle());
        icon->show();
        return icon;
    }

    void TearDown() override { util::singleton<TrayIcon>::destroy_instance(); }

    testing::World world;
    Configuration config;
    FakeSessions sessions;
};

TEST_F(MainWindowTest, ConstructionLeavesAHiddenToolWindowThatIsConnectingAndOnItsMainView) {
    config->set_title("Quor Test Title");
    // Made before the window so that the constructor's own log lines are recorded.
    LogCapture log;
    auto window = makeWindow();

    std::vector<std::string> texts;
    // Only the texts are compared here; each line's level is dropped.
    for (const auto& line : log.lines()) texts.push_back(line.text);
    EXPECT_TRUE(testing::InOrder(texts, {"MainWindow::MainWindow()", "Set window to not resizeable.",
                                         "Set window to have a border and no title bar.",
                                         "Set window to always be on top.", "Creating main view.",
                                         "MainWindow::MainWindow() end"}))
        << ::testing::PrintToString(texts);

    // Hidden, borderless apart from its border, on top, without a taskbar button.
    EXPECT_FALSE(window->Visible());
    EXPECT_FALSE(window->isShown());
    // The headless session keeps a surface per window that records the style flags the constructor
    // set; a null surface means the window never got one.
    auto* surface = world.session->surfaceOf(*window);
    ASSERT_NE(surface, nullptr);
    EXPECT_FALSE(surface->isResizable());
    EXPECT_TRUE(surface->hasBorder());
    EXPECT_FALSE(surface->hasTitleBar());
    EXPECT_TRUE(surface->isAlwaysOnTop());
    EXPECT_TRUE(surface->isToolWindow());
    EXPECT_EQ(window->Title(), u"Quor Test Title");

    // The watchdog exists but waits for the first show.
    ASSERT_TRUE(window->focusTimer());
    EXPECT_FALSE(window->focusTimer()->IsRunning());
    EXPECT_TRUE(window->focusTimer()->IsRepeating());
    EXPECT_EQ(window->focusTimer()->Interval(), xui::TimeSpan(500ms));

    // The markup's elements are there; the main view is the default view and
    // the content grid holds it.
    ASSERT_TRUE(window->outerGrid() && window->fallbackImage() && window->contentGrid());
    EXPECT_EQ(window->viewManager().defaultViewId(), "MAIN_VIEW");
    EXPECT_EQ(window->viewManager().currentViewName(), "MAIN_VIEW");
    ASSERT_EQ(window->contentGrid()->Children().Size(), 1u);
    // The only child must be the very main view object, compared as a pointer after the cast to
    // UIElement.
    EXPECT_EQ(window->contentGrid()->Children().GetAt(0), std::static_pointer_cast<xui::UIElement>(window->mainView()));

    EXPECT_TRUE(window->systemQueueController());
    EXPECT_TRUE(sessions.started());
    EXPECT_TRUE(sessions.hasCallbacks());
    EXPECT_TRUE(window->hasFastUserSwitching());
    EXPECT_FALSE(window->hasZrKeepAlive());
    EXPECT_FALSE(window->isClosed());
    EXPECT_FALSE(window->isShuttingDown());
    // Nothing is launched at construction: zr is not enabled in config and both keep-alives wait
    // an hour.
    EXPECT_THAT(world.stubs.settle(0), IsEmpty());
}

TEST_F(MainWindowTest, ASessionComponentThatCannotStartIsLoggedAndDropped) {
    // The fake component now refuses to start; the window must log an error, drop it and leave no
    // callbacks registered with it.
    sessions.failStart();
    LogCapture log;
    auto window = makeWindow();
    EXPECT_TRUE(log.contains(testing::error("Unable to initialize FastUserSwitching component")));
    EXPECT_FALSE(window->hasFastUserSwitching());
    EXPECT_FALSE(sessions.hasCallbacks());
}

TEST_F(MainWindowTest, TheCompanionStartsWithTheWindowOnlyWhenTheFlagAndTheConfigurationAllowIt) {
    struct Case {
        const char* name;
        std::optional<bool> flag;  // nothing: no flag store at all
        bool configured;
        bool starts;
    };
    // The companion starts only when the configuration enables it and the flag is on or there is
    // no flag store; an explicit false flag or a disabled configuration keeps it off.
    const Case cases[] = {
        {"no flag store, configured on", std::nullopt, true, true},
        {"flag on, configured on", true, true, true},
        {"flag off, configured on", false, true, false},
        {"flag on, configured off", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the launches of the previous case; that case's window was destroyed at the end of
        // its iteration.
        world.stubs.clear();
        std::unique_ptr<FeatureFlags> flags;
        // When c.flag is empty no FeatureFlags is made, which is the "no flag store" case.
        if (c.flag) flags = std::make_unique<FeatureFlags>(std::vector<std::pair<std::string, bool>>{{"zr_enabled", *c.flag}});
        config->set_zr_enabled(c.configured);
        auto window = makeWindow();
        EXPECT_EQ(window->hasZrKeepAlive(), c.starts);
        if (c.starts) {
            // Exactly one launch: the companion, with no arguments.
            EXPECT_THAT(world.stubs.settle(1), ElementsAre(Launch{"qpylon_zr.exe", {}}));
        } else {
            EXPECT_THAT(world.stubs.settle(0), IsEmpty());
        }
    }
}

TEST_F(MainWindowTest, ShutdownWithoutKillAllLaunchesNothingAndClosesInTwoPhases) {
    auto window = makeWindow();
    TrayIcon* icon = showIcon(*window);
    auto& host = world.session->fakeNotifyIconHost();
    ASSERT_EQ(host.iconCount(), 1u);

    // A handler registered after the window's own, as the application's is.
    int closedEvents = 0;
    // Registered after makeWindow, so it runs after the window's own Closed handler.
    window->Closed([&](const std::shared_ptr<xui::Object>&, const xui::WindowEventArgs&) { ++closedEvents; });

    // Made after construction so that only shutdown's lines are recorded.
    LogCapture log;
    window->shutdown(false);
    EXPECT_TRUE(log.contains(testing::info("MainWindow::shutdown")));
    EXPECT_EQ(host.iconCount(), 0u);
    EXPECT_FALSE(icon->isIconAdded());
    EXPECT_FALSE(window->connection().isConnected());

    // First phase: the close was refused, the window cleaned up.
    EXPECT_EQ(closedEvents, 1);
    // isClosed() is the window's own cleaned-up flag, while IsClosed() below still reports the
    // framework window as open, because the first close was refused.
    EXPECT_TRUE(window->isClosed());
    EXPECT_TRUE(window->isShuttingDown());
    EXPECT_FALSE(window->IsClosed());
    EXPECT_FALSE(window->focusTimer());
    EXPECT_FALSE(window->appWindow());

    // Second phase: the window's own queue has shut down, the close goes through.
    world.pumpUntil([&] { return window->IsClosed(); });
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(closedEvents, 2);

    // A second shutdown does its work but closes nothing again.
    window->shutdown(false);
    world.session->runUntilIdle();
    EXPECT_EQ(closedEvents, 2);
    EXPECT_THAT(world.stubs.settle(0), IsEmpty());
}

TEST_F(MainWindowTest, ShutdownWithKillAllStopsTheSiblingsAndTheCompanionItRan) {
    {
        SCOPED_TRACE("companion off");
        auto window = makeWindow();
        window->shutdown(true);
        // Without the companion, kill-all launches the two siblings in this order, each with
        // --killall.
        EXPECT_THAT(world.stubs.settle(2),
                    ElementsAre(Launch{"qpylon.exe", {"--killall"}}, Launch{"qpylon_agent.exe", {"--killall"}}));
    }
    {
        SCOPED_TRACE("companion on");
        world.stubs.clear();
        config->set_zr_enabled(true);
        auto window = makeWindow();
        ASSERT_TRUE(window->hasZrKeepAlive());
        window->shutdown(true);
        EXPECT_FALSE(window->hasZrKeepAlive());
        // With the companion, the list also holds its start from construction (third, no
        // arguments) and then its own --killall.
        EXPECT_THAT(world.stubs.settle(4),
                    ElementsAre(Launch{"qpylon.exe", {"--killall"}}, Launch{"qpylon_agent.exe", {"--killall"}},
                                Launch{"qpylon_zr.exe", {}}, Launch{"qpylon_zr.exe", {"--killall"}}));
        config->set_zr_enabled(false);
    }
}

TEST_F(MainWindowTest, AShutdownRequestedFromAnotherThreadRunsOnceOnTheUiThread) {
    auto window = makeWindow();
    LogCapture log;
    // The thread only queues the request and is joined at once, so the check below runs before the
    // UI thread has taken the job.
    std::thread([&] { window->requestShutdown(false); }).join();
    EXPECT_FALSE(window->isClosed()) << "nothing runs before the UI thread takes the job";

    world.pumpUntil([&] { return window->IsClosed(); });
    EXPECT_TRUE(window->isClosed());

    // After the close a request does nothing at all.
    std::thread([&] { window->requestShutdown(true); }).join();
    world.session->runUntilIdle();
    int shutdowns = 0;
    // Counts the "MainWindow::shutdown" lines: the first request and the late one together must
    // give exactly 1.
    for (const auto& line : log.lines()) shutdowns += line.text == "MainWindow::shutdown" ? 1 : 0;
    EXPECT_EQ(shutdowns, 1);
    // The late request asked for kill-all, yet nothing is launched, so it did nothing.
    EXPECT_THAT(world.stubs.settle(0), IsEmpty());
}

TEST_F(MainWindowTest, AShutdownJobForAWindowThatIsGoneDoesNothing) {
    auto window = makeWindow();
    window->requestShutdown(true);
    LogCapture log;
    // The job is already queued when the window is released; since no shutdown runs afterwards,
    // the queued job does not keep the window alive.
    window.reset();
    world.session->runUntilIdle();
    EXPECT_FALSE(log.contains(testing::info("MainWindow::shutdown")));
    EXPECT_THAT(world.stubs.settle(0), IsEmpty());
}

// ---------------------------------------------------------------------------
// Against a real agent

class MainWindowWithAgent : public MainWindowTest {
protected:
    // An ASSERT failure in SetUp skips the test body, so no test runs without a live agent.
    void SetUp() override { ASSERT_TRUE(agent.ready()); }

    // Waits for the start sequence of connection `connection`.
    void expectStartSequence(int connection) {
        // Waits for the first kStartSequence.size() messages of that connection; connections are
        // numbered by the agent from 1.
        EXPECT_EQ(routesOf(agent.waitReceived(kStartSequence.size(), connection)), kStartSequence)
            << "connection " << connection;
    }

    e2e::AgentProcess agent;
};

TEST_F(MainWindowWithAgent, SessionSwitchesDisconnectAndReconnectButALogOffChangesNothing) {
    LogCapture log;
    auto window = makeWindow();
    ASSERT_TRUE(agent.waitFor("CONNECTED 1"));
    expectStartSequence(1);

    // Log-off: the connection stays.
    sessions.disconnect(true);
    EXPECT_TRUE(log.contains(testing::info("Received fast user switch disconnect event")));
    // A log-off (disconnect(true)) must leave the connection up for at least 500 ms.
    EXPECT_FALSE(agent.waitFor("DISCONNECTED 1", 0, 500ms));

    // Switched away: disconnected, and nothing reconnects.
    sessions.disconnect(false);
    EXPECT_TRUE(agent.waitFor("DISCONNECTED 1"));
    // One second is ten times the 100 ms reconnect delay, so no reconnect means a switch-away
    // suppresses reconnection.
    EXPECT_FALSE(agent.waitFor("CONNECTED 2", 0, 1s));

    // Back: connected again, with the whole start sequence.
    sessions.connect();
    EXPECT_TRUE(log.contains(testing::info("Received fast user switch connect event")));
    ASSERT_TRUE(agent.waitFor("CONNECTED 2"));
    // The new connection resends the whole start sequence, in order.
    expectStartSequence(2);
}

TEST_F(MainWindowWithAgent, AClosedConnectionIsOpenedAgainAndAShutdownClosesItForGood) {
    auto window = makeWindow();
    ASSERT_TRUE(agent.waitFor("CONNECTED 1"));
    expectStartSequence(1);

    // The agent drops the connection itself; the window opens a new one after the reconnect delay
    // and resubscribes.
    agent.commandOk("close");
    ASSERT_TRUE(agent.waitFor("CONNECTED 2"));
    expectStartSequence(2);

    window->shutdown(false);
    EXPECT_TRUE(agent.waitFor("DISCONNECTED 2"));
    world.pumpUntil([&] { return window->IsClosed(); });
    // 800 ms is eight reconnect delays; no third connection may appear after shutdown.
    EXPECT_FALSE(agent.waitFor("CONNECTED 3", 0, 800ms)) << "a closed window reconnects";
}

}  // namespace
}  // namespace quor::system_tray
