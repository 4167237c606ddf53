/*
 * Runs the application's lifetime on the UI thread, with its state in one process-wide record.
 * Start checks that a backend is installed and that it is on the UI thread, gets the Application
 * from the caller's callback, calls OnLaunched and then runs the backend loop until something
 * quits it. Exit, or the closing of the last window, quits that loop. The detail functions let
 * backend and window code report system theme changes, which are applied only while the theme
 * follows the system and the app has not set one itself. Start cannot nest, and the state it sets
 * is undone on every way out of it.
 */
#include "xui/application.h"

#include "utils/log.h"
#include "xui/backend.h"
#include "xui/event.h"
#include "xui/window.h"

namespace xui {

namespace {

// UI thread only.
struct ApplicationState {
    std::shared_ptr<Application> current;
    bool running = false;
    bool exitRequested = false;
    bool followingSystem = false;
    bool themePinned = false;
};

ApplicationState& state() {
    // Allocated once and never deleted, so it stays usable from the destructors of other statics
    // at process exit.
    static ApplicationState* s = new ApplicationState();
    return *s;
}

}  // namespace

Application::Application() = default;
Application::~Application() = default;

std::shared_ptr<Application> Application::Current() { return state().current; }

void Application::OnLaunched(const LaunchActivatedEventArgs&) {}

ApplicationTheme Application::RequestedTheme() const { return ApplicationThemeValue(); }

void Application::RequestedTheme(ApplicationTheme theme) {
    // Pinning keeps SystemThemeChanged from overriding the app's choice until FollowSystemTheme or
    // the end of Start clears it.
    state().themePinned = true;
    SetApplicationTheme(theme);
}

void Application::Exit() {
    auto& s = state();
    // An Exit before the loop runs is kept: Start checks exitRequested after OnLaunched and then
    // skips run().
    s.exitRequested = true;
    if (s.running) {
        if (auto backend = CurrentBackend()) backend->loop()->quit();
    }
}

void Application::Start(const ApplicationInitializationCallback& callback) {
    auto backend = CurrentBackend();
    if (!backend || !IsUiThread()) {
        throw hresult_illegal_method_call(u"The application starts on the UI thread of an installed window backend.");
    }
    auto& s = state();
    if (s.running) throw hresult_illegal_method_call(u"An application is running already.");
    s.running = true;
    s.exitRequested = false;

    // Its destructor runs on every exit from Start, including the early returns below and
    // exceptions thrown by the loop.
    struct EndOfRun {
        ~EndOfRun() {
            auto& s = state();
            s.running = false;
            // The application is let go of last, with Current() already empty:
            // its destructor may close windows and tear its own state down.
            auto app = std::move(s.current);
            s.current.reset();
            app.reset();
            // After a run ends, a theme that was set during it no longer blocks system theme
            // changes.
            s.themePinned = false;
        }
    } endOfRun;

    std::shared_ptr<Application> app;
    bool made = InvokeGuarded("application start callback", [&] {
        if (callback) app = callback(ApplicationInitializationCallbackParams{});
    });
    // When InvokeGuarded reports a failed callback, Start returns and EndOfRun resets the state.
    if (!made) return;
    if (!app) {
        QUOR_LOG_ERROR("The application start callback made no application");
        return;
    }
    s.current = app;
    if (!InvokeGuarded("Application::OnLaunched", [&] { app->OnLaunched(LaunchActivatedEventArgs{}); })) return;
    // The loop is entered only if a window is open, because only the closing of the last window
    // (WindowClosedForGood) or Exit quits it.
    if (!s.exitRequested && detail::OpenWindowCount() > 0) backend->loop()->run();
}

namespace detail {

void FollowSystemTheme(bool follow) {
    auto& s = state();
    s.followingSystem = follow;
    s.themePinned = false;
    if (!follow) return;
    if (auto backend = CurrentBackend()) SetApplicationTheme(backend->systemTheme());
}

void SystemThemeChanged() {
    auto& s = state();
    if (!s.followingSystem || s.themePinned) return;
    if (auto backend = CurrentBackend()) SetApplicationTheme(backend->systemTheme());
}

void WindowClosedForGood() {
    auto& s = state();
    // Quits only while Start is running, and only once no window is left open.
    if (!s.running || OpenWindowCount() > 0) return;
    if (auto backend = CurrentBackend()) backend->loop()->quit();
}

}  // namespace detail

}  // namespace xui
