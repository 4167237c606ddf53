// The application object on the headless backend: the command line and the
// instance rules with the launches they make (recorded by stub siblings)
// and the exit they end in, the first instance's icon and window, the tray
// icon's event codes, the singletons' teardown (order, waits, once only),
// and whole runs that end on process control's shutdown event and on the
// agent's frontend-restart broadcast.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "quor/logging/controller.h"
#include "quor/logging/logging_events_handler.h"
#include "quor/platform/named_event.h"
#include "quor/platform/process_control.h"
#include "quor/system_tray/app.h"
#include "quor/system_tray/configuration.h"
#include "quor/system_tray/tray_icon.h"
#include "quor/util/feature_flags.h"
#include "support/agent_process.h"
#include "utils/shared_singleton.h"
#include "window_test_support.h"
#include "xui/application.h"
#include "xui/headless.h"

namespace quor::system_tray {
namespace {

using namespace std::chrono_literals;
using testing::FakeSessions;
using testing::Launch;
using testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Handler = utils::object_oriented::SharedSingleton<logging::LoggingEventsHandler>;
using Controller = utils::object_oriented::SharedSingleton<logging::Controller>;

const Launch kAgent{"qpylon_agent.exe", {}};
const Launch kUi{"qpylon.exe", {"--notray"}};
const Launch kUiKillAll{"qpylon.exe", {"--killall"}};
const Launch kAgentKillAll{"qpylon_agent.exe", {"--killall"}};

bool noSingletons() {
    return util::singleton<TrayIcon>::instance() == nullptr &&
           util::singleton<util::feature_flags::features>::instance() == nullptr && !Handler::instance() &&
           !Controller::instance() && util::singleton<configuration>::instance() == nullptr;
}

class AppTest : public ::testing::Test {
protected:
    AppOptions options() {
        AppOptions o;
        o.exit = [this](int code) { exits.push_back(code); };
        o.window.connection.keepAliveInterval = std::chrono::hours(1);
        o.window.connection.reconnectDelay = 100ms;
        o.window.zrKeepAliveInterval = std::chrono::hours(1);
        o.window.fastUserSwitching = sessions.factory();
        return o;
    }

    // An application launched with `arguments`.
    std::shared_ptr<App> launch(std::vector<std::string> arguments) {
        SetProcessArguments(std::move(arguments));
        auto app = std::make_shared<App>(options());
        log.reset();
        log = std::make_unique<LogCapture>();  // after the constructor: the controller replaces the logger
        app->OnLaunched({});
        return app;
    }

    void TearDown() override {
        SetProcessArguments(std::vector<std::string>{});
        EXPECT_TRUE(noSingletons());
    }

    bool logged(const std::string& text) const {
        for (const auto& line : log->lines()) {
            if (line.text == text) return true;
        }
        return false;
    }

