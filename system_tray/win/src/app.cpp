// The application object: process preparation, the launch with its command
// line and instance rules, the tray icon's events and the singletons'
// teardown.

#include "quor/system_tray/app.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "quor/filesystem/locale.h"
#include "quor/logging/config.h"
#include "quor/logging/controller.h"
#include "quor/logging/logging_events_handler.h"
#include "quor/logging/suite_names.h"
#include "quor/system_tray/configuration.h"
#include "quor/system_tray/shared/launchers.h"
#include "quor/util/feature_flags.h"
#include "utils/log.h"
#include "utils/shared_singleton.h"
#include "utils/string.h"
#include "xui/markup.h"

namespace quor::system_tray {

namespace {

// Blocks from this size on get a mapping of their own (see App::App).
constexpr int kLargeBlock = 1 << 20;

struct Arguments {
    std::mutex mutex;
    std::vector<std::string> list;
};

Arguments& arguments() {
    static Arguments* stored = new Arguments();
    return *stored;
}

// An argument as the application reads it: the same bytes when they are
// UTF-8, else the empty text.
std::string checkedArgument(std::string argument) {
    if (!argument.empty() && utils::string::utf8ToUtf16(argument).empty()) return {};
    return argument;
}

// Lets go of a shared singleton and waits, in 50 ms steps for at most 1 s,
// while another owner still holds it.
template <class T>
void tearDownShared() {
    using Holder = utils::object_oriented::SharedSingleton<T>;
    const std::weak_ptr<T> weak = Holder::instance();
    Holder::destroyInstance();
    constexpr auto kStep = std::chrono::milliseconds(50);
    constexpr auto kLimit = std::chrono::seconds(1);
    const auto start = std::chrono::steady_clock::now();
    while (!weak.expired() && std::chrono::steady_clock::now() - start < kLimit) {
        std::this_thread::sleep_for(kStep);
    }
}

}  // namespace

void SetProcessArguments(int argc, const char* const* argv) {
    std::vector<std::string> list;
    for (int i = 1; i < argc; ++i) list.emplace_back(argv[i] != nullptr ? argv[i] : "");
    SetProcessArguments(std::move(list));
}

void SetProcessArguments(std::vector<std::string> list) {
    for (std::string& argument : list) argument = checkedArgument(std::move(argument));
    Arguments& stored = arguments();
    std::lock_guard lock(stored.mutex);
    stored.list = std::move(list);
}

std::vector<std::string> ProcessArguments() {
    Arguments& stored = arguments();
    std::lock_guard lock(stored.mutex);
    return stored.list;
}

// ---------------------------------------------------------------------------

App::App() : App(AppOptions{}) {}

App::App(AppOptions options) : options_(std::move(options)) {
    // Large blocks live for a moment here (a big description from the
    // agent, the layout of a long list). Left to itself the allocator raises
    // its mapping threshold once the first of them is freed, serves the next
    // ones from the heap and keeps their pages resident after they are
    // freed, for the rest of a program that runs for days. A fixed threshold
    // gives every block of a megabyte or more a mapping of its own, returned
    // to the system when it is freed.
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
    // The desktop scales the whole process already; the platform's DPI
    // awareness call has nothing to do here.
    xui::MarkupLoadOptions markup;
    markup.Provider = provider_;
    xui::LoadComponent(*this, kMarkup, xui::ComponentResourceLocation::Application, markup);

    util::set_utf8_locale();
    util::singleton<configuration>::create_instance();
    util::singleton<util::feature_flags::features>::create_instance();
    util::feature_flags::loadFeatureFile(kFeatureFileName);

    {
        const logging::Config config(kLoggerName, kProductName, logging::BuildLoggingOptions(), std::string(),
                                     std::string(), std::vector<std::string>(), 2, logging::kDefaultLogPattern);
        utils::object_oriented::SharedSingleton<logging::Controller>::createInstance(1, config);
        auto handler = utils::object_oriented::SharedSingleton<logging::LoggingEventsHandler>::createInstance(
            shared::applicationName());
        if (handler) handler->Initialize();
        QUOR_LOG_INFO("app complete");
    }
}

App::~App() {
    if (!windowClosed_.load() && window_) window_->Close();
    cleanup();
    processControl_.reset();
    window_.reset();
}

void App::OnLaunched(const xui::LaunchActivatedEventArgs& /*args*/) {
    SetProgramMetadataProvider(std::dynamic_pointer_cast<xui::IXamlMetadataProvider>(shared_from_this()));

    const std::vector<std::string> list = ProcessArguments();
    const auto has = [&list](std::string_view option) {
        return std::find(list.begin(), list.end(), option) != list.end();
    };

    processControl_ = std::make_unique<platform::ProcessControl>(kLockdownName, shared::applicationName(), false);
    if (!processControl_->Initialize()) {
        QUOR_LOG_ERROR("Failed to initialize ProcessControl object");
        endProcess();
        return;
    }

    const bool killAll = has("--killall") || has("--shutdown");
    const bool minimized = has("--minimized") || has("--background");

    if (killAll) {
        QUOR_LOG_INFO("Shutting down other instances of system tray...");
        processControl_->ShutdownOtherInstance(true);
        shared::startUi({"--killall"});
        shared::startAgent({"--killall"});
        QUOR_LOG_INFO("All are shut down now, exiting.");
        endProcess();
        return;
    }
    if (processControl_->IsUnderLockdown()) {
        QUOR_LOG_INFO("Under lockdown, exiting.");
        endProcess();
        return;
    }

    shared::startAgent({});
    if (!minimized) shared::startUi({"--notray"});
    if (!processControl_->IsFirstInstance()) {
        QUOR_LOG_INFO("Another instance is already running, exiting.");
        endProcess();
        return;
    }

    window_ = std::make_shared<MainWindow>(options_.window);
    window_->InitializeComponent();
    window_->Closed([weak = weak_from_this()](const std::shared_ptr<xui::Object>& sender,
                                              const xui::WindowEventArgs& args) {
        if (auto self = std::dynamic_pointer_cast<App>(weak.lock())) self->onWindowClosed(sender, args);
    });

    processControl_->SetCallbacks([this] { onShutdownRequest(); }, [this] { onActivationRequest(); },
                                  [this] { onShutdownWithRemoveUserStorageRequest(); });

    const xui::WindowHandle handle = window_->WindowHandle();
    TrayIcon* icon = util::singleton<TrayIcon>::create_instance(
        trayIconId_, [this](std::int64_t value) { onTrayIconEvent(value); }, handle, options_.trayIcon);
    icon->show();
}

void App::endProcess() {
    cleanup();
    if (options_.exit) {
        options_.exit(0);
    } else {
        std::exit(0);
    }
}

void App::cleanup() {
    if (singletonsCleanedUp_.load()) return;
    // Ends the "Process Control" thread: no callback comes after this.
    processControl_.reset();
    cleanupSingletons();
    singletonsCleanedUp_.store(true);
}

void App::onShutdownRequest() {
    QUOR_LOG_INFO("Received shutdown request...");
    if (window_) window_->requestShutdown(false);
}

void App::onActivationRequest() { QUOR_LOG_INFO("Received activation request..."); }

void App::onShutdownWithRemoveUserStorageRequest() {
    QUOR_LOG_INFO("Received shutdown with remove user storage request...");
}

void App::onTrayIconEvent(std::int64_t value) {
    const int code = static_cast<int>(value & 0xFFFF);
    switch (code) {
        case 0x0008:  // the icon lost the focus
            QUOR_LOG_INFO("Kill focus from system tray! Code: %i", code);
            if (window_ && !window_->isClosed()) window_->hideWindow();
            break;
        case 0x0203:  // a double (or middle) click: the main application
            QUOR_LOG_INFO("Double button click from system tray! Code: %i", code);
            shared::startUi({"--notray"});
            break;
        case 0x0205:  // right button up
        case 0x007B:  // context menu
        case 0x0400:  // select (a left click)
        case 0x0401:  // select by keyboard
            QUOR_LOG_INFO("Activation from system tray! Code: %i", code);
            activateWindow();
            break;
        default:
            break;
    }
}

void App::activateWindow() {
    if (!window_ || window_->isClosed()) return;
    window_->hideWindow();
    window_->Activate();
    window_->showWindow(true);
}

void App::onWindowClosed(const std::shared_ptr<xui::Object>& /*sender*/, const xui::WindowEventArgs& /*args*/) {
    windowClosed_.store(true);
    cleanup();
}

std::shared_ptr<xui::IXamlType> App::GetXamlType(const xui::TypeName& type) { return provider_->GetXamlType(type); }

std::shared_ptr<xui::IXamlType> App::GetXamlType(const xui::hstring& fullName) {
    return provider_->GetXamlType(fullName);
}

std::vector<xui::XmlnsDefinition> App::GetXmlnsDefinitions() { return provider_->GetXmlnsDefinitions(); }

// ---------------------------------------------------------------------------

void cleanupSingletons() {
    QUOR_LOG_INFO("Cleaning up singletons");
    util::singleton<TrayIcon>::destroy_instance();
    util::singleton<util::feature_flags::features>::destroy_instance();
    tearDownShared<logging::LoggingEventsHandler>();
    tearDownShared<logging::Controller>();
    util::singleton<configuration>::destroy_instance();
}

}  // namespace quor::system_tray
