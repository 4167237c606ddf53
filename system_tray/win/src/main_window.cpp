// The main window: construction, shutdown, the two-phase close and the
// window's side of the agent link.

#include "quor/system_tray/main_window.h"

#include <exception>
#include <utility>

#include "quor/concurrent/dp_queue.h"
#include "quor/logging/controller.h"
#include "quor/system_tray/configuration.h"
#include "quor/system_tray/controls/view_presenter.h"
#include "quor/system_tray/shared/launchers.h"
#include "quor/system_tray/tray_icon.h"
#include "quor/util/feature_flags.h"
#include "utils/log.h"
#include "utils/string.h"

namespace quor::system_tray {

namespace {

configuration* config() { return util::singleton<configuration>::instance(); }

// The configuration's ZR flag; false once the configuration is gone.
bool configuredZrEnabled() {
    configuration* c = config();
    return c != nullptr && c->is_zr_enabled();
}

}  // namespace

const ConnectionTable<MainWindow>& MainWindow::Connections() {
    static const ConnectionTable<MainWindow> table{
        {2, &MainWindow::outerGrid_, On(u"KeyDown", &xui::UIElement::KeyDown, &MainWindow::onKeyDown),
         On(u"PointerPressed", &xui::UIElement::PointerPressed, &MainWindow::onPointerPressed)},
        {3, &MainWindow::fallbackImage_},
        {4, &MainWindow::contentGrid_,
         On(u"SizeChanged", &xui::FrameworkElement::SizeChanged, &MainWindow::contentGrid_SizeChanged)},
    };
    return table;
}

bool MainWindow::zrFeatureEnabled() {
    const auto* store = util::singleton<util::feature_flags::features>::instance();
    return store == nullptr || store->is_enabled("zr_enabled", true);
}

MainWindow::MainWindow() : MainWindow(MainWindowOptions{}) {}

MainWindow::MainWindow(MainWindowOptions options)
    : options_(std::move(options)),
      connection_(std::make_unique<shared::AgentConnection>(
          [this](const protocol::Message& message) { dispatchMessage(message); }, options_.connection)),
      deviceListPanel_(std::make_shared<xui::StackPanel>()),
      mainView_(ViewPresenter::Create()),
      viewManager_([this](const win::ViewManager::View& view, bool hide) { onViewUpdate(view, hide); }) {
    QUOR_LOG_INFO("MainWindow::MainWindow()");
    concurrent::dpStartup();
    backgroundQueueHeld_ = true;

    InitializeComponent();
    // The agent connection subscribed its observer to the client node under
    // a fresh UUID when it was made.

    // A queue of the window's own: its completed shutdown is what lets the
    // window close for good (see onClosed).
    if (!systemQueueController_) {
        systemQueueController_ = xui::DispatcherQueueController::CreateOnCurrentThread();
        queueShutdownRevoker_ = systemQueueController_->DispatcherQueue()->ShutdownCompleted(
            xui::auto_revoke, [ref = WeakRef()](const std::shared_ptr<xui::DispatcherQueue>& sender,
                                                const xui::IInspectable& args) {
                if (auto window = ref.Acquire()) window->onQueueShutdownCompleted(sender, args);
            });
    }

    setBackground();

    windowHandle_ = WindowHandle();
    // The window's own app window (looking it up by id needs a finished
    // window, which this one is not yet).
    appWindow_ = xui::Window::AppWindow();
    if (appWindow_) {
        if (auto presenter = std::dynamic_pointer_cast<xui::OverlappedPresenter>(appWindow_->Presenter())) {
            presenter->IsResizable(false);
            QUOR_LOG_INFO("Set window to not resizeable.");
            presenter->SetBorderAndTitleBar(true, false);
            QUOR_LOG_INFO("Set window to have a border and no title bar.");
            presenter->IsAlwaysOnTop(true);
            QUOR_LOG_INFO("Set window to always be on top.");
        }
        // No taskbar button, and out of the window switchers.
        appWindow_->IsToolWindow(true);
    }

    setDesiredSize(0, 0);
    if (configuration* c = config()) Title(utils::string::utf8ToUtf16(c->get_title()));

    closedRevoker_ = Closed(xui::auto_revoke, [ref = WeakRef()](const std::shared_ptr<xui::Object>& sender,
                                                               const xui::WindowEventArgs& args) {
        if (auto window = ref.Acquire()) window->onClosed(sender, args);
    });
    activatedRevoker_ = Activated(xui::auto_revoke, [ref = WeakRef()](const std::shared_ptr<xui::Object>& sender,
                                                                     const xui::WindowActivatedEventArgs& args) {
        if (auto window = ref.Acquire()) window->onActivated(sender, args);
    });

    if (auto queue = DispatcherQueue()) focusTimer_ = queue->CreateTimer();
    if (focusTimer_) {
        focusTimer_->Interval(kFocusTimerInterval);
        focusTimer_->IsRepeating(true);
        tickRevoker_ = focusTimer_->Tick(xui::auto_revoke, [ref = WeakRef()](
                                                               const std::shared_ptr<xui::DispatcherQueueTimer>& sender,
                                                               const xui::IInspectable& args) {
            if (auto window = ref.Acquire()) window->onFocusTimerTick(sender, args);
        });
    }

    // What the main view makes before any description (the debug gallery)
    // is the window's own, never counted against partial updates.
    controlManager_.beginDescription();
    createMainView();
    viewManager_.addDefaultView(defaultViewId_, mainView_);
    controlManager_.endDescription();

    // Before the first tray description the configuration says the companion
    // is off, so it normally starts later, with the description.
    if (zrFeatureEnabled() && configuredZrEnabled()) startZrCompanion(false);

    // Arms the agent keep-alive (its timer starts only on a close) and
    // connects.
    connection_->connect();
    initializeFastUserSwitching();
    QUOR_LOG_INFO("MainWindow::MainWindow() end");
}

MainWindow::~MainWindow() {
    // Nothing of these may call into the window once its members go: the
    // session thread, the pipe's io thread and the companion's keep-alive
    // are stopped (and waited for) first.
    fastUserSwitching_.reset();
    connection_.reset();
    dropZrKeepAlive();
    releaseBackgroundQueue(true);
}

// ---------------------------------------------------------------------------
// Shutdown and close

void MainWindow::enqueueUiJob(std::function<void(MainWindow&)> job) {
    const std::shared_ptr<xui::DispatcherQueue> queue = DispatcherQueue();
    if (!queue) return;
    queue->TryEnqueue([ref = WeakRef(), job = std::move(job)] {
        auto window = ref.Acquire();
        if (!window || window->closed_) return;
        job(*window.target);
    });
}

void MainWindow::requestShutdown(bool killAll) {
    enqueueUiJob([killAll](MainWindow& window) { window.shutdown(killAll); });
}

void MainWindow::shutdown(bool killAll) {
    QUOR_LOG_INFO("MainWindow::shutdown");
    if (auto* icon = util::singleton<TrayIcon>::instance()) icon->hide();
    // Keep-alive disarmed, compressor stopped, node disconnected.
    connection_->shutdown();
    if (killAll) {
        shared::startUi({"--killall"});
        shared::startAgent({"--killall"});
    }
    if (zrFeatureEnabled() && configuredZrEnabled()) {
        dropZrKeepAlive();
        if (killAll) shared::startZr({"--killall"});
    }
    if (!closed_) Close();
}

void MainWindow::onClosed(const std::shared_ptr<xui::Object>& /*sender*/, const xui::WindowEventArgs& args) {
    if (!allowClose_) args.Handled(true);
    if (closed_) return;
    closeBackdrop();
    if (systemQueueController_ && !allowClose_) systemQueueController_->ShutdownQueueAsync();
    if (focusTimer_) {
        focusTimer_->Stop();
        tickRevoker_.revoke();
        focusTimer_.reset();
    }
    appWindow_.reset();
    if (auto* icon = util::singleton<TrayIcon>::instance()) icon->hide();
    shuttingDown_ = true;
    // Disables the keep-alive and stops the compressor; the node goes too, so
    // that a window closed by any path stops talking to the agent.
    connection_->shutdown();
    {
        // Waits for an envelope being handled on the io thread: right after
        // this handler the application tears down the tray icon and the
        // other singletons that the handlers use.
        std::unique_lock lock(dispatchMutex_);
        dispatchOpen_ = false;
    }
    args.Handled(true);
    closed_ = true;
    reportDroppedUpdates();
    releaseBackgroundQueue(true);
}

void MainWindow::onQueueShutdownCompleted(const std::shared_ptr<xui::DispatcherQueue>& /*sender*/,
                                          const xui::IInspectable& /*args*/) {
    allowClose_ = true;
    Close();
}

void MainWindow::releaseBackgroundQueue(bool drain) {
    if (!backgroundQueueHeld_) return;
    backgroundQueueHeld_ = false;
    concurrent::dpShutdown(drain);
}

void MainWindow::onViewUpdate(const win::ViewManager::View& view, bool hide) {
    // Hidden first, then given the view: the next show starts from it.
    if (hide) {
        QUOR_LOG_INFO("View Manager update: Window should be hidden.");
        hideWindow();
    }
    // The view manager calls with the view on screen; one shown by name
    // without becoming the view on screen counts as no view of its own.
    const std::string& current = viewManager_.currentViewName();
    setContent(view, viewManager_.getView(current) == view ? current : std::string());
    QUOR_LOG_INFO("View Manager update: Content updated.");
}

// ---------------------------------------------------------------------------
// The agent link

bool MainWindow::sendMessage(const protocol::Message& message) { return connection_->sendMessage(message); }

bool MainWindow::pushUpdate(const protocol::system_tray::Control_Update& update) {
    return connection_->pushUpdate(update);
}

void MainWindow::initializeFastUserSwitching() {
    std::unique_ptr<platform::FastUserSwitching> component;
    bool started = false;
    try {
        component = options_.fastUserSwitching ? options_.fastUserSwitching()
                                               : std::make_unique<platform::FastUserSwitching>();
        started = component && component->Start();
    } catch (const std::exception& e) {
        QUOR_LOG_ERROR("Session notifications could not start: %s", e.what());
        started = false;
    }
    if (!started) {
        QUOR_LOG_ERROR("Unable to initialize FastUserSwitching component");
        return;
    }
    component->SetCallbacks([this](bool value) { onSessionConnect(value); },
                            [this](bool sessionEnding) { onSessionDisconnect(sessionEnding); });
    fastUserSwitching_ = std::move(component);
}

void MainWindow::onSessionConnect(bool /*unused*/) {
    {
        std::lock_guard lock(zrMutex_);
        if (zrKeepAlive_) zrKeepAlive_->enable();
    }
    // Logs, enables the agent keep-alive and connects the node.
    connection_->onSessionConnect();
}

void MainWindow::onSessionDisconnect(bool sessionEnding) {
    // Logs; with sessionEnding (log-off) nothing more happens.
    connection_->onSessionDisconnect(sessionEnding);
    if (sessionEnding) return;
    std::lock_guard lock(zrMutex_);
    if (zrKeepAlive_) zrKeepAlive_->disable();
}

// ---------------------------------------------------------------------------
// The ZR companion

bool MainWindow::hasZrKeepAlive() const {
    std::lock_guard lock(zrMutex_);
    return zrKeepAlive_ != nullptr;
}

void MainWindow::startZrCompanion(bool passLogging) {
    std::vector<std::string> arguments;
    if (passLogging) {
        const auto controller = logging::Controller::instance();
        if (controller && controller->IsUserLoggingEnabled()) arguments.emplace_back("--logging_enabled");
    }
    shared::startZr(arguments);
    auto keepAlive = std::make_unique<shared::ZrKeepAlive>(options_.zrKeepAliveInterval, options_.zrReconnectDelay);
    keepAlive->enable();
    std::unique_ptr<shared::ZrKeepAlive> previous;
    {
        std::lock_guard lock(zrMutex_);
        previous = std::exchange(zrKeepAlive_, std::move(keepAlive));
    }
    // `previous` goes here, outside the lock: it waits for its timer and jobs.
}

void MainWindow::dropZrKeepAlive() {
    std::unique_ptr<shared::ZrKeepAlive> dropped;
    {
        std::lock_guard lock(zrMutex_);
        dropped = std::move(zrKeepAlive_);
    }
}

}  // namespace quor::system_tray