    testing::World world;
    FakeSessions sessions;
    std::vector<int> exits;
    std::unique_ptr<LogCapture> log;
};

// ---------------------------------------------------------------------------
// The command line

TEST_F(AppTest, OptionsMatchWholeArgumentsExactlyAndChooseTheLaunches) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<Launch> launches;  // sorted
        bool exits;                    // the kill-all path (exit 0, no window)
    };
    const std::vector<Case> cases = {
        {{}, {kUi, kAgent}, false},
        {{"--minimized"}, {kAgent}, false},
        {{"--background"}, {kAgent}, false},
        {{"--killall"}, {kUiKillAll, kAgentKillAll}, true},
        {{"--shutdown"}, {kUiKillAll, kAgentKillAll}, true},
        {{"--killall", "--minimized"}, {kUiKillAll, kAgentKillAll}, true},
        {{"--background", "--shutdown"}, {kUiKillAll, kAgentKillAll}, true},
        {{"extra", "--minimized", "words"}, {kAgent}, false},
        // Another case, a single dash, a value glued on, or bytes that are not
        // UTF-8: no option.
        {{"--KILLALL", "--Minimized"}, {kUi, kAgent}, false},
        {{"-killall", "-minimized", "--shutdown=1", "--background "}, {kUi, kAgent}, false},
        {{"--killall\xff", std::string("--minimized\xc0\xaf")}, {kUi, kAgent}, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // Events of its own, so that this process is the first instance again.
        testing::ScopedEnv events("QPYLON_EVENT_NAMESPACE",
                                  world.scratch.eventNamespace() + "r" + std::to_string(++round) + "_");
        world.stubs.clear();
        exits.clear();
        auto app = launch(c.arguments);
        EXPECT_EQ(world.stubs.settle(c.launches.size()), c.launches);
        if (c.exits) {
            EXPECT_THAT(exits, ElementsAre(0));
            EXPECT_FALSE(app->window());
            EXPECT_TRUE(app->singletonsCleanedUp());
            EXPECT_TRUE(logged("Shutting down other instances of system tray..."));
            EXPECT_TRUE(logged("All are shut down now, exiting."));
        } else {
            EXPECT_THAT(exits, IsEmpty());
            EXPECT_TRUE(app->window());
            EXPECT_FALSE(app->singletonsCleanedUp());
        }
        app.reset();
        EXPECT_TRUE(noSingletons());
    }
}

TEST_F(AppTest, KillAllSignalsTheRunningInstanceThenStopsTheSiblings) {
    // The running instance, as another tray process would hold it.
    platform::ProcessControl running(App::kLockdownName, "qpylon_system_tray", true);
    ASSERT_TRUE(running.Initialize());
    ASSERT_TRUE(running.IsFirstInstance());
    std::atomic<int> shutdowns{0};
    running.SetCallbacks([&] { ++shutdowns; }, [] {}, [] {});

    auto app = launch({"--killall"});
    EXPECT_TRUE(e2e::waitUntil([&] { return shutdowns.load() == 1; }));
    EXPECT_THAT(world.stubs.settle(2), ElementsAre(kUiKillAll, kAgentKillAll));
    EXPECT_THAT(exits, ElementsAre(0));
    EXPECT_FALSE(app->window());
}

TEST_F(AppTest, UnderLockdownNothingStartsUnlessItIsAKillAll) {
    std::error_code error;
    bool existed = false;
    auto lockdown = platform::Event::CreateOrOpen(std::string("Global\\") + App::kLockdownName,
                                                  platform::ResetMode::Manual, true, existed, error);
    ASSERT_TRUE(lockdown) << error.message();
    {
        auto app = launch({"--minimized"});
        EXPECT_TRUE(logged("Under lockdown, exiting."));
        EXPECT_THAT(exits, ElementsAre(0));
        EXPECT_FALSE(app->window());
        EXPECT_THAT(world.stubs.settle(0), IsEmpty());
    }
    exits.clear();
    {
        auto app = launch({"--killall"});
        EXPECT_FALSE(logged("Under lockdown, exiting."));
        EXPECT_THAT(exits, ElementsAre(0));
        EXPECT_THAT(world.stubs.settle(2), ElementsAre(kUiKillAll, kAgentKillAll));
    }
}

TEST_F(AppTest, ASecondInstanceStillLaunchesThenExits) {
    platform::ProcessControl first(App::kLockdownName, "qpylon_system_tray", true);
    ASSERT_TRUE(first.Initialize());
    {
        auto app = launch({});
        EXPECT_TRUE(logged("Another instance is already running, exiting."));
        EXPECT_THAT(exits, ElementsAre(0));
        EXPECT_FALSE(app->window());
        EXPECT_TRUE(app->singletonsCleanedUp());
        EXPECT_THAT(world.stubs.settle(2), ElementsAre(kUi, kAgent));
    }
    exits.clear();
    world.stubs.clear();
    {
        auto app = launch({"--minimized"});
        EXPECT_THAT(exits, ElementsAre(0));
        EXPECT_THAT(world.stubs.settle(1), ElementsAre(kAgent));
    }
}

TEST_F(AppTest, ProcessControlThatCannotMakeItsEventsEndsTheLaunch) {
    // A namespace too long for any event name.
    testing::ScopedEnv longNames("QPYLON_EVENT_NAMESPACE", std::string(300, 'n'));
    auto app = launch({});
    EXPECT_TRUE(log->contains(testing::error("Failed to initialize ProcessControl object")));
    EXPECT_THAT(exits, ElementsAre(0));
    EXPECT_FALSE(app->window());
    EXPECT_TRUE(app->singletonsCleanedUp());
    EXPECT_THAT(world.stubs.settle(0), IsEmpty());
}

// ---------------------------------------------------------------------------
// The first instance

TEST_F(AppTest, TheFirstInstanceShowsItsIconAndKeepsItsWindowHidden) {
    auto app = launch({"--minimized"});
    ASSERT_TRUE(app->window());
    EXPECT_THAT(exits, IsEmpty());
    EXPECT_TRUE(app->hasProcessControl());
    EXPECT_EQ(app->trayIconId(), 0x1FB859BBu);

    const auto icon = world.session->fakeNotifyIconHost().icon(app->window()->WindowHandle(), 0x1FB859BBu);
    ASSERT_TRUE(icon);
    EXPECT_EQ(xui::NotifyIconData::fieldText(icon->szTip), u"Pylon");
    EXPECT_FALSE(app->window()->Visible());
    EXPECT_FALSE(app->window()->isShown());
    EXPECT_FALSE(app->window()->focusTimer()->IsRunning());
}

// Large blocks go back to the system when freed: once the application is
// made, a block of a few megabytes gets a mapping of its own even after a
// larger one was freed (left to itself the allocator would by then serve it
// from the heap, whose freed pages stay resident).
TEST_F(AppTest, LargeBlocksAreMappedOnTheirOwnOnceTheApplicationIsMade) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer: its allocator stands in for the C library's, whose mapped blocks this "
                    "test counts";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "under AddressSanitizer: its allocator stands in for the C library's, whose mapped blocks this "
                    "test counts";
#endif
#endif
    auto app = launch({"--minimized"});
    const auto allocate = [](std::size_t size) {
        void* block = std::malloc(size);
        std::memset(block, 1, size);
        asm volatile("" : : "g"(block) : "memory");  // the block is used
        return block;
    };
    // Larger than every free piece the heap holds now, so that the heap
    // could serve it only from what the larger block leaves behind.
    const std::size_t size = std::max(std::size_t{2} << 20, ::mallinfo2().fordblks + (std::size_t{1} << 20));
    if (size > (std::size_t{24} << 20)) GTEST_SKIP() << "the heap holds too much free memory to tell";
    std::free(allocate(size + (std::size_t{8} << 20)));
    const std::size_t mappedBefore = ::mallinfo2().hblks;
    void* block = allocate(size);
    EXPECT_EQ(::mallinfo2().hblks, mappedBefore + 1);
    std::free(block);
    EXPECT_EQ(::mallinfo2().hblks, mappedBefore);
}

