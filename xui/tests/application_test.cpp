// The application's run: Start with its callback, OnLaunched, the two-phase
// close of a window whose first Closed is handled while a dispatcher queue
// shuts down, and the application theme following the system's.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "xui/application.h"
#include "xui/dispatcher.h"
#include "xui/headless.h"
#include "xui/window.h"

namespace {

using Log = std::vector<std::string>;

// Closes as the tray's main window does: the first Closed is handled and
// shuts the window's own dispatcher queue down; when that has completed the
// window closes again, for good.
class TwoPhaseApp : public xui::Application {
public:
    // The log must outlive the app. The destructor's entry shows whether Start released the app
    // before returning.
    explicit TwoPhaseApp(Log& log) : log_(log) {}
    ~TwoPhaseApp() override { log_.push_back("app destroyed"); }

    void OnLaunched(const xui::LaunchActivatedEventArgs&) override {
        log_.push_back("launched");
        window = std::make_shared<xui::Window>();
        controller = xui::DispatcherQueueController::CreateOnCurrentThread();
        // The second phase starts when the queue finishes shutting down: closing is allowed and
        // the window is closed again.
        controller->DispatcherQueue()->ShutdownCompleted([this](auto&&, auto&&) {
            log_.push_back("queue shut down");
            allowClose = true;
            window->Close();
        });
        window->Closed([this](auto&&, const xui::WindowEventArgs& args) {
            // The first close is held and starts the queue shutdown. closedFlag stops a second
            // shutdown when the window then closes for good.
            if (!allowClose) args.Handled(true);
            log_.push_back(allowClose ? "closed for good" : "close held");
            if (closedFlag) return;
            closedFlag = true;
            controller->ShutdownQueueAsync();
        });
        // This second handler runs on both Close calls, even the held one, which is why "app
        // cleanup" appears twice in the expected log.
        window->Closed([this](auto&&, const xui::WindowEventArgs&) { log_.push_back("app cleanup"); });
        window->Activate();
        // The shutdown request arrives on another thread and is handed to the
        // UI thread, holding only a weak reference to the window.
        std::thread([queue = window->DispatcherQueue(), weak = std::weak_ptr<xui::Window>(window)] {
            queue->TryEnqueue([weak] {
                if (auto w = weak.lock()) w->Close();
            });
        }).join();
    }

