#pragma once

// The application object and the run of the UI loop.
//
//   int main(int argc, char** argv) {
//       xui::qt::InstallBackend(argc, argv);     // or a HeadlessSession in tests
//       xui::Application::Start([](auto&&) { return std::make_shared<App>(); });
//       return 0;
//   }
//
// Start makes the application (the callback's result stays the current
// application for the whole run), calls its OnLaunched, runs the loop while a
// window is open and returns when the last window has closed for good (at
// once when OnLaunched left no window open).

#include <functional>
#include <memory>

#include "xui/object.h"
#include "xui/theme.h"

namespace xui {

class Application;
class ResourceDictionary;

class LaunchActivatedEventArgs {
public:
    LaunchActivatedEventArgs() = default;
    explicit LaunchActivatedEventArgs(hstring arguments) : arguments_(std::move(arguments)) {}
    // The launch's arguments as one text (the layer passes none).
    const hstring& Arguments() const noexcept { return arguments_; }

private:
    hstring arguments_;
};

class ApplicationInitializationCallbackParams {};

// Makes the application; what it returns is kept as the current application
// until Start returns.
using ApplicationInitializationCallback =
    std::function<std::shared_ptr<Application>(const ApplicationInitializationCallbackParams&)>;

class Application : public Object {
public:
    Application();
    ~Application() override;

    // The application of the running Start, or nullptr.
    static std::shared_ptr<Application> Current();

    // Runs the application on the calling thread, which must be the UI thread
    // of the installed backend (hresult_illegal_method_call otherwise, or
    // when a Start is running already). An exception from the callback or
    // from OnLaunched is logged and ends the start (the loop does not run).
    static void Start(const ApplicationInitializationCallback& callback);

    // Called once by Start after the callback, on the UI thread.
    virtual void OnLaunched(const LaunchActivatedEventArgs& args);

    // The application's theme: the system's (followed as it changes) until
    // it is set here; setting it pins it. UI thread only.
    ApplicationTheme RequestedTheme() const;
    void RequestedTheme(ApplicationTheme theme);

    // Ends the loop of the running Start soon, whatever windows are open.
    void Exit();

    // The application's resources (its markup sets them); empty until set.
    std::shared_ptr<ResourceDictionary> Resources() const { return resources_; }
    void Resources(std::shared_ptr<ResourceDictionary> value) { resources_ = std::move(value); }

    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Application"; }

private:
    std::shared_ptr<ResourceDictionary> resources_;
};

namespace detail {
// Theme following (called by the backend installation and the backend).
void FollowSystemTheme(bool follow);
void SystemThemeChanged();
// A window closed for good: ends the running Start when none is left open.
void WindowClosedForGood();
}  // namespace detail

}  // namespace xui