TEST_F(AppTest, TrayEventCodesHideShowOrOpenTheMainApplication) {
    auto app = launch({"--minimized"});
    const auto window = app->window();
    ASSERT_TRUE(window);
    world.stubs.settle(1);
    world.stubs.clear();
    auto& host = world.session->fakeNotifyIconHost();
    const auto click = [&](std::int64_t code) {
        log->clear();
        host.sendIconEvent(window->WindowHandle(), App::kTrayIconId, code);
        world.session->runUntilIdle();
    };

    world.session->runUntilIdle();  // the window's first layout pass (it logs its resize)
    click(0x0201);  // a left button going down: nothing
    EXPECT_THAT(log->lines(), IsEmpty());
    EXPECT_FALSE(window->isShown());

    // Each activation shows the window on its default view.
    for (std::int64_t code : {0x0400, 0x0401, 0x0205, 0x007B, 0x7FFF0400}) {
        SCOPED_TRACE(code);
        window->viewManager().updateView("elsewhere", std::make_shared<xui::StackPanel>());
        window->viewManager().pushView("elsewhere");
        click(code);
        EXPECT_TRUE(log->contains(
            testing::info("Activation from system tray! Code: " + std::to_string(code & 0xFFFF))));
        EXPECT_TRUE(window->isShown());
        EXPECT_TRUE(window->Visible());
        EXPECT_EQ(window->viewManager().currentViewName(), "MAIN_VIEW");
        EXPECT_TRUE(window->focusTimer()->IsRunning());

        click(0x0008);  // the icon lost the focus
        EXPECT_TRUE(log->contains(testing::info("Kill focus from system tray! Code: 8")));
        EXPECT_FALSE(window->isShown());
    }

    click(0x0203);
    EXPECT_TRUE(log->contains(testing::info("Double button click from system tray! Code: 515")));
    EXPECT_THAT(world.stubs.settle(1), ElementsAre(kUi));
    EXPECT_FALSE(window->isShown());
}

// ---------------------------------------------------------------------------
// Teardown

TEST_F(AppTest, SingletonsGoInTheirOrderAndSharedOnesHeldElsewhereDelayItByAboutASecondEach) {
    auto app = launch({"--minimized"});
    ASSERT_TRUE(app->window());

    // Other owners that never let go: each holds teardown up for its second.
    auto handler = Handler::instance();
    auto controller = Controller::instance();
    ASSERT_TRUE(handler && controller);

    // What is still there while each of them is waited for.
    struct Seen {
        bool icon, features, handler, controller, configuration;
    };
    std::vector<Seen> seen;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done.load()) {
            seen.push_back({util::singleton<TrayIcon>::instance() != nullptr,
                            util::singleton<util::feature_flags::features>::instance() != nullptr,
                            Handler::instance() != nullptr, Controller::instance() != nullptr,
                            util::singleton<configuration>::instance() != nullptr});
            std::this_thread::sleep_for(10ms);
        }
    });

    const auto start = std::chrono::steady_clock::now();
    app->window()->shutdown(false);  // the window's first close runs the cleanup
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    watcher.join();

    EXPECT_TRUE(app->singletonsCleanedUp());
    EXPECT_TRUE(app->windowClosed());
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 10s);
    EXPECT_TRUE(noSingletons());

    // While the handler was waited for: icon and flags gone, controller and
    // configuration there; while the controller was: only the configuration.
    bool sawHandlerWait = false, sawControllerWait = false;
    for (const Seen& s : seen) {
        if (!s.handler && s.controller) {
            sawHandlerWait = true;
            EXPECT_FALSE(s.icon || s.features);
            EXPECT_TRUE(s.configuration);
        }
        if (!s.handler && !s.controller && s.configuration) {
            sawControllerWait = true;
            EXPECT_FALSE(s.icon || s.features);
        }
        if (s.icon) {
            EXPECT_TRUE(s.features && s.handler && s.controller && s.configuration);
        }
    }
    EXPECT_TRUE(sawHandlerWait);
    EXPECT_TRUE(sawControllerWait);
}