    std::shared_ptr<xui::Window> window;
    std::shared_ptr<xui::DispatcherQueueController> controller;
    bool allowClose = false;
    bool closedFlag = false;

private:
    Log& log_;
};

class ApplicationTest : public ::testing::Test {
protected:
    xui::headless::HeadlessSession session;
};

TEST_F(ApplicationTest, TheTwoPhaseCloseEndsTheRunAfterTheQueueHasShutDown) {
    Log log;
    std::weak_ptr<xui::Application> seen;
    xui::Application::Start([&](auto&&) {
        auto app = std::make_shared<TwoPhaseApp>(log);
        seen = app;
        return app;
    });
    log.push_back("start returned");
    // The expected order traces both phases: held close, its cleanup, queue shutdown, final close
    // and its cleanup, then the app destroyed before Start returns.
    EXPECT_EQ(log, (Log{"launched", "close held", "app cleanup", "queue shut down", "closed for good", "app cleanup",
                        "app destroyed", "start returned"}));
    EXPECT_TRUE(seen.expired());
    EXPECT_EQ(xui::Application::Current(), nullptr);
    // No window surface is left after the run.
    EXPECT_TRUE(session->surfaces().empty());
}

class RecordingApp : public xui::Application {
public:
    std::function<void()> onLaunched;
    void OnLaunched(const xui::LaunchActivatedEventArgs&) override {
        // Records which application is current while OnLaunched runs.
        current = xui::Application::Current().get();
        if (onLaunched) onLaunched();
    }
    xui::Application* current = nullptr;
};

TEST_F(ApplicationTest, TheCallbacksApplicationIsCurrentWhileItRuns) {
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
    std::shared_ptr<xui::Window> window;
    app->onLaunched = [&] {
        window = std::make_shared<xui::Window>();
        // Enqueued so that Current is checked during the run after OnLaunched. Closing the only
        // window then ends the run.
        xui::DispatcherQueue::GetForCurrentThread()->TryEnqueue([&] {
            EXPECT_EQ(xui::Application::Current(), app);
            window->Close();
        });
    };
    xui::Application::Start([&](auto&&) { return app; });
    EXPECT_EQ(app->current, app.get());
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(xui::Application::Current(), nullptr);
}

TEST_F(ApplicationTest, ARunWithoutAnOpenWindowEndsAtOnce) {
    bool launched = false;
    auto app = std::make_shared<RecordingApp>();
    app->onLaunched = [&] { launched = true; };
    // With no window opened, Start returns right after OnLaunched.
    xui::Application::Start([&](auto&&) { return app; });
    EXPECT_TRUE(launched);

    // A launch that throws is logged and ends the start, with its window.
    auto failing = std::make_shared<RecordingApp>();
    std::shared_ptr<xui::Window> window;
    failing->onLaunched = [&] {
        window = std::make_shared<xui::Window>();
        throw std::runtime_error("launch failed");
    };
    xui::Application::Start([&](auto&&) { return failing; });
    // The window made before the throw lives on after Start until it is released. Its destructor
    // then closes it for good.
    window.reset();  // an open window that nobody holds closes for good
    EXPECT_TRUE(session->surfaces().empty());

    // A callback that throws or makes nothing ends the start as well.
    xui::Application::Start([](auto&&) -> std::shared_ptr<xui::Application> { throw std::runtime_error("no app"); });
    xui::Application::Start([](auto&&) -> std::shared_ptr<xui::Application> { return nullptr; });
    EXPECT_EQ(xui::Application::Current(), nullptr);
}

TEST_F(ApplicationTest, StartRefusesAnotherThreadAndASecondRun) {
    bool refusedOffThread = false;
    std::thread([&] {
        try {
            // Start on a thread other than the UI thread throws hresult_illegal_method_call.
            xui::Application::Start([](auto&&) { return std::make_shared<xui::Application>(); });
        } catch (const xui::hresult_illegal_method_call&) {
            refusedOffThread = true;
        }
    }).join();
    EXPECT_TRUE(refusedOffThread);

    bool refusedNested = false;
    auto app = std::make_shared<RecordingApp>();
    app->onLaunched = [&] {
        try {
            // A Start nested inside a running one is refused in the same way.
            xui::Application::Start([](auto&&) { return std::make_shared<xui::Application>(); });
        } catch (const xui::hresult_illegal_method_call&) {
            refusedNested = true;
        }
    };
    xui::Application::Start([&](auto&&) { return app; });
    EXPECT_TRUE(refusedNested);
}

TEST_F(ApplicationTest, ExitEndsTheRunWithWindowsOpen) {
    auto app = std::make_shared<RecordingApp>();
    std::shared_ptr<xui::Window> window;
    app->onLaunched = [&] {
        window = std::make_shared<xui::Window>();
        // Exit ends the run while the window stays open, not closed.
        xui::DispatcherQueue::GetForCurrentThread()->TryEnqueue([&] { app->Exit(); });
    };
    xui::Application::Start([&](auto&&) { return app; });
    EXPECT_FALSE(window->IsClosed());
}

TEST_F(ApplicationTest, TheApplicationThemeFollowsTheSystemUntilTheApplicationSetsIt) {
    EXPECT_EQ(xui::ApplicationThemeValue(), xui::ApplicationTheme::Light);
    auto element = std::make_shared<xui::FrameworkElement>();
    std::vector<xui::ElementTheme> changes;
    element->ActualThemeChanged([&](const std::shared_ptr<xui::FrameworkElement>& sender, auto&&) {
        changes.push_back(sender->ActualTheme());
    });

    // Until the application sets a theme, the application theme and each element's actual theme
    // follow the system. Each change raises ActualThemeChanged.
    session->setSystemTheme(xui::ApplicationTheme::Dark);
    EXPECT_EQ(xui::ApplicationThemeValue(), xui::ApplicationTheme::Dark);
    EXPECT_EQ(element->ActualTheme(), xui::ElementTheme::Dark);
    session->setSystemTheme(xui::ApplicationTheme::Light);
    EXPECT_EQ(changes, (std::vector<xui::ElementTheme>{xui::ElementTheme::Dark, xui::ElementTheme::Light}));

    auto app = std::make_shared<xui::Application>();
    // Once the application sets RequestedTheme, system changes no longer move the application
    // theme.
    app->RequestedTheme(xui::ApplicationTheme::Dark);
    EXPECT_EQ(app->RequestedTheme(), xui::ApplicationTheme::Dark);
    session->setSystemTheme(xui::ApplicationTheme::Light);
    session->setSystemTheme(xui::ApplicationTheme::Dark);
    session->setSystemTheme(xui::ApplicationTheme::Light);
    EXPECT_EQ(xui::ApplicationThemeValue(), xui::ApplicationTheme::Dark) << "a theme the application set stays";
}

TEST(ApplicationInstallTest, ANewBackendStartsFromTheSystemTheme) {
    {
        xui::headless::HeadlessSession session;
        // This session's Dark theme must not carry over once the session ends.
        session->setSystemTheme(xui::ApplicationTheme::Dark);
    }
    auto backend = std::make_shared<xui::headless::HeadlessBackend>();
    backend->setSystemTheme(xui::ApplicationTheme::Light);  // not installed yet: nothing follows
    // Installing takes the backend's current system theme.
    xui::InstallBackend(backend);
    EXPECT_EQ(xui::ApplicationThemeValue(), xui::ApplicationTheme::Light);
    // Installing a second backend while one is installed throws.
    EXPECT_THROW(xui::InstallBackend(std::make_shared<xui::headless::HeadlessBackend>()),
                 xui::hresult_illegal_method_call);
    xui::UninstallBackend();
    EXPECT_EQ(xui::CurrentBackend(), nullptr);
    // Uninstalling also removes this thread's dispatcher queue, after which a Window can no longer
    // be made.
    EXPECT_EQ(xui::DispatcherQueue::GetForCurrentThread(), nullptr);
    EXPECT_THROW(std::make_shared<xui::Window>(), xui::hresult_illegal_method_call);
}

}  // namespace
