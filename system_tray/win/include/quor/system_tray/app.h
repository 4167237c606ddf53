#pragma once

// The tray program's application object.
//
//   int main(int argc, char** argv) {
//       quor::system_tray::SetProcessArguments(argc, argv);
//       xui::InstallBackend(xui::qt::CreateQtBackend(argc, argv));
//       xui::Application::Start([](auto&&) { return std::make_shared<quor::system_tray::App>(); });
//       return 0;
//   }
//
// The constructor prepares the process (markup, UTF-8 locale, configuration,
// feature flags, logging, the logging-events handler). OnLaunched reads the
// command line, claims the instance identity, handles "--killall" /
// "--shutdown", the lockdown and a second instance (each ends the process
// with 0 after the cleanup), launches the agent and, unless "--minimized" or
// "--background", the main application, and for the first instance makes the
// hidden main window, the process-control callbacks and the tray icon.
//
// The singletons are torn down once, in a fixed order, whichever comes
// first: the window's first close, an early end of the launch, or the
// destructor.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quor/platform/process_control.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/tray_icon.h"
#include "quor/system_tray/xaml_type_info.h"
#include "xui/application.h"
#include "xui/metadata.h"
#include "xui/window.h"

namespace quor::system_tray {

// The command line as the application object reads it: main()'s arguments
// without the program path, in order. An argument that is not valid UTF-8
// is kept as an empty string (it matches no option).
void SetProcessArguments(int argc, const char* const* argv);
void SetProcessArguments(std::vector<std::string> arguments);
std::vector<std::string> ProcessArguments();

// What the program leaves at its defaults and tests replace.
struct AppOptions {
    // Ends the process after an early end of the launch; empty: std::exit.
    // When it returns (tests), OnLaunched returns at once.
    std::function<void(int)> exit;
    // The main window's settings.
    MainWindowOptions window;
    // The tray icon's settings.
    TrayIconOptions trayIcon;
};

class App final : public xui::Application, public xui::IXamlMetadataProvider {
public:
    static constexpr std::u16string_view kMarkup = u"ms-appx:///App.xaml";
    static constexpr const char* kFeatureFileName = "quor_features.cfg";
    static constexpr const char* kLoggerName = "system_tray";
    static constexpr const char* kProductName = "pylon";
    static constexpr const char* kLockdownName = "Global\\Lockdown_QPYLON_201708";
    static constexpr std::uint32_t kTrayIconId = 0x1FB859BB;

    // Throws what the singleton holders throw when an instance exists.
    App();
    explicit App(AppOptions options);
    // Closes the window unless it closed already, then the cleanup.
    ~App() override;

    void OnLaunched(const xui::LaunchActivatedEventArgs& args) override;

    // Releases process control and tears the singletons down, once.
    void cleanup();

    // Process control's callbacks (its "Process Control" thread).
    void onShutdownRequest();
    void onActivationRequest();
    void onShutdownWithRemoveUserStorageRequest();
    // The tray icon's callback (UI thread): the event in the low 16 bits.
    void onTrayIconEvent(std::int64_t value);
    // The window's Closed handler, registered after the window's own.
    void onWindowClosed(const std::shared_ptr<xui::Object>& sender, const xui::WindowEventArgs& args);

    // The program's types for the markup loader.
    std::shared_ptr<xui::IXamlType> GetXamlType(const xui::TypeName& type) override;
    std::shared_ptr<xui::IXamlType> GetXamlType(const xui::hstring& fullName) override;
    std::vector<xui::XmlnsDefinition> GetXmlnsDefinitions() override;

    const std::shared_ptr<MainWindow>& window() const { return window_; }
    bool hasProcessControl() const { return processControl_ != nullptr; }
    bool singletonsCleanedUp() const { return singletonsCleanedUp_.load(); }
    bool windowClosed() const { return windowClosed_.load(); }
    std::uint32_t trayIconId() const { return trayIconId_; }

    xui::hstring GetRuntimeClassName() const override { return u"quor_system_tray.App"; }

private:
    // An early end of the launch: cleanup, then the exit function with 0.
    void endProcess();
    // Hide, bring the window forward, show it on its default view.
    void activateWindow();

    AppOptions options_;
    std::shared_ptr<XamlMetaDataProvider> provider_ = std::make_shared<XamlMetaDataProvider>();

    std::shared_ptr<MainWindow> window_;
    std::unique_ptr<platform::ProcessControl> processControl_;
    std::atomic<bool> singletonsCleanedUp_{false};
    std::atomic<bool> windowClosed_{false};
    std::uint32_t trayIconId_ = kTrayIconId;
};

// Tears the singletons down in this order: tray icon, feature flags,
// logging-events handler, logging controller, configuration. Each of the two
// shared ones (handler, controller) is waited for, in 50 ms steps and for at
// most 1 s, while another owner still holds it; the teardown goes on either
// way.
void cleanupSingletons();

}  // namespace quor::system_tray