TEST_F(AppTest, TheCleanupRunsOnceWhicheverPathReachesItFirst) {
    auto app = launch({"--minimized"});
    const auto window = app->window();
    ASSERT_TRUE(window);
    window->shutdown(false);
    ASSERT_TRUE(app->singletonsCleanedUp());
    ASSERT_TRUE(noSingletons());

    // A singleton made afterwards is not torn down again: not by the window's
    // second close, not by another cleanup, not by the destructor.
    util::singleton<configuration>::create_instance();
    world.pumpUntil([&] { return window->IsClosed(); });
    EXPECT_TRUE(window->IsClosed());
    app->cleanup();
    app.reset();
    EXPECT_NE(util::singleton<configuration>::instance(), nullptr);
    util::singleton<configuration>::destroy_instance();
}

TEST_F(AppTest, DestroyingALaunchedApplicationClosesItsWindowAndCleansUp) {
    auto app = launch({"--minimized"});
    const std::weak_ptr<MainWindow> window = app->window();
    app.reset();
    EXPECT_TRUE(noSingletons());
    EXPECT_TRUE(window.expired());
}

// ---------------------------------------------------------------------------
// Whole runs

class AppRun : public AppTest {
protected:
    // Runs the application as the program does, until its loop ends.
    void run(const std::function<void(App&)>& whileRunning) {
        SetProcessArguments(std::vector<std::string>{"--minimized"});
        std::thread driver;
        xui::Application::Start([&](const xui::ApplicationInitializationCallbackParams&) {
            auto app = std::make_shared<App>(options());
            application = app;
            log = std::make_unique<LogCapture>();
            // Runs on its own thread once the loop is going.
            driver = std::thread([this, whileRunning, app = app.get()] { whileRunning(*app); });
            return app;
        });
        if (driver.joinable()) driver.join();
    }

    std::weak_ptr<xui::Application> application;
};

TEST_F(AppRun, ProcessControlsShutdownEventEndsTheRunWithTheIconRemovedAndTheAgentLinkClosed) {
    e2e::AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    run([&](App&) {
        ASSERT_TRUE(agent.waitFor("CONNECTED 1"));
        ASSERT_EQ(agent.waitReceived(7, 1).size(), 7u);
        std::error_code error;
        auto shutdown = platform::Event::Open("Local\\qpylon_system_tray_shutdown", error);
        ASSERT_TRUE(shutdown) << error.message();
        shutdown->Set();
    });
    // Start has returned: the loop ended.
    EXPECT_TRUE(application.expired());
    EXPECT_TRUE(log->contains(testing::info("Received shutdown request...")));
    EXPECT_TRUE(agent.waitFor("DISCONNECTED 1"));
    EXPECT_EQ(world.session->fakeNotifyIconHost().iconCount(), 0u);
    EXPECT_THAT(exits, IsEmpty());
}

TEST_F(AppRun, AFrontendRestartBroadcastEndsTheRunTheSameWay) {
    e2e::AgentProcess agent;
    ASSERT_TRUE(agent.ready());
    run([&](App&) {
        ASSERT_TRUE(agent.waitFor("CONNECTED 1"));
        ASSERT_EQ(agent.waitReceived(7, 1).size(), 7u);
        agent.commandOk("reply-list");
        agent.commandOk("send BROADCAST /updates/frontend_restart_incoming");
    });
    EXPECT_TRUE(application.expired());
    EXPECT_TRUE(agent.waitFor("DISCONNECTED 1"));
    EXPECT_EQ(world.session->fakeNotifyIconHost().iconCount(), 0u);
    EXPECT_THAT(world.stubs.settle(1), ElementsAre(kAgent)) << "a frontend restart kills nothing";
}

}  // namespace
}  // namespace quor::system_tray
